// The "Configure Alerts" dialog: the strategy tree, its current-strategy marker and the
// description and icons of the selected strategy.
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "alert_windows/AlertWindowConfig.h"

namespace {

// The picture number is stored beside the icon because it cannot be read back from a QIcon;
// MarkCurrentStrategy needs it to restore the picture later.
constexpr int kImageRole = Qt::UserRole;
// Holds the item's index in strategies_, not a pointer.
constexpr int kInfoRole = Qt::UserRole + 1;
constexpr int kFolderImage = 5;
constexpr int kMarkerImage = 6;

QString Latin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// A recognised icon text wins for folders too. Any other text, empty included, gives the folder
// picture for a folder and picture 0 for a strategy.
int ImageOfIcon(const std::string& icon, bool folder) {
  if (icon == "!") return 0;
  if (icon == "+") return 1;
  if (icon == "-") return 2;
  if (icon == "*") return 3;
  if (icon == ":)") return 4;
  return folder ? kFolderImage : 0;
}

void DrawArrow(QPainter& p, const QColor& color, const QPointF& from, const QPointF& to) {
  p.setPen(QPen(color, 2.5));
  p.drawLine(from, to);
  // d is the unit vector along the arrow and n the one across it, so from and to must differ or
  // this divides by zero. For (2, 15) to (13, 4), d is about (0.71, -0.71) and the tip lands near
  // (14.4, 2.6).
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
      // Ten corners, 36 degrees apart, alternate between radius 8 and 3.2. The first is the top
      // point at (8.5, 0.5); the sine is subtracted because y grows downwards.
      for (int k = 0; k < 10; ++k) {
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
      // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. The
      // arc from 200 to 340 degrees is the lower part of the ellipse, which makes the smile.
      p.drawArc(4, 5, 9, 8, 200 * 16, 140 * 16);
      break;
    case kFolderImage:
      p.setBrush(QColor(240, 200, 60));
      p.setPen(QColor(150, 110, 0));
      p.drawRect(1, 4, 15, 11);
      p.drawRect(1, 2, 6, 2);
      break;
    // kMarkerImage lands here, as would any number without a case of its own.
    default: DrawArrow(p, QColor(255, 140, 0), {1, 8.5}, {13, 8.5}); break;
  }
  // Painting has to end before the pixmap is handed to the icon.
  p.end();
  return QIcon(pixmap);
}

}  // namespace

int TConfigureAlertsForm::NodeImage(const QTreeWidgetItem* node) {
  return node ? node->data(0, kImageRole).toInt() : -1;
}

// The result belongs to strategies_ and is valid until ClearStrategies. An item without a stored
// index would read as 0 and pass for the first strategy, so AddStrategyNodes stores one on each
// item.
const TStrategyInfo* TConfigureAlertsForm::NodeInfo(const QTreeWidgetItem* node) const {
  if (!node) return nullptr;
  const qsizetype index = node->data(0, kInfoRole).toLongLong();
  return index >= 0 && static_cast<size_t>(index) < strategies_.size() ? strategies_[index].get() : nullptr;
}

// The stored number and the visible icon change together here; setting one alone would make
// MarkCurrentStrategy save the wrong picture.
void TConfigureAlertsForm::SetNodeImage(QTreeWidgetItem* node, int image) {
  node->setData(0, kImageRole, image);
  node->setIcon(0, TreeImage(image));
}

void TConfigureAlertsForm::ClearStrategies() { strategies_.clear(); }

void TConfigureAlertsForm::LoadStrategies(const IXmlNodePtr& strategies) {
  // The marker goes first, while its item still exists: clear() deletes the items and would leave
  // currentNode_ dangling. Stopping the timer drops a selection change still pending for the old
  // tree.
  UnmarkCurrentStrategy();
  changeTimer_->stop();
  strategyTreeView_->clear();
  ClearStrategies();
  if (!strategies) return;
  strategyTreeView_->setUpdatesEnabled(false);
  QTreeWidgetItem* current = nullptr;
  AddStrategyNodes(strategies, nullptr, current);
  if (current) {
    // The settings are loaded before the marker is set, because the change handlers remove the
    // marker.
    LoadSettings(NodeInfo(current)->Config);
    strategyTreeView_->setCurrentItem(current);
    MarkCurrentStrategy(current);
  } else {
    LoadSettings(nullptr);
    ShowNoStrategy();
  }
  strategyTreeView_->setUpdatesEnabled(true);
}

// Walks depth first and descends only into FOLDER elements, so the CONFIG child of a strategy gets
// no tree item. current is shared by all levels; if several elements carry CURRENT="1", the last
// one visited wins.
void TConfigureAlertsForm::AddStrategyNodes(const IXmlNodePtr& element, QTreeWidgetItem* parent,
                                            QTreeWidgetItem*& current) {
  for (int i = 0; i < element->GetChildCount(); ++i) {
    const IXmlNodePtr child = element->GetChild(i);
    const TXmlAttributes& attributes = child->GetAttributes();
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(strategyTreeView_);
    node->setText(0, Latin1(attributes.Value("NAME")));
    const bool folder = child->GetName() == "FOLDER";
    SetNodeImage(node, ImageOfIcon(attributes.Value("ICON"), folder));
    auto info = std::make_unique<TStrategyInfo>();
    info->Description = attributes.Value("DESCRIPTION");
    info->Config = FindXmlNode(child, {"CONFIG"});
    info->UserMustModify = attributes.Value("USER_MUST_MODIFY") == "1";
    // Taken before the push_back, so the size is the index the new entry is about to get: 0 for
    // the first.
    node->setData(0, kInfoRole, static_cast<qlonglong>(strategies_.size()));
    strategies_.push_back(std::move(info));
    if (attributes.Value("CURRENT") == "1") current = node;
    if (folder) AddStrategyNodes(child, node, current);
  }
}

void TConfigureAlertsForm::MarkCurrentStrategy(QTreeWidgetItem* node) {
  // Needed even when node is already marked. Otherwise the marker picture would be saved as the
  // node's own, and the original would be lost.
  UnmarkCurrentStrategy();
  currentNodeImage_ = NodeImage(node);
  SetNodeImage(node, kMarkerImage);
  currentNode_ = node;
  UpdateLoadSettingsButton();
}

void TConfigureAlertsForm::UnmarkCurrentStrategy() {
  if (!currentNode_) return;
  SetNodeImage(currentNode_, currentNodeImage_);
  // Cleared before the button update, so a selected strategy that has just lost its marker can be
  // loaded again.
  currentNode_ = nullptr;
  UpdateLoadSettingsButton();
}

void TConfigureAlertsForm::UpdateLoadSettingsButton() {
  QTreeWidgetItem* selected = strategyTreeView_->currentItem();
  const TStrategyInfo* info = NodeInfo(selected);
  // Folders without a CONFIG and the strategy already in effect leave nothing to load.
  loadSettingsButton_->setEnabled(info && info->Config && selected != currentNode_);
}

void TConfigureAlertsForm::StartChangeTimer() {
  if (changeDelayMs_ <= 0) return StrategyTreeViewChange();
  // Starting a running timer restarts it, so moving quickly through the tree shows only the
  // strategy the user stops at.
  changeTimer_->start(changeDelayMs_);
}

void TConfigureAlertsForm::StrategyTreeViewChange() {
  if (const TStrategyInfo* info = NodeInfo(strategyTreeView_->currentItem())) ShowStrategy(*info);
}

// Hands out box number n, reusing those of the previous strategy before creating more, and
// advances n. Five fit in a row: n = 7 gives column 2, row 1, at (94, 29).
TIconBox* TConfigureAlertsForm::NextIconBox(int& n) {
  const QList<TIconBox*> boxes = currentIconsPanel_->findChildren<TIconBox*>(Qt::FindDirectChildrenOnly);
  TIconBox* box = n < boxes.size() ? boxes[n] : new TIconBox(this, currentIconsPanel_);
  box->move((n % 5) * 45 + 4, (n / 5) * 25 + 4);
  box->show();
  ++n;
  return box;
}

void TConfigureAlertsForm::ShowStrategy(const TStrategyInfo& info) {
  strategyDescriptionLabel_->setText(Latin1(info.Description));
  UpdateLoadSettingsButton();
  int n = 0;
  const IXmlNodePtr types = FindXmlNode(info.Config, {"ALERT_TYPES"});
  // The loop runs over the choices, so icons appear in their order, and a configured type that
  // matches no choice is skipped.
  for (size_t i = 0; i < choices_.AlertTypeChoices.size(); ++i) {
    const TAlertTypeChoice& choice = choices_.AlertTypeChoices[i];
    const IXmlNodePtr type = FindXmlNode(types, {choice.Code});
    if (!type) continue;
    const std::string quality = type->GetAttributes().Value("QUALITY");
    const std::string hint = choice.QualityEdit && !quality.empty()
                                 ? choice.Description + "; Filter = " + quality + " (" + choice.QualityName + ")"
                                 : choice.Description;
    TIconBox* box = NextIconBox(n);
    box->setGeometry(box->x() - 2, box->y() - 2, 44, 24);
    box->SetKind(TIconBox::EKind::AlertType, static_cast<int>(i), true);
    box->setToolTip(Qt::convertFromPlainText(Latin1(hint), Qt::WhiteSpaceNormal));
    // A reused box may keep its place and size while its icon changes, so the repaint is requested
    // explicitly.
    box->update();
  }
  const IXmlNodePtr filters = FindXmlNode(info.Config, {"WINDOW_SPECIFIC_FILTERS"});
  for (size_t i = 0; i < choices_.FilterChoices.size(); ++i) {
    const TFilterChoice& choice = choices_.FilterChoices[i];
    const IXmlNodePtr filter = FindXmlNode(filters, {choice.Name});
    if (!filter) continue;
    const std::string hint =
        choice.Description + " = " + filter->GetAttributes().Value("VALUE") + " (" + choice.Units + ")";
    TIconBox* box = NextIconBox(n);
    box->resize(40, 20);
    box->SetKind(TIconBox::EKind::Filter, static_cast<int>(i), true);
    box->setToolTip(Qt::convertFromPlainText(Latin1(hint), Qt::WhiteSpaceNormal));
    box->update();
  }
  const QList<TIconBox*> boxes = currentIconsPanel_->findChildren<TIconBox*>(Qt::FindDirectChildrenOnly);
  // Boxes from n upwards are left over from a strategy with more icons.
  for (qsizetype k = boxes.size() - 1; k >= n; --k) delete boxes[k];
  // The row count is rounded up: 6 icons need 2 rows and 54 pixels, none leave 4.
  currentIconsPanel_->setFixedHeight(((n + 4) / 5) * 25 + 4);
}

void TConfigureAlertsForm::ShowNoStrategy() { ShowStrategy(TStrategyInfo{}); }

void TConfigureAlertsForm::StrategyTreeViewDblClick() {
  const TStrategyInfo* info = NodeInfo(strategyTreeView_->currentItem());
  if (!info || !info->Config) return;
  // A strategy the user must modify is only loaded, not accepted, so the dialog stays open.
  if (info->UserMustModify) return LoadSettingsButtonClick();
  LoadSettings(info->Config);
  done(QDialog::Accepted);
}

void TConfigureAlertsForm::LoadSettingsButtonClick() {
  QTreeWidgetItem* selected = strategyTreeView_->currentItem();
  const TStrategyInfo* info = NodeInfo(selected);
  if (!info) return;
  const IXmlNodePtr config = info->Config;  // LoadSettings leaves the tree alone, but keep it alive
  const bool mustModify = info->UserMustModify;
  LoadSettings(config);
  // For a strategy that must be modified, OK stays disabled until one of the change handlers
  // enables it.
  okayButton_->setEnabled(!mustModify);
  MarkCurrentStrategy(selected);
  strategyTreeView_->viewport()->update();
}
