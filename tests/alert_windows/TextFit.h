#pragma once
// Walks every visible child of a window and lists the texts that need more room than their
// widget gives them: font metrics of the text against the widget's contents rectangle.
#include <string>
#include <vector>
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QPlainTextEdit>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <gtest/gtest.h>

#include "alert_windows/AlertGrids.h"

namespace text_fit {

inline std::string Describe(const QWidget& widget, const QString& text, int need, int have) {
  return std::string(widget.metaObject()->className()) + " \"" + text.toStdString() + "\" needs " +
         std::to_string(need) + " px, has " + std::to_string(have);
}

inline void CheckLabel(const QLabel& label, std::vector<std::string>& faults) {
  if (label.text().isEmpty() || label.textFormat() == Qt::RichText) return;
  const QRect room = label.contentsRect();
  const QFontMetrics metrics(label.font());
  const int flags = label.wordWrap() ? Qt::TextWordWrap : 0;
  const QRect needed = metrics.boundingRect(QRect(0, 0, room.width(), 100000), flags, label.text());
  if (needed.width() > room.width()) faults.push_back(Describe(label, label.text(), needed.width(), room.width()));
  if (needed.height() > room.height())
    faults.push_back(Describe(label, label.text(), needed.height(), room.height()) + " (height)");
}

inline void CheckButton(const QAbstractButton& button, std::vector<std::string>& faults) {
  if (button.text().isEmpty()) return;
  QStyleOptionButton option;
  option.initFrom(&button);
  option.text = button.text();
  const bool push = qobject_cast<const QPushButton*>(&button) != nullptr;
  const QStyle::SubElement element = push ? QStyle::SE_PushButtonContents
                                   : qobject_cast<const QCheckBox*>(&button) ? QStyle::SE_CheckBoxContents
                                                                             : QStyle::SE_RadioButtonContents;
  const QRect room = button.style()->subElementRect(element, &option, &button);
  const QFontMetrics metrics(button.font());
  const QString shown = QString(button.text()).remove(QLatin1Char('&'));
  const int need = metrics.horizontalAdvance(shown) + (push ? 0 : 2);
  if (need > room.width()) faults.push_back(Describe(button, shown, need, room.width()));
  if (metrics.height() > room.height() + 2)
    faults.push_back(Describe(button, shown, metrics.height(), room.height()) + " (height)");
}

// A tab whose caption is elided must carry the whole caption in its tooltip, and every tab
// lies inside the bar.
inline void CheckTabs(const QTabBar& bar, std::vector<std::string>& faults) {
  const QFontMetrics metrics(bar.font());
  for (int i = 0; i < bar.count(); ++i) {
    const QRect tab = bar.tabRect(i);
    if (!bar.rect().contains(tab)) faults.push_back(Describe(bar, bar.tabText(i), tab.right(), bar.width()) + " (out of the bar)");
    const int need = metrics.horizontalAdvance(bar.tabText(i));
    const int have = tab.width() - 2 * bar.style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, &bar) / 2;
    if (need > have && bar.tabToolTip(i) != bar.tabText(i))
      faults.push_back(Describe(bar, bar.tabText(i), need, have) + " (elided without a tooltip)");
  }
}

inline void CheckGroupBox(const QGroupBox& box, std::vector<std::string>& faults) {
  if (box.title().isEmpty()) return;
  QStyleOptionGroupBox option;
  option.initFrom(&box);
  option.text = box.title();
  option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
  const int need = QFontMetrics(box.font()).horizontalAdvance(box.title());
  const int have = box.width() - 8;
  if (need > have) faults.push_back(Describe(box, box.title(), need, have));
}

inline void CheckSpinBox(const QAbstractSpinBox& edit, std::vector<std::string>& faults) {
  const QSize need = edit.sizeHint();
  if (need.width() > edit.width()) faults.push_back(Describe(edit, edit.text(), need.width(), edit.width()));
}

inline void CheckHeader(const QHeaderView& header, std::vector<std::string>& faults) {
  if (!header.model() || header.orientation() != Qt::Horizontal) return;
  const QFontMetrics metrics(header.font());
  for (int i = 0; i < header.count(); ++i) {
    const QString text = header.model()->headerData(i, Qt::Horizontal).toString();
    const int need = metrics.horizontalAdvance(text) + 8;
    if (need > header.sectionSize(i)) faults.push_back(Describe(header, text, need, header.sectionSize(i)));
  }
  if (metrics.height() > header.height()) faults.push_back(Describe(header, "", metrics.height(), header.height()));
}

// An owner-drawn alert grid: header cells lose a pixel at each edge to their raised frame, so
// the header needs the line and 2; alert rows need the line. Header captions of type rows
// (the horizontal directions) must fit the header column, whose width comes from the font;
// the header row's captions keep the column widths the user chose and end in "..." when cut.
inline void CheckAlertGrid(const TAlertGrid& grid, std::vector<std::string>& faults) {
  const QFontMetrics metrics(grid.font());
  const int line = metrics.height();
  if (grid.Vertical()) {
    if (grid.RowHeights(0) < line + 2) faults.push_back(Describe(grid, "header row", line + 2, grid.RowHeights(0)));
    for (int row = 1; row < grid.RowCount(); ++row)
      if (grid.RowHeights(row) < line) faults.push_back(Describe(grid, "alert row", line, grid.RowHeights(row)));
    return;
  }
  for (int row = 0; row < grid.RowCount(); ++row) {
    const QString caption = QString::fromLatin1(DataTypeCaptions[grid.GetColumnType(row)]);
    if (grid.RowHeights(row) < line + 2) faults.push_back(Describe(grid, caption, line + 2, grid.RowHeights(row)));
    const int need = metrics.horizontalAdvance(caption) + 4;
    if (need > grid.ColWidths(0)) faults.push_back(Describe(grid, caption, need, grid.ColWidths(0)));
  }
}

// A text area shows at least one whole line.
inline void CheckTextArea(const QPlainTextEdit& area, std::vector<std::string>& faults) {
  const int margins = 2 * static_cast<int>(area.document()->documentMargin());
  const int line = QFontMetrics(area.font()).lineSpacing();
  if (area.viewport()->height() - margins < line)
    faults.push_back(Describe(area, "one line", line, area.viewport()->height() - margins));
}

// Every text cut in `window` and its visible children, one line each.
inline std::vector<std::string> CutTexts(const QWidget& window) {
  std::vector<std::string> faults;
  for (const QWidget* widget : window.findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(&window)) continue;
    if (auto* label = qobject_cast<const QLabel*>(widget)) CheckLabel(*label, faults);
    else if (auto* button = qobject_cast<const QAbstractButton*>(widget)) CheckButton(*button, faults);
    else if (auto* bar = qobject_cast<const QTabBar*>(widget)) CheckTabs(*bar, faults);
    else if (auto* box = qobject_cast<const QGroupBox*>(widget)) CheckGroupBox(*box, faults);
    else if (auto* spin = qobject_cast<const QAbstractSpinBox*>(widget)) CheckSpinBox(*spin, faults);
    else if (auto* header = qobject_cast<const QHeaderView*>(widget)) CheckHeader(*header, faults);
    else if (auto* grid = qobject_cast<const TAlertGrid*>(widget)) CheckAlertGrid(*grid, faults);
    else if (auto* area = qobject_cast<const QPlainTextEdit*>(widget)) CheckTextArea(*area, faults);
  }
  return faults;
}

// The locales every window is walked in.
inline const char* const kLocales[] = {"en_US", "en_GB", "fr_FR", "de_DE", "ja_JP", "C"};
// The application fonts: 0 the default, else a size in points.
inline const int kPointSizes[] = {0, 13};

// Runs with the application font at `points` (0: the default) and the locale `name`; both
// come back afterwards.
class FontAndLocale {
public:
  FontAndLocale(int points, const char* name) : font_(QApplication::font()), locale_(QLocale()) {
    QFont font = font_;
    if (points) font.setPointSize(points);
    QApplication::setFont(font);
    QLocale::setDefault(QLocale(QString::fromLatin1(name)));
  }
  ~FontAndLocale() {
    QApplication::setFont(font_);
    QLocale::setDefault(locale_);
  }
  FontAndLocale(const FontAndLocale&) = delete;
  FontAndLocale& operator=(const FontAndLocale&) = delete;

private:
  QFont font_;
  QLocale locale_;
};

// Writes `window` to text_fit_screens/<name>_{default,13pt}.png in the working folder.
inline void SaveScreen(QWidget& window, const std::string& name, int points) {
  const QString folder = QDir::currentPath() + QStringLiteral("/text_fit_screens");
  QDir().mkpath(folder);
  window.grab().save(folder + QStringLiteral("/%1_%2.png")
                                  .arg(QString::fromStdString(name))
                                  .arg(points ? QStringLiteral("%1pt").arg(points) : QStringLiteral("default")));
}

// Adds one failure a cut text.
inline void ExpectNoCutTexts(const QWidget& window) {
  for (const std::string& fault : CutTexts(window)) ADD_FAILURE() << fault;
}

}  // namespace text_fit
