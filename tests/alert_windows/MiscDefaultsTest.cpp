// Display defaults: splitting, the time-format rules, and the listener list.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QObject>

#include "alert_windows/MiscDefaults.h"

namespace {

using Pieces = std::vector<std::string>;

TEST(SplitString, KeepsEveryPiece) {
  const std::pair<std::string, Pieces> cases[] = {
      {"a||b", {"a", "", "b"}}, {"a|", {"a", ""}}, {"", {""}},
      {"|", {"", ""}},          {"abc", {"abc"}},  {"h:mm:ss|h:mm", {"h:mm:ss", "h:mm"}},
  };
  for (const auto& [text, expected] : cases) {
    Pieces list = {"left over"};
    SplitString(text, '|', list);
    EXPECT_EQ(list, expected) << text;
  }
}

TEST(DisplayDefaults, FixedValues) {
  EXPECT_TRUE(GetShowGridLines());
  EXPECT_EQ(GetTimeOffset(), 0.0);
}

// Formats are given most detailed first and stored shortest first.
TEST(TimeFormats, TextIsStoredInReverse) {
  SetPossibleTimeFormats("h:mm:ss|h:mm");
  EXPECT_EQ(GetPossibleTimeFormats(), (Pieces{"h:mm", "h:mm:ss"}));
  SetPossibleTimeFormats("yyyy-MM-dd hh:mm:ss|hh:mm:ss|'at' h");
  EXPECT_EQ(GetPossibleTimeFormats(), (Pieces{"'at' h", "hh:mm:ss", "yyyy-MM-dd hh:mm:ss"}));
}

// The rejection rule: an empty format, or a literal quote that never closes.
TEST(TimeFormats, RejectionRule) {
  const std::pair<std::string, bool> cases[] = {
      {"h:mm", false},         {"'at' h", false},        {"h 'o''clock'", false},
      {"h''", false},          {"''", false},            {"hh:mm 'x", true},
      {"'", true},             {"'''", true},            {"", true},
      {"\"h:mm\"", false},     {kInvalidTimeFormat, false},
  };
  for (const auto& [format, rejected] : cases)
    EXPECT_EQ(TimeFormatRejected(format), rejected) << format;
}

// One rejected format replaces the whole set by the invalid-format entry, which prints
// exactly its text for any time.
TEST(TimeFormats, RejectedFormatGivesTheInvalidEntry) {
  for (const char* text : {"h:mm|'open", "h:mm||h", "|"}) {
    SetPossibleTimeFormats(text);
    ASSERT_EQ(GetPossibleTimeFormats(), (Pieces{kInvalidTimeFormat})) << text;
  }
  const QDateTime when(QDate(2024, 3, 9), QTime(13, 45, 7));
  EXPECT_EQ(when.toString(QString::fromLatin1(kInvalidTimeFormat)),
            QStringLiteral("Invalid time format!"));
}

TEST(TimeFormats, LocaleRules) {
  const std::string stf = "h:mm AP";
  EXPECT_EQ(TimeFormatsForLocale(stf, "M/d/yyyy"),
            (Pieces{stf, stf + " M/d", stf + " M/d/yy", stf + " M/d/yyyy"}));
  EXPECT_EQ(TimeFormatsForLocale(stf, "d/M/yyyy"),
            (Pieces{stf, stf + " d", stf + " d/M", stf + " d/M/yy", stf + " d/M/yyyy"}));
  for (const char* other : {"yyyy-MM-dd", "m/d/yyyy", "M/d/yy", ""})
    EXPECT_EQ(TimeFormatsForLocale(stf, other), (Pieces{stf, stf + " " + other})) << other;
}

// An empty text reads the default locale's short formats.
TEST(TimeFormats, EmptyTextFollowsTheDefaultLocale) {
  const QLocale saved;
  for (const char* name : {"en_US", "de_DE", "ja_JP"}) {
    QLocale::setDefault(QLocale(QString::fromLatin1(name)));
    SetPossibleTimeFormats("");
    const QLocale locale;
    EXPECT_EQ(GetPossibleTimeFormats(),
              TimeFormatsForLocale(locale.timeFormat(QLocale::ShortFormat).toStdString(),
                                   locale.dateFormat(QLocale::ShortFormat).toStdString()))
        << name;
  }
  QLocale::setDefault(saved);
}

class CountingListener : public QObject, public IDefaultsListener {
public:
  void DefaultsChanged() override { ++calls; }
  int calls = 0;
};

// Registered components are told in order; a destroyed one is skipped and a component
// without the interface (or null) is refused with the interface-cast error.
TEST(DefaultsListeners, NotifiesLiveListenersOnly) {
  CountingListener first;
  auto* destroyed = new CountingListener;
  CountingListener last;
  AddDefaultsListener(&first);
  AddDefaultsListener(destroyed);
  AddDefaultsListener(&last);

  QObject plain;
  EXPECT_THROW(AddDefaultsListener(&plain), EIntfCastError);
  EXPECT_THROW(AddDefaultsListener(nullptr), EIntfCastError);

  SetPossibleTimeFormats("h:mm");
  EXPECT_EQ(destroyed->calls, 1);
  delete destroyed;
  SetPossibleTimeFormats("h:mm:ss");
  NotifyDefaultsListeners();
  EXPECT_EQ(first.calls, 3);
  EXPECT_EQ(last.calls, 3);
  StopMiscDefaults();
  EXPECT_TRUE(GetPossibleTimeFormats().empty());
  NotifyDefaultsListeners();
  EXPECT_EQ(first.calls, 3);
}

// A listener that destroys a later one and registers a new one while being told.
TEST(DefaultsListeners, ListenerMayChangeTheListWhileTold) {
  struct Reentrant : CountingListener {
    CountingListener* victim = nullptr;
    CountingListener* newcomer = nullptr;
    void DefaultsChanged() override {
      CountingListener::DefaultsChanged();
      delete victim;
      victim = nullptr;
      if (newcomer) AddDefaultsListener(newcomer);
      newcomer = nullptr;
    }
  };
  Reentrant first;
  CountingListener newcomer;
  first.victim = new CountingListener;
  first.newcomer = &newcomer;
  AddDefaultsListener(&first);
  AddDefaultsListener(first.victim);
  NotifyDefaultsListeners();
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(newcomer.calls, 0);
  NotifyDefaultsListeners();
  EXPECT_EQ(newcomer.calls, 1);
  StopMiscDefaults();
}

}  // namespace
