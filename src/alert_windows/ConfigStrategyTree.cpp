/*
 * Builds and runs the tree of strategies, in which a node carries an image number and an index
 * into strategies_, the list that owns the description and CONFIG behind it. LoadStrategies
 * empties the old tree, walks the XML, then loads the settings of the current entry and moves the
 * marker to it. A selection change reaches ShowStrategy through a short timer and fills the
 * description and icons; settings are loaded from the button or a double click. The form's
 * LoadSettings removes the marker, so a caller that wants one must set it after loading.
 */
#include "alert_windows/ConfigStrategyTree.h"

#include <cmath>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QTreeWidget>
#include <QBoxLayout>

#include "alert_windows/ConfigureAlertsForm.h"
#include "alert_windows/IconBox.h"
#include "platform/TextConversions.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

constexpr int kImageRole = Qt::UserRole;
constexpr int kInfoRole = Qt::UserRole + 1;
constexpr int kFolderImage = 5;
constexpr int kMarkerImage = 6;

// A recognised icon text wins even on a folder; with an empty or unknown one, a folder gets the
// folder picture and a plain entry picture 0.
int ImageOfIcon(const std::string& icon, bool folder) {
  if (icon == "!") return 0;
  if (icon == "+") return 1;
  if (icon == "-") return 2;
  if (icon == "*") return 3;
  if (icon == ":)") return 4;
  return folder ? kFolderImage : 0;
}

// The unit vector d along the line and its normal n place the head. From (1, 8.5) to (13, 8.5), d
// is (1, 0) and n is (0, 1), so the tip lies at (15, 8.5) and the back corners at (9, 12.5) and
// (9, 4.5). The two points must differ, or the division is by zero.
void DrawArrow(QPainter& p, const QColor& color, const QPointF& from, const QPointF& to) {
  p.setPen(QPen(color, 2.5));
  p.drawLine(from, to);
  const QPointF d = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
  const QPointF n(-d.y(), d.x());
  QPainterPath head;
  head.moveTo(to + d * 2);
  head.lineTo(to - d * 4 + n * 4);
  head.lineTo(to - d * 4 - n * 4);
  head.closeSubpath();
  p.fillPath(head, color);
}

// The seven 17 x 17 pictures of the tree, on a transparent background.
QIcon TreeImage(int index) {
  QPixmap pixmap(17, 17);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  switch (index) {
    case 0:
      p.fillRect(7, 2, 3, 9, QColor(0, 0, 200));
      p.fillRect(7, 13, 3, 3, QColor(0, 0, 200));
      break;
    case 1: DrawArrow(p, QColor(0, 160, 0), {2, 15}, {13, 4}); break;
    case 2: DrawArrow(p, QColor(200, 0, 0), {2, 2}, {13, 13}); break;
    case 3: {
      QPolygonF star;
      for (int k = 0; k < 10; ++k) {
        // Even k gives an outer point and odd k an inner one, 36 degrees apart. The first, k = 0,
        // is at 90 degrees, which is (8.5, 0.5) at the top, because y grows downwards and the sine
        // is subtracted.
        const double r = k % 2 ? 3.2 : 8, a = M_PI / 2 + k * M_PI / 5;
        star << QPointF(8.5 + r * std::cos(a), 8.5 - r * std::sin(a));
      }
      p.setBrush(QColor(218, 165, 32));
      p.setPen(Qt::NoPen);
      p.drawPolygon(star);
      break;
    }
    case 4:
      p.setBrush(Qt::yellow);
      p.setPen(Qt::black);
      p.drawEllipse(1, 1, 15, 15);
      p.drawPoint(6, 6);
      p.drawPoint(11, 6);
      // QPainter counts angles in sixteenths of a degree, anticlockwise from three o'clock: the
      // arc runs from 200 to 340 degrees, through the bottom, and makes the smile.
      p.drawArc(4, 5, 9, 8, 200 * 16, 140 * 16);
      break;
    case kFolderImage:
      p.setBrush(QColor(240, 200, 60));
      p.setPen(QColor(150, 110, 0));
      p.drawRect(1, 4, 15, 11);
      p.drawRect(1, 2, 6, 2);
      break;
    default: DrawArrow(p, QColor(255, 140, 0), {1, 8.5}, {13, 8.5}); break;
  }
  p.end();
  return QIcon(pixmap);
}

}  // namespace

// The form is the context object of the connections and the parent of the timer, so both end with
// it. Its settings pages need not exist yet: the constructor only keeps the reference.
TConfigStrategyTree::TConfigStrategyTree(TConfigureAlertsForm& form, QWidget* page) : form_(form) {
  treeView_ = new QTreeWidget(page);
  treeView_->setMinimumSize(241, 265);
  treeView_->setHeaderHidden(true);
  treeView_->setIndentation(20);
  treeView_->setIconSize(QSize(17, 17));
  treeView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QObject::connect(treeView_, &QTreeWidget::currentItemChanged, &form, [this] { StartChangeTimer(); });
  QObject::connect(treeView_, &QTreeWidget::itemDoubleClicked, &form, [this] { StrategyTreeViewDblClick(); });

  loadSettingsButton_ = new QPushButton(QStringLiteral("Load Settings"), page);
  loadSettingsButton_->setMinimumSize(99, 25);
  loadSettingsButton_->setEnabled(false);
  QObject::connect(loadSettingsButton_, &QPushButton::clicked, &form, [this] { LoadSettingsButtonClick(); });
  BuildDescriptionArea(page);
  LayOutPage(page);

  changeTimer_ = new QTimer(&form);
  // Each new selection restarts the single shot, so moving quickly through the tree displays just
  // the entry where the user stops.
  changeTimer_->setSingleShot(true);
  QObject::connect(changeTimer_, &QTimer::timeout, &form, [this] { StrategyTreeViewChange(); });
}

void TConfigStrategyTree::BuildDescriptionArea(QWidget* page) {
  descriptionScrollBox_ = new QScrollArea(page);
  descriptionScrollBox_->setMinimumSize(249, 233);
  descriptionScrollBox_->setWidgetResizable(true);
  descriptionScrollBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  descriptionLabel_ = new QLabel(content);
  // The description comes from the server; as plain text, any markup characters in it are shown
  // literally.
  descriptionLabel_->setTextFormat(Qt::PlainText);
  descriptionLabel_->setWordWrap(true);
  currentIconsPanel_ = new QWidget(content);
  currentIconsPanel_->setFixedHeight(132);
  stack->addWidget(descriptionLabel_);
  stack->addWidget(currentIconsPanel_);
  stack->addStretch(1);
  descriptionScrollBox_->setWidget(content);
}

// The tree on the left; the description above the Load Settings button on the right.
void TConfigStrategyTree::LayOutPage(QWidget* page) {
  constexpr int kMargin = 8;
  constexpr int kGap = 7;
  auto* right = new QVBoxLayout;
  right->setSpacing(kGap);
  right->addWidget(descriptionScrollBox_, 1);
  right->addWidget(loadSettingsButton_, 0, Qt::AlignHCenter);
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  row->setSpacing(kGap);
  row->addWidget(treeView_, 1);
  row->addLayout(right, 1);
}

void TConfigStrategyTree::Clear() {
  // The pointer goes first because clear() deletes the node it refers to. Tree and strategies_ are
  // emptied together, since the nodes hold indices into that list.
  currentNode_ = nullptr;
  treeView_->clear();
  strategies_.clear();
}


// Gives -1 for a null node, a value no picture has.
int TConfigStrategyTree::NodeImage(const QTreeWidgetItem* node) {
  return node ? node->data(0, kImageRole).toInt() : -1;
}

const TStrategyInfo* TConfigStrategyTree::NodeInfo(const QTreeWidgetItem* node) const {
  if (!node) return nullptr;
  const qsizetype index = node->data(0, kInfoRole).toLongLong();
  return index >= 0 && static_cast<size_t>(index) < strategies_.size() ? strategies_[index].get() : nullptr;
}

// The number is stored beside the icon because it cannot be read back from a QIcon;
// MarkCurrentStrategy needs it to restore the picture later.
void TConfigStrategyTree::SetNodeImage(QTreeWidgetItem* node, int image) {
  node->setData(0, kImageRole, image);
  node->setIcon(0, TreeImage(image));
}

void TConfigStrategyTree::LoadStrategies(const IXmlNodePtr& strategies) {
  UnmarkCurrentStrategy();
  // A display still pending for the old tree's selection is dropped.
  changeTimer_->stop();
  Clear();
  // If a later step throws, the line that turns updates on again is skipped; the form's
  // ReceiveAlertConfigData does it in its exception handler.
  treeView_->setUpdatesEnabled(false);
  QTreeWidgetItem* current = nullptr;
  // A reply without strategies loads no settings either: the controls must not keep an
  // edit (and its changed marks) from an earlier display that was cancelled.
  if (strategies) AddStrategyNodes(strategies, current);
  if (current) {
    // Loading comes before marking, because the form's LoadSettings unmarks whatever is current.
    // NodeInfo cannot be null here, as AddStrategyNode gives each node a record, but Config may
    // be.
    form_.LoadSettings(NodeInfo(current)->Config);
    treeView_->setCurrentItem(current);
    MarkCurrentStrategy(current);
  } else {
    form_.LoadSettings(nullptr);
    ShowNoStrategy();
  }
  treeView_->setUpdatesEnabled(true);
}

// A null parent makes a top-level node. If several entries carry CURRENT="1", the last one visited
// is left in current.
QTreeWidgetItem* TConfigStrategyTree::AddStrategyNode(const IXmlNodePtr& entry, QTreeWidgetItem* parent,
                                                     QTreeWidgetItem*& current) {
  const TXmlAttributes& attributes = entry->GetAttributes();
  auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(treeView_);
  node->setText(0, Latin1(attributes.Value("NAME")));
  SetNodeImage(node, ImageOfIcon(attributes.Value("ICON"), IsFolder(entry)));
  auto info = std::make_unique<TStrategyInfo>();
  info->Description = attributes.Value("DESCRIPTION");
  info->Config = FindXmlNode(entry, {"CONFIG"});
  info->UserMustModify = attributes.Value("USER_MUST_MODIFY") == "1";
  // The size before push_back is the index the new record is about to get.
  node->setData(0, kInfoRole, static_cast<qlonglong>(strategies_.size()));
  strategies_.push_back(std::move(info));
  if (attributes.Value("CURRENT") == "1") current = node;
  return node;
}

bool TConfigStrategyTree::IsFolder(const IXmlNodePtr& entry) { return entry->GetName() == "FOLDER"; }

// Walks the folders with a stack of its own, so that the server's nesting never reaches the
// call stack; folders deeper than kMaxStrategyDepth keep their node but not their contents.
void TConfigStrategyTree::AddStrategyNodes(const IXmlNodePtr& element, QTreeWidgetItem*& current) {
  struct TLevel {
    IXmlNodePtr Element;
    QTreeWidgetItem* Node;
    int Next;
  };
  // A level remembers its next child, so a folder's contents are finished before its later
  // siblings are visited, in the order of the XML. The first level has no node, which makes its
  // children top-level.
  std::vector<TLevel> levels{{element, nullptr, 0}};
  bool cut = false;
  while (!levels.empty()) {
    TLevel& level = levels.back();
    if (level.Next >= level.Element->GetChildCount()) {
      levels.pop_back();
      continue;
    }
    // The child is held in its own pointer and the position advanced at once; the level reference
    // must not be used after the push_back below, which may move the vector's elements.
    const IXmlNodePtr child = level.Element->GetChild(level.Next++);
    // A folder's own CONFIG is its settings (loaded from the folder's node), not an entry.
    if (level.Node && child->GetName() == "CONFIG") continue;
    QTreeWidgetItem* node = AddStrategyNode(child, level.Node, current);
    if (!IsFolder(child) || child->GetChildCount() == 0) continue;
    // A folder at depth d is met with d levels on the stack, so with a limit of 64 the contents of
    // a folder at depth 64 are still added and those at depth 65 are not.
    if (static_cast<int>(levels.size()) > kMaxStrategyDepth) {
      cut = true;
      continue;
    }
    levels.push_back({child, node, 0});
  }
  if (cut) DebugOutput("Strategy folders nested deeper than " + std::to_string(kMaxStrategyDepth) +
                       " levels: their contents are not shown");
}

void TConfigStrategyTree::MarkCurrentStrategy(QTreeWidgetItem* node) {
  // Unmarking first matters even for the same node: otherwise the marker picture would be saved as
  // the node's own and could not be undone.
  UnmarkCurrentStrategy();
  currentNodeImage_ = NodeImage(node);
  SetNodeImage(node, kMarkerImage);
  currentNode_ = node;
  UpdateLoadSettingsButton();
}

void TConfigStrategyTree::UnmarkCurrentStrategy() {
  // With nothing marked the call does nothing, so the form's change handlers can call it on each
  // edit.
  if (!currentNode_) return;
  SetNodeImage(currentNode_, currentNodeImage_);
  currentNode_ = nullptr;
  UpdateLoadSettingsButton();
}

void TConfigStrategyTree::UpdateLoadSettingsButton() {
  QTreeWidgetItem* selected = treeView_->currentItem();
  const TStrategyInfo* info = NodeInfo(selected);
  // Only a selected entry that has a CONFIG and is not already the current one can be loaded. The
  // answer depends on selection and marker, so it is worked out again when either changes.
  loadSettingsButton_->setEnabled(info && info->Config && selected != currentNode_);
}

void TConfigStrategyTree::StartChangeTimer() {
  if (changeDelayMs_ <= 0) return StrategyTreeViewChange();
  changeTimer_->start(changeDelayMs_);
}

void TConfigStrategyTree::StrategyTreeViewChange() {
  if (const TStrategyInfo* info = NodeInfo(treeView_->currentItem())) ShowStrategy(*info);
}

// Reuses the box at position n or adds one, then advances n for the caller. Five boxes go in a
// row: n = 7 lands in column 2, row 1, at (94, 29).
TIconBox* TConfigStrategyTree::NextIconBox(int& n) {
  const QList<TIconBox*> boxes = currentIconsPanel_->findChildren<TIconBox*>(Qt::FindDirectChildrenOnly);
  TIconBox* box = n < boxes.size() ? boxes[n] : new TIconBox(&form_, currentIconsPanel_);
  box->move((n % 5) * 45 + 4, (n / 5) * 25 + 4);
  box->show();
  ++n;
  return box;
}

// Icons follow the order of the form's choices, alert types before filters, not the order in the
// strategy's XML; an entry without a matching choice gets no icon.
void TConfigStrategyTree::ShowStrategy(const TStrategyInfo& info) {
  descriptionLabel_->setText(Latin1(info.Description));
  UpdateLoadSettingsButton();
  const TAlertConfigRecord& choices = form_.Choices();
  int n = 0;
  const IXmlNodePtr types = FindXmlNode(info.Config, {"ALERT_TYPES"});
  for (size_t i = 0; i < choices.AlertTypeChoices.size(); ++i) {
    const TAlertTypeChoice& choice = choices.AlertTypeChoices[i];
    const IXmlNodePtr type = FindXmlNode(types, {choice.Code});
    if (!type) continue;
    const std::string quality = type->GetAttributes().Value("QUALITY");
    const std::string hint = choice.QualityEdit && !quality.empty()
                                 ? choice.Description + "; Filter = " + quality + " (" + choice.QualityName + ")"
                                 : choice.Description;
    TIconBox* box = NextIconBox(n);
    box->SetListEntry(TIconBox::EKind::AlertType, static_cast<int>(i), hint);
    box->update();
  }
  const IXmlNodePtr filters = FindXmlNode(info.Config, {"WINDOW_SPECIFIC_FILTERS"});
  for (size_t i = 0; i < choices.FilterChoices.size(); ++i) {
    const TFilterChoice& choice = choices.FilterChoices[i];
    const IXmlNodePtr filter = FindXmlNode(filters, {choice.Name});
    if (!filter) continue;
    const std::string hint =
        choice.Description + " = " + filter->GetAttributes().Value("VALUE") + " (" + choice.Units + ")";
    TIconBox* box = NextIconBox(n);
    box->SetListEntry(TIconBox::EKind::Filter, static_cast<int>(i), hint);
    box->update();
  }
  const QList<TIconBox*> boxes = currentIconsPanel_->findChildren<TIconBox*>(Qt::FindDirectChildrenOnly);
  // Boxes left from a strategy with more icons are deleted, from the last down to position n.
  for (qsizetype k = boxes.size() - 1; k >= n; --k) delete boxes[k];
  // Rounds up to whole rows: 5 icons give one row and a height of 29, 6 give two rows and 54, none
  // gives 4.
  currentIconsPanel_->setFixedHeight(((n + 4) / 5) * 25 + 4);
}

void TConfigStrategyTree::ShowNoStrategy() { ShowStrategy(TStrategyInfo{}); }

void TConfigStrategyTree::StrategyTreeViewDblClick() {
  const TStrategyInfo* info = NodeInfo(treeView_->currentItem());
  if (!info || !info->Config) return;
  // An entry the user has to adapt is loaded but the dialog stays open; any other is loaded and
  // accepted in one step.
  if (info->UserMustModify) return LoadSettingsButtonClick();
  form_.LoadSettings(info->Config);
  form_.done(QDialog::Accepted);
}

void TConfigStrategyTree::LoadSettingsButtonClick() {
  QTreeWidgetItem* selected = treeView_->currentItem();
  const TStrategyInfo* info = NodeInfo(selected);
  if (!info) return;
  const IXmlNodePtr config = info->Config;  // LoadSettings leaves the tree alone, but keep it alive
  const bool mustModify = info->UserMustModify;
  form_.LoadSettings(config);
  // With mustModify, OK stays disabled until one of the form's change handlers sees a user's edit
  // and enables it.
  form_.OkayButton()->setEnabled(!mustModify);
  MarkCurrentStrategy(selected);
  treeView_->viewport()->update();
}
