// The rows of the choice pages, the loading of settings into them and the configuration
// string written from them.
#include <functional>
#include <QApplication>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTextDocumentFragment>

#include "ConfigureAlertsFormFixture.h"

class ConfigStringTest : public ConfigDialogFixture {
public:
  using ConfigDialogFixture::FilterBox;
  using ConfigDialogFixture::FilterEdit;
  using ConfigDialogFixture::ListBox;
  using ConfigDialogFixture::QualityEdit;
  using ConfigDialogFixture::Type;
  using ConfigDialogFixture::TypeBox;
  using ConfigDialogFixture::form;
};

namespace {

struct TConfigCase {
  const char* Name;
  std::string Settings;  // the current strategy's CONFIG
  std::function<void(ConfigStringTest&)> Edit;
  std::string Expected;
};

}  // namespace

// Each case loads settings, edits the controls as a user would, and reads the string.
TEST_F(ConfigStringTest, WrittenFromTheControls) {
  using F = ConfigStringTest;
  const std::vector<TConfigCase> cases = {
      {"nothing selected", "<CONFIG/>", nullptr, ""},
      {"type with quality", "<CONFIG/>",
       [](F& f) {
         f.TypeBox(0)->click();
         F::Type(f.QualityEdit(0), "2.5");
       },
       "Sh_NHP=ON&QNHP=2.5"},
      {"quality of an unchecked type", "<CONFIG/>", [](F& f) { F::Type(f.QualityEdit(0), "2.5"); }, ""},
      {"window name encoded", "<CONFIG/>", [](F& f) { F::Type(f.form->SettingsPages().WindowNameEdit(), "A&B C"); },
       "WN=A%26B%20C"},
      {"value filter encoded", "<CONFIG/>", [](F& f) { F::Type(f.FilterEdit(0), "1,000"); }, "MinPrice=1%2C000"},
      {"yes/no filter", "<CONFIG/>", [](F& f) { f.FilterBox(1)->click(); }, "Shortable=ON"},
      {"lists only while chosen", "<CONFIG/>",
       [](F& f) {
         f.ListBox(0)->click();
         f.form->SettingsPages().AllSymbolsRadioButton()->click();
       },
       ""},
      {"loaded settings in server order",
       "<CONFIG WINDOW_NAME=\"w\"><ALERT_TYPES><RUN/><NHP QUALITY=\"3\"/></ALERT_TYPES>"
       "<WINDOW_SPECIFIC_FILTERS><Shortable VALUE=\"1\"/><MinPrice VALUE=\"5\"/></WINDOW_SPECIFIC_FILTERS>"
       "<EXCHANGES><X_NYSE/><X_OTC/></EXCHANGES><SYMBOL_LISTS><SL1/></SYMBOL_LISTS></CONFIG>",
       nullptr, "Sh_NHP=ON&QNHP=3&Sh_RUN=ON&MinPrice=5&Shortable=ON&X_NYSE=ON&SL1=ON&WN=w"},
  };
  for (const TConfigCase& c : cases) {
    ASSERT_TRUE(Open(ReplyWithSettings(c.Settings))) << c.Name;
    if (c.Edit) c.Edit(*this);
    EXPECT_EQ(form->GetConfigString(), c.Expected) << c.Name;
    form->hide();
  }
}

// A yes/no filter is on only for the VALUE "1"; a disabled exchange is never checked.
TEST_F(ConfigDialogFixture, LoadSettingsReadsFlagsExactly) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"<Shortable VALUE=\"1\"/>", true},
      {"<Shortable VALUE=\"0\"/>", false},
      {"<Shortable VALUE=\"true\"/>", false},
      {"<Shortable/>", false},
      {"", false},
  };
  for (const auto& [filter, checked] : cases) {
    ASSERT_TRUE(Open(ReplyWithSettings("<CONFIG><WINDOW_SPECIFIC_FILTERS>" + filter +
                                       "</WINDOW_SPECIFIC_FILTERS><EXCHANGES><X_OTC/></EXCHANGES></CONFIG>")))
        << filter;
    EXPECT_EQ(FilterBox(1)->isChecked(), checked) << filter;
    EXPECT_FALSE(ExchangeBox(1)->isChecked());
    EXPECT_FALSE(ExchangeBox(1)->isEnabled());
    form->hide();
  }
}

// A settings element with lists selects "Only symbols..."; without, "All Symbols".
TEST_F(ConfigDialogFixture, LoadSettingsChoosesTheSymbolRadio) {
  ASSERT_TRUE(Open(ReplyWithSettings("<CONFIG><SYMBOL_LISTS><SL1/></SYMBOL_LISTS></CONFIG>")));
  EXPECT_TRUE(ListBox(0)->isChecked());
  EXPECT_TRUE(form->SettingsPages().SymbolsFromListsRadioButton()->isChecked());
  form->hide();
  ASSERT_TRUE(Open(ReplyWithSettings("<CONFIG/>")));
  EXPECT_FALSE(ListBox(0)->isChecked());
  EXPECT_TRUE(form->SettingsPages().AllSymbolsRadioButton()->isChecked());
  EXPECT_FALSE(form->OkayButton()->isEnabled()) << "loading is no change of the user's";
}

// Server text is shown as it stands: one "&" on a check box, markup not rendered.
TEST_F(ConfigDialogFixture, CaptionsShowServerTextLiterally) {
  ASSERT_TRUE(Open(ReplyWithSettings("<CONFIG/>")));
  QCheckBox* box = TypeBox(1);
  EXPECT_EQ(box->text(), QStringLiteral("Up && away <b>now</b>"));
  EXPECT_EQ(HintText(box), "Up & away <b>now</b>");
  for (QLabel* label : form->SettingsPages().SelectAlertsScrollBox()->widget()->findChildren<QLabel*>())
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

// Rows stand in the order of their choices at their pitch (32 with icon boxes, 24 with one
// check box); a type with a quality has a narrow check box, then its edit and its label.
TEST_F(ConfigDialogFixture, RowsArePlacedByIndex) {
  ASSERT_TRUE(Open(ReplyWithSettings("<CONFIG/>")));
  auto centre = [](const QWidget* w) { return w->geometry().center().y(); };
  auto show = [this](QScrollArea* page) {
    form->Pages()->setCurrentWidget(page->parentWidget());
    QApplication::processEvents();
  };
  show(form->SettingsPages().SelectAlertsScrollBox());
  EXPECT_EQ(centre(TypeBox(1)) - centre(TypeBox(0)), 32);
  EXPECT_GE(TypeBox(0)->width(), 161);
  EXPECT_GE(TypeBox(1)->width(), 417);
  EXPECT_LT(TypeBox(0)->geometry().right(), QualityEdit(0)->x());
  EXPECT_EQ(centre(QualityEdit(0)), centre(TypeBox(0)));
  EXPECT_EQ(QualityEdit(0)->width(), 49);
  EXPECT_EQ(QualityEdit(1), nullptr);
  show(form->SettingsPages().WindowSpecificFiltersScrollBox());
  EXPECT_NEAR(centre(FilterBox(1)) - centre(FilterEdit(0)), 32, 1);
  show(form->SettingsPages().ExchangesScrollBox());
  EXPECT_EQ(centre(ExchangeBox(1)) - centre(ExchangeBox(0)), 24);
  EXPECT_EQ(FilterBox(1)->x(), ExchangeBox(1)->x());
  EXPECT_EQ(TypeBox(1)->property("tag").toInt(), 1);
}
