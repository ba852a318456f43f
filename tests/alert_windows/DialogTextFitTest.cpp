// Every dialog and window kind shows its texts whole at the default font and a 13-point
// font in several locales; a screenshot of each at both fonts is written to the build
// folder (text_fit_screens) to be looked at.
#include <functional>
#include <memory>
#include <QApplication>
#include <QTabWidget>
#include <gtest/gtest.h>

#include "ConfigService.h"
#include "ConfigureAlertsFormFixture.h"
#include "TextFit.h"
#include "alert_windows/AlertPanels.h"
#include "alert_windows/BacktallyConfigWindows.h"
#include "alert_windows/ConfigureAlertsForm.h"
#include "alert_windows/SelectHistoryRange.h"
#include "alert_windows/ShareSettings.h"

namespace {

struct Kind {
  const char* name;
  std::function<std::unique_ptr<QWidget>()> make;
};

const Kind kKinds[] = {
    {"collaboration", [] { return std::make_unique<TShareSettingsDlg>(); }},
    {"history_range", [] { return std::make_unique<TSelectHistoryRangeForm>(); }},
    {"configure_alerts_tabs", [] { return std::make_unique<TConfigureAlertsForm>(); }},
    {"backtally", [] { return std::make_unique<TBacktallyConfigWindow>(); }},
};

TEST(DialogTextFit, EveryTextFitsAtBothFontsInEveryLocale) {
  for (int points : text_fit::kPointSizes) {
    for (const char* locale : text_fit::kLocales) {
      text_fit::FontAndLocale setting(points, locale);
      for (const Kind& kind : kKinds) {
        SCOPED_TRACE(std::string(kind.name) + " " + locale + " " + std::to_string(points) + " pt");
        std::unique_ptr<QWidget> window = kind.make();
        window->show();
        QApplication::processEvents();
        // The configuration form covers its pages until the server answers: only its tabs
        // and buttons are in view.
        std::vector<std::string> faults;
        if (auto* form = dynamic_cast<TConfigureAlertsForm*>(window.get())) {
          for (auto* tabs : form->findChildren<QTabWidget*>()) {
            std::vector<std::string> bar = text_fit::CutTexts(*tabs->parentWidget());
            faults.insert(faults.end(), bar.begin(), bar.end());
            break;
          }
        } else {
          faults = text_fit::CutTexts(*window);
        }
        for (const std::string& fault : faults) ADD_FAILURE() << fault;
        if (std::string(locale) == "en_US") text_fit::SaveScreen(*window, kind.name, points);
      }
    }
  }
}

// The configuration form with a configuration loaded: every page in view in turn, a change
// made so that the recent changes show too.
TEST_F(ConfigDialogFixture, EveryPageFitsWithAConfigurationLoaded) {
  TSimConfigChoices choices = DefaultConfigChoices();
  choices.AlertTypes.push_back({"CRV", "Crossed above resistance on rising volume", "Min. volume ratio (x)"});
  choices.Filters.push_back({"MinVol", "D", "Min. volume today, in thousands", "shares"});
  const std::string reply = EditConfigReply(choices, "Sh_NHP=ON&QNHP=2.5&MinPrice=5&X_NYSE=ON&SL_0_1=ON&WN=Highs", "");
  for (int points : text_fit::kPointSizes) {
    for (const char* locale : text_fit::kLocales) {
      text_fit::FontAndLocale setting(points, locale);
      SCOPED_TRACE(std::string(locale) + " " + std::to_string(points) + " pt");
      ASSERT_TRUE(Open(reply));
      TypeBox(1)->click();
      for (int page = 0; page < form->Pages()->count(); ++page) {
        form->Pages()->setCurrentIndex(page);
        QApplication::processEvents();
        SCOPED_TRACE(form->Pages()->tabText(page).toStdString());
        text_fit::ExpectNoCutTexts(*form);
        if (std::string(locale) == "en_US")
          text_fit::SaveScreen(*form, "configure_page" + std::to_string(page), points);
      }
      form->hide();
    }
  }
}

// The checker finds what users saw: a caption wider than its radio button, a wrapped label
// lower than its lines, and a tab elided without its caption in a tooltip.
TEST(DialogTextFit, TheCheckerFindsCutTexts) {
  QWidget window;
  auto* radio = new QRadioButton(QStringLiteral("minutes after entry"), &window);
  radio->setGeometry(0, 0, 40, 17);
  auto* label = new QLabel(QStringLiteral("one two three four five six seven eight nine ten"), &window);
  label->setWordWrap(true);
  label->setGeometry(0, 20, 60, 14);
  auto* tabs = new QTabWidget(&window);
  tabs->setGeometry(0, 40, 220, 60);
  tabs->setUsesScrollButtons(false);
  tabs->setElideMode(Qt::ElideRight);
  for (const char* caption : {"Window Specific Filters", "Symbol Lists", "Window Name"})
    tabs->addTab(new QWidget, QString::fromLatin1(caption));
  window.show();
  QApplication::processEvents();
  const std::vector<std::string> faults = text_fit::CutTexts(window);
  auto found = [&](const char* part) {
    for (const std::string& fault : faults)
      if (fault.find(part) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(found("QRadioButton \"minutes after entry\""));
  EXPECT_TRUE(found("QLabel \"one two") && found("(height)"));
  EXPECT_TRUE(found("elided without a tooltip"));
  for (int i = 0; i < tabs->count(); ++i) tabs->setTabToolTip(i, tabs->tabText(i));
  radio->resize(radio->sizeHint());
  label->resize(60, label->heightForWidth(60));
  EXPECT_EQ(text_fit::CutTexts(window), std::vector<std::string>());
}

}  // namespace
