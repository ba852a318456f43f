// The spacing of logins after bad login replies: the delays themselves, and the connection
// object against a server whose every login reply is unreadable or asks for a restart.
#include <QElapsedTimer>

#include "AlertDataFixture.h"
#include "ConnectionTestAccess.h"
#include "alert_data/LoginBackoff.h"

namespace {

using test_support::WaitUntil;

// 1 s doubling to 60 s, less up to a quarter at random; a good reply starts over.
TEST(LoginBackoff, DelaysDoubleToTheCapLessTheJitter) {
  const struct {
    double random;
    std::vector<int> delays;
  } cases[] = {
      {0.0, {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}},
      {0.5, {875, 1750, 3500, 7000, 14000, 28000, 52500, 52500}},
      {0.999, {751, 1501, 3001, 6002, 12004, 24008, 45015, 45015}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.random);
    TLoginBackoff backoff;
    backoff.Random = [&] { return c.random; };
    for (int round = 0; round < 2; ++round) {
      std::vector<int> delays;
      for (size_t i = 0; i < c.delays.size(); ++i) delays.push_back(backoff.Failed());
      EXPECT_EQ(delays, c.delays);
      backoff.Succeeded();
      EXPECT_EQ(backoff.Failures(), 0);
    }
  }
  TLoginBackoff unseeded;
  for (int i = 0; i < 20; ++i) {
    const int delay = unseeded.Failed();
    EXPECT_GT(delay, std::min(TLoginBackoff::kMaxDelayMs, TLoginBackoff::kFirstDelayMs << std::min(i, 16)) * 3 / 4);
    EXPECT_LE(delay, TLoginBackoff::kMaxDelayMs);
  }
}

class LoginStormTest : public AlertDataFixture {
protected:
  // Answers every login with `reply` and notes when each arrived.
  void AnswerLogins(const std::string& reply) {
    server.SetHandler("login", [this, reply](TSimConnection& c, const TSimRequest& r) {
      loginTimes.push_back(clock.elapsed());
      c.Reply(r.Id, reply);
    });
  }
  // The gaps between the logins that arrived since `first`.
  std::vector<int64_t> GapsFrom(size_t first) const {
    std::vector<int64_t> gaps;
    for (size_t i = first + 1; i < loginTimes.size(); ++i) gaps.push_back(loginTimes[i] - loginTimes[i - 1]);
    return gaps;
  }

  QElapsedTimer clock;
  std::vector<int64_t> loginTimes;
};

// Logins after unreadable or restart-asking replies come at growing gaps up to the cap, and
// a good reply starts the spacing over; ordinary logins are not held.
TEST_F(LoginStormTest, BadLoginRepliesSpaceTheNextLogins) {
  const struct {
    const char* name;
    std::string reply;
  } cases[] = {{"Unreadable", "<LOGIN"}, {"AsksForRestart", "<R><STATUS GRACEFUL_RESTART=\"1\"/></R>"}};
  TConnectionTestAccess::LoginBackoff(*connection).FirstDelayMs = 100;
  TConnectionTestAccess::LoginBackoff(*connection).MaxDelayMs = 400;
  TConnectionTestAccess::LoginBackoff(*connection).Random = [] { return 0.0; };
  clock.start();
  AddWindow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerLogins("<R><ACCOUNT_STATUS STATE=\"good\"/></R>");
    const size_t before = loginTimes.size();
    connection->SetUsername(std::string("joe-") + c.name);  // a reset: a fresh login at once
    ASSERT_TRUE(WaitUntil([&] { return loginTimes.size() > before; }));
    const size_t first = loginTimes.size() - 1;
    AnswerLogins(c.reply);
    connection->Restart();  // the session is replaced at once: its login is not held
    ASSERT_TRUE(WaitUntil([&] { return loginTimes.size() >= first + 6; }, 10000));
    const std::vector<int64_t> gaps = GapsFrom(first);
    const int64_t expected[] = {0, 100, 200, 400, 400};
    for (size_t i = 0; i < std::size(expected); ++i) {
      EXPECT_GE(gaps[i], expected[i] * 9 / 10) << i << ": " << ::testing::PrintToString(gaps);
      EXPECT_LT(gaps[i], expected[i] + 250) << i << ": " << ::testing::PrintToString(gaps);
    }
    AnswerLogins("<R><ACCOUNT_STATUS STATE=\"good\"/></R>");
    ASSERT_TRUE(WaitUntil([&] { return TConnectionTestAccess::LoginBackoff(*connection).Failures() == 0; }, 2000));
  }
}

}  // namespace
