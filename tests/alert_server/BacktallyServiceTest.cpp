// The simulated server's backtally runs: a run's events reach the client's backtally
// listen in order, whether the listen comes before or after the request, and a cancel
// drops a run still waiting for the listen.
#include <gtest/gtest.h>

#include <memory>
#include <QXmlStreamReader>

#include "BacktallyService.h"
#include "SimTestClient.h"
#include "TestSupport.h"

namespace {

using sim_test::Request;
using sim_test::TTestClient;

struct TEvent {
  std::string Window;
  std::string Type;
  std::string Text;
  bool operator==(const TEvent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TEvent& e) {
  return out << e.Window << " " << e.Type << " [" << e.Text << "]";
}

std::vector<TEvent> Events(const std::string& body) {
  std::vector<TEvent> events;
  QXmlStreamReader xml(QByteArray::fromStdString(body));
  while (xml.readNextStartElement()) {
    if (xml.name() == QLatin1String("API")) continue;
    const auto value = [&](const char* name) {
      return xml.attributes().value(QLatin1String(name)).toString().toStdString();
    };
    TEvent event{value("WINDOW"), value("TYPE"), ""};
    event.Text = xml.readElementText().toStdString();
    events.push_back(event);
  }
  EXPECT_FALSE(xml.hasError()) << body;
  return events;
}

class BacktallyServiceTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(server.Listen());
    backtally = InstallBacktallyService(server);
  }

  static std::string NewRun(int32_t id, const std::string& window) {
    return Request(id, {{"command", "backtally_new_request"},
                        {"entry_condition", "Sh_NHP=on&WN=A <b>"},
                        {"success_direction", "+"},
                        {"window_id", window}});
  }

  static std::vector<TEvent> ListenEvents(TTestClient& client, int32_t id) {
    std::vector<TEvent> events;
    for (const sim_test::TFrame& frame : client.ReceivedFrames())
      if (frame.Id == id)
        for (TEvent& event : Events(frame.Body)) events.push_back(std::move(event));
    return events;
  }

  static std::vector<TEvent> Run(const std::string& window) {
    return {{window, "progress", "Backtally 100% done."},
            {window, "debug", "entry_condition=Sh_NHP=on&WN=A <b>\nsuccess_direction=+"},
            {window, "finished", ""}};
  }

  TSimServer server;
  std::unique_ptr<TBacktallyService> backtally;
};

// W1 waits for the listen and is answered when it arrives; W2 is cancelled while waiting
// and never answered; W3, after the listen, is answered at once.
TEST_F(BacktallyServiceTest, RunsReachTheListen) {
  TTestClient client(server.Port());
  ASSERT_TRUE(client.Connected());
  client.SendSession(NewRun(0, "W1") + NewRun(0, "W2") +
                     Request(0, {{"command", "backtally_cancel_request"}, {"window_id", "W2"}}));
  ASSERT_TRUE(test_support::WaitUntil([&] { return backtally->Asks().size() == 3; }));
  EXPECT_TRUE(client.ReceivedFrames().empty()) << "new and cancel requests get no reply";
  client.SendRaw(client.Compress(Request(5, {{"command", "backtally_listen"}}) + NewRun(0, "W3")));
  ASSERT_TRUE(test_support::WaitUntil([&] { return ListenEvents(client, 5).size() >= 6; }));
  std::vector<TEvent> expected = Run("W1");
  for (const TEvent& event : Run("W3")) expected.push_back(event);
  EXPECT_EQ(ListenEvents(client, 5), expected);
  EXPECT_EQ(backtally->Asks()[2].Command, "backtally_cancel_request");
  EXPECT_EQ(backtally->Asks()[2].WindowId, "W2");
}

}  // namespace
