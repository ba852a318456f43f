// The alert data service of the simulated server, driven over TCP by the bare test client.
#include <gtest/gtest.h>

#include <algorithm>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <optional>

#include "AlertService.h"
#include "SimTestClient.h"
#include "TestSupport.h"
#include "platform/XmlParser.h"

namespace {

using sim_test::Request;

constexpr int64_t kClockMs = 1700000000250;  // a fixed server clock

std::string Login(int32_t id, const std::string& user, const std::string& password,
                  const std::string& restartAfter = "", const std::string& key = "") {
  return Request(id, {{"command", "login"}, {"username", user}, {"password", password},
                      {"vendor_id", "DLL"}, {"unique_id", "NONE"}, {"restart_after", restartAfter},
                      {"restart_key", key}, {"sequence", ""}});
}

std::string SetConfig(int32_t id, const std::string& windowId, const std::string& longForm) {
  return Request(id, {{"command", "set_config_info"}, {"window_id", windowId},
                      {"long_form", longForm}, {"skip_history", "0"}});
}

std::string GetAlerts(int32_t id) { return Request(id, {{"command", "get_alerts"}}); }

// One element of a reply, with its path from the top element ("API/DATA/WINDOW").
struct TElement {
  std::string Path;
  std::map<std::string, std::string> Attributes;
  std::string Text;
};

// Every element of `body`, read with the client's own scanner. Anything but elements and
// text (a prolog, DOCTYPE, PI, CDATA) or a malformed document fails the test.
std::vector<TElement> Elements(const std::string& body) {
  std::vector<TElement> elements;
  std::vector<std::string> open;  // paths of the open elements
  std::vector<size_t> openIndex;
  TXmlParser parser(body.c_str());
  while (parser.Scan()) {
    const TPartType type = parser.CurPartType();
    if (type == ptStartTag || type == ptEmptyTag) {
      const std::string name(parser.CurName());
      TElement element{open.empty() ? name : open.back() + "/" + name, {}, {}};
      for (const auto& [attribute, value] : parser.CurAttr()) element.Attributes[attribute] = value;
      elements.push_back(element);
      if (type == ptStartTag) open.push_back(element.Path), openIndex.push_back(elements.size() - 1);
    } else if (type == ptEndTag) {
      if (!open.empty()) open.pop_back(), openIndex.pop_back();
    } else if (type == ptContent) {
      if (!openIndex.empty()) elements[openIndex.back()].Text += parser.CurContent();
    } else {
      ADD_FAILURE() << "unexpected markup " << PartTypeName(type) << " in " << body;
    }
  }
  EXPECT_EQ(parser.Stop(), TScanStop::EndOfText) << body;
  EXPECT_TRUE(open.empty()) << body;
  return elements;
}

std::vector<TElement> ElementsAt(const std::string& body, const std::string& path) {
  std::vector<TElement> found;
  for (TElement& element : Elements(body))
    if (element.Path == path) found.push_back(std::move(element));
  return found;
}

// The attribute of the first element at `path`; nothing when either is missing.
std::optional<std::string> AttributeAt(const std::string& body, const std::string& path,
                                       const std::string& name) {
  for (const TElement& element : ElementsAt(body, path)) {
    const auto it = element.Attributes.find(name);
    return it == element.Attributes.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  return std::nullopt;
}

// The bare client with its session started on the first Send.
class TClient {
public:
  explicit TClient(uint16_t port) : client_(port) {}
  bool Connected() const { return client_.Connected(); }

  void Send(const std::string& requests) {
    if (started_)
      client_.SendRaw(client_.Compress(requests));
    else
      client_.SendSession(requests);
    started_ = true;
  }
  std::vector<std::string> Replies(int32_t id) {
    std::vector<std::string> bodies;
    for (const sim_test::TFrame& frame : client_.ReceivedFrames())
      if (frame.Id == id) bodies.push_back(frame.Body);
    return bodies;
  }
  // The `count`th reply to `id` (1 = the first); empty when it does not come.
  std::string AwaitReply(int32_t id, size_t count = 1) {
    if (!test_support::WaitUntil([&] { return Replies(id).size() >= count; })) return {};
    return Replies(id)[count - 1];
  }
  size_t FrameCount() { return client_.ReceivedFrames().size(); }
  void Disconnect() { client_.Disconnect(); }

private:
  sim_test::TTestClient client_;
  bool started_ = false;
};

std::vector<std::string> AlertIds(const std::string& body) {
  std::vector<std::string> ids;
  for (const TElement& alert : ElementsAt(body, "API/DATA/WINDOW/ALERT")) ids.push_back(alert.Attributes.at("ID"));
  return ids;
}

class AlertServiceTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(server_.Listen()); }

  TAlertService& Start(TAlertServiceOptions options = {}) {
    if (!options.Clock) options.Clock = [] { return kClockMs; };
    service_.reset();  // its destructor takes its handlers off the server
    service_ = InstallAlertService(server_, std::move(options));
    return *service_;
  }
  std::unique_ptr<TClient> Connect() {
    auto client = std::make_unique<TClient>(server_.Port());
    EXPECT_TRUE(client->Connected());
    return client;
  }
  // Logs in as "alice" and returns the login reply.
  std::string LogIn(TClient& client, const std::string& restartAfter = "", const std::string& key = "") {
    client.Send(Login(1, "alice", "pw", restartAfter, key));
    return client.AwaitReply(1);
  }

  TSimServer server_;
  std::unique_ptr<TAlertService> service_;
};

// ---- login -----------------------------------------------------------------------------

// Accepted logins get state "good", a restart key, the server time and no DISCONNECT;
// refused ones end the session for good with a message and no key.
TEST_F(AlertServiceTest, LoginAcceptedOrRefusedByAccount) {
  struct TCase {
    std::optional<std::string> AccountUser, AccountPassword;
    std::string User, Password;
    std::string State;  // expected STATE
  };
  const TCase cases[] = {
      {{}, {}, "alice", "anything", "good"},
      {{}, {}, "", "anything", "bad username"},
      {"alice", "secret", "alice", "secret", "good"},
      {"alice", "secret", "bob", "secret", "bad username"},
      {"alice", "secret", "alice", "wrong", "bad password"},
      {{}, "secret", "carol", "secret", "good"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.User + "/" + c.Password);
    TAlertServiceOptions options;
    options.User = c.AccountUser;
    options.Password = c.AccountPassword;
    Start(options);
    auto client = Connect();
    client->Send(Login(7, c.User, c.Password));
    const std::string reply = client->AwaitReply(7);
    EXPECT_EQ(AttributeAt(reply, "API/ACCOUNT_STATUS", "STATE"), c.State);
    const bool good = c.State == "good";
    EXPECT_EQ(AttributeAt(reply, "API/STATUS", "DISCONNECT_FOR_GOOD"),
              good ? std::nullopt : std::optional<std::string>("1"));
    EXPECT_EQ(AttributeAt(reply, "API/STATUS", "VQ-ErrorMsg").has_value(), !good);
    EXPECT_EQ(AttributeAt(reply, "API/RESTART", "KEY").value_or("").size(), good ? 16u : 0u);
    if (good) {
      EXPECT_EQ(AttributeAt(reply, "API/RESTART", "LAST_ID"), "0");
      EXPECT_EQ(AttributeAt(reply, "API/TIME", "SECONDS"), "1700000000");
      EXPECT_EQ(AttributeAt(reply, "API/TIME", "MILLISECONDS"), "250");
    }
    EXPECT_EQ(service_->LoginId(*server_.LastConnection()), 7);
  }
}

// "confirm_login" and "ping" are taken without a reply (and are no unknown commands).
TEST_F(AlertServiceTest, ConfirmAndPingAreNotAnswered) {
  Start();
  auto client = Connect();
  const std::string key = AttributeAt(LogIn(*client), "API/RESTART", "KEY").value_or("");
  client->Send(Request(0, {{"command", "confirm_login"}, {"key", key}}) +
               Request(0, {{"command", "ping"}}) + Request(5, {{"command", "ping"}}) + SetConfig(6, "0000000A", "WN=x"));
  client->AwaitReply(6);
  EXPECT_EQ(client->FrameCount(), 2u);
  EXPECT_TRUE(server_.UnknownCommands().empty());
  const std::vector<std::string>& log = service_->Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "confirm_login of the current key"), log.end());
}

// ---- window registration -----------------------------------------------------------------

// The short form comes back unchanged when sent back, and the window name is the
// URL-decoded "WN=" value, whatever bytes it holds.
TEST_F(AlertServiceTest, ShortFormIsStableAndNamesTheWindow) {
  struct TCase {
    std::string LongForm, ShortForm, Name;
  };
  const TCase cases[] = {
      {"O=1fffffffffffffffffffffff0_3d_0&WN=High+Speed+Test",
       "O=1fffffffffffffffffffffff0_3d_0&WN=High+Speed+Test", "High Speed Test"},
      {"Sh_A=ON&&Q_A=5&junk&=x&Sh_A=OFF&WN=My%20List%26Co", "Sh_A=OFF&Q_A=5&WN=My%20List%26Co",
       "My List&Co"},
      {"WN=%3Ca%22b%3E&WN=100%25%2", "WN=100%25%2", "100%%2"},
      {"WN=a%00b%01%FFc", "WN=a%00b%01%FFc", std::string("a\0b\x01\xFF" "c", 6)},
      {"", "", ""},
  };
  Start();
  auto client = Connect();
  LogIn(*client);
  int32_t id = 10;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.LongForm);
    client->Send(SetConfig(++id, "0000ABCD", c.LongForm));
    const std::string first = client->AwaitReply(id);
    EXPECT_EQ(AttributeAt(first, "API/STATUS", "SHORT_FORM"), c.ShortForm);
    EXPECT_EQ(AttributeAt(first, "API/STATUS", "WINDOW_NAME"), c.Name);
    client->Send(SetConfig(++id, "0000ABCD", c.ShortForm));
    const std::string again = client->AwaitReply(id);
    EXPECT_EQ(AttributeAt(again, "API/STATUS", "SHORT_FORM"), c.ShortForm);
    EXPECT_EQ(AttributeAt(again, "API/STATUS", "WINDOW_NAME"), c.Name);
    EXPECT_FALSE(AttributeAt(again, "API/STATUS", "VQ-ErrorMsg"));
  }
  EXPECT_EQ(service_->RegisteredWindows(*server_.LastConnection()), std::vector<std::string>{"0000ABCD"});
}

TEST_F(AlertServiceTest, RegistrationWithoutWindowIdIsRefused) {
  Start();
  auto client = Connect();
  client->Send(Request(3, {{"command", "set_config_info"}, {"long_form", "WN=x"}}));
  EXPECT_TRUE(AttributeAt(client->AwaitReply(3), "API/STATUS", "VQ-ErrorMsg").has_value());
  EXPECT_TRUE(service_->RegisteredWindows(*server_.LastConnection()).empty());
}

// ---- alerts ------------------------------------------------------------------------------

// A poll with nothing due is held; alerts generated for two windows answer it with one
// WINDOW element per window, each holding its own alerts, and RESTART naming the last id.
TEST_F(AlertServiceTest, GetAlertsHeldThenAnsweredForTwoWindows) {
  for (const bool lowerCase : {false, true}) {
    SCOPED_TRACE(lowerCase ? "lower-case ids" : "ids as registered");
    TAlertServiceOptions options;
    options.HoldMs = 60000;
    TAlertService& service = Start(options);
    service.SetLowerCaseWindowIds(lowerCase);
    auto client = Connect();
    LogIn(*client);
    client->Send(SetConfig(2, "0000AAAA", "WN=a") + SetConfig(3, "0000BBBB", "WN=b") + GetAlerts(4));
    client->AwaitReply(3);
    test_support::RunEventLoopFor(50);
    EXPECT_TRUE(client->Replies(4).empty());

    TSimConnection* connection = server_.LastConnection();
    EXPECT_EQ(service.GenerateAlerts("0000aaaa", 2), 2);  // found regardless of letter case
    const std::string first = client->AwaitReply(4);
    EXPECT_EQ(AlertIds(first), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(AttributeAt(first, "API/RESTART", "LAST_ID"), "2");

    EXPECT_EQ(service.GenerateAlerts("0000AAAA", 1, connection), 1);
    EXPECT_EQ(service.GenerateAlerts("0000BBBB", 2, connection), 2);
    client->Send(GetAlerts(5));
    const std::string second = client->AwaitReply(5);
    const std::vector<TElement> windows = ElementsAt(second, "API/DATA/WINDOW");
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].Attributes.at("ID"), lowerCase ? "0000aaaa" : "0000AAAA");
    EXPECT_EQ(windows[1].Attributes.at("ID"), lowerCase ? "0000bbbb" : "0000BBBB");
    EXPECT_EQ(AlertIds(second), (std::vector<std::string>{"3", "4", "5"}));
    EXPECT_EQ(AttributeAt(second, "API/RESTART", "LAST_ID"), "5");
    for (const TElement& alert : ElementsAt(second, "API/DATA/WINDOW/ALERT")) {
      for (const char* name : {"SYMBOL", "TYPE", "DESCRIPTION"}) EXPECT_FALSE(alert.Attributes.at(name).empty());
      EXPECT_EQ(alert.Attributes.at("TIME"), "1700000000");
      for (const char* name : {"QUALITY", "RELVOL", "DAY_RANGE"}) {
        const std::string& number = alert.Attributes.at(name);
        EXPECT_EQ(number.find_first_not_of("0123456789."), std::string::npos) << number;
        EXPECT_EQ(number[number.size() - 3], '.') << number;
      }
    }
  }
}

// With nothing due the poll is answered after the hold with every window and no alert;
// alerts for a window id the client never registered come in a WINDOW of their own, and
// a removed window is no longer listed.
TEST_F(AlertServiceTest, EmptyAnswerAfterHoldAndUnknownWindows) {
  TAlertServiceOptions options;
  options.HoldMs = 20;
  TAlertService& service = Start(options);
  auto client = Connect();
  LogIn(*client);
  client->Send(SetConfig(2, "0000AAAA", "WN=a") + SetConfig(3, "0000BBBB", "WN=b") + GetAlerts(4));
  const std::string empty = client->AwaitReply(4);
  EXPECT_EQ(ElementsAt(empty, "API/DATA/WINDOW").size(), 2u);
  EXPECT_TRUE(AlertIds(empty).empty());
  EXPECT_EQ(AttributeAt(empty, "API/RESTART", "LAST_ID"), "0");

  client->Send(Request(0, {{"command", "remove_config_info"}, {"window_id", "0000aaaa"}}));
  ASSERT_TRUE(test_support::WaitUntil(
      [&] { return service.RegisteredWindows(*server_.LastConnection()).size() == 1; }));
  EXPECT_EQ(service.GenerateAlerts("DEADBEEF", 1), 1);
  client->Send(GetAlerts(5));
  const std::vector<TElement> windows = ElementsAt(client->AwaitReply(5), "API/DATA/WINDOW");
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].Attributes.at("ID"), "0000BBBB");
  EXPECT_EQ(windows[1].Attributes.at("ID"), "DEADBEEF");
}

// At a rate, registered live windows of a logged-in client get alerts on their own.
TEST_F(AlertServiceTest, AlertsGeneratedAtTheConfiguredRate) {
  TAlertServiceOptions options;
  options.AlertsPerSecond = 50;
  Start(options);
  auto client = Connect();
  LogIn(*client);
  client->Send(SetConfig(2, "0000AAAA", "WN=a") + GetAlerts(3));
  const std::string reply = client->AwaitReply(3);
  ASSERT_FALSE(AlertIds(reply).empty()) << reply;
  for (const TElement& window : ElementsAt(reply, "API/DATA/WINDOW")) EXPECT_EQ(window.Attributes.at("ID"), "0000AAAA");
}

// The same seed gives the same alerts.
TEST_F(AlertServiceTest, SeedMakesAlertsRepeatable) {
  auto contents = [](uint32_t seed) {
    TAlertGenerator generator(seed);
    std::string all;
    for (int i = 0; i < 20; ++i) {
      const TSimAlert alert = generator.Make(i, "W", 0);
      all += alert.Symbol + alert.Type + alert.Description + alert.Quality + alert.RelVol + alert.DayRange + ";";
    }
    return all + generator.MakeKey();
  };
  EXPECT_EQ(contents(7), contents(7));
  EXPECT_NE(contents(7), contents(8));
}

// ---- resumption --------------------------------------------------------------------------

// A second login with the first one's current key and "restart_after" gets the alerts
// after that id again; any other key (unknown, another user's, or one replaced by a later
// login) starts afresh with nothing replayed.
TEST_F(AlertServiceTest, ReplayAfterRestartAfterOnlyWithValidKey) {
  enum class EKey { Current, Unknown, OtherUser, Replaced };
  struct TCase {
    const char* Name;
    EKey Key;
    std::string RestartAfter;
    std::vector<std::string> Expected;
    bool Resumed;
  };
  const TCase cases[] = {
      {"current key", EKey::Current, "3", {"4", "5"}, true},
      {"current key, earlier id", EKey::Current, "1", {"2", "3", "4", "5"}, true},
      {"current key, id never given", EKey::Current, "999", {}, true},
      {"unknown key", EKey::Unknown, "3", {}, false},
      {"another user", EKey::OtherUser, "3", {}, false},
      {"replaced key", EKey::Replaced, "3", {}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TAlertServiceOptions options;
    options.HoldMs = 20;
    TAlertService& service = Start(options);
    auto first = Connect();
    const std::string key = AttributeAt(LogIn(*first), "API/RESTART", "KEY").value_or("");
    first->Send(SetConfig(2, "0000AAAA", "WN=a"));
    first->AwaitReply(2);
    service.GenerateAlerts("0000AAAA", 3);
    first->Send(GetAlerts(3));
    EXPECT_EQ(AttributeAt(first->AwaitReply(3), "API/RESTART", "LAST_ID"), "3");
    service.GenerateAlerts("0000AAAA", 2);  // never polled on the first connection
    if (c.Key == EKey::Replaced) {
      auto between = Connect();
      LogIn(*between, "3", key);  // takes the stream over and gets a new key
    }
    first->Disconnect();

    auto second = Connect();
    const std::string user = c.Key == EKey::OtherUser ? "mallory" : "alice";
    second->Send(Login(1, user, "pw", c.RestartAfter, c.Key == EKey::Unknown ? "0123456789ABCDEF" : key));
    const std::string login = second->AwaitReply(1);
    EXPECT_EQ(service.Resumed(*server_.LastConnection()), c.Resumed);
    EXPECT_NE(AttributeAt(login, "API/RESTART", "KEY"), key);
    second->Send(SetConfig(2, "0000AAAA", "WN=a") + GetAlerts(3));
    EXPECT_EQ(AlertIds(second->AwaitReply(3)), c.Expected);
  }
}

// A scripted graceful restart hands out a new key without LAST_ID (the client keeps what
// it received); logging in with that key resumes the stream.
TEST_F(AlertServiceTest, GracefulRestartHandsOutTheKeyToResumeWith) {
  TAlertServiceOptions options;
  options.HoldMs = 20;
  TAlertService& service = Start(options);
  auto first = Connect();
  const std::string oldKey = AttributeAt(LogIn(*first), "API/RESTART", "KEY").value_or("");
  EXPECT_TRUE(service.SendGracefulRestart(*server_.LastConnection()));
  const std::string restart = first->AwaitReply(1, 2);
  EXPECT_EQ(AttributeAt(restart, "API/STATUS", "GRACEFUL_RESTART"), "1");
  EXPECT_FALSE(AttributeAt(restart, "API/RESTART", "LAST_ID"));
  const std::string newKey = AttributeAt(restart, "API/RESTART", "KEY").value_or("");
  EXPECT_NE(newKey, oldKey);
  service.GenerateAlerts("0000AAAA", 1);
  first->Disconnect();

  auto second = Connect();
  LogIn(*second, "0", newKey);
  EXPECT_TRUE(service.Resumed(*server_.LastConnection()));
  second->Send(GetAlerts(2));
  EXPECT_EQ(AlertIds(second->AwaitReply(2)), std::vector<std::string>{"1"});
}

TEST_F(AlertServiceTest, GracefulRestartNeedsAnAcceptedLogin) {
  TAlertService& service = Start();
  auto client = Connect();
  client->Send(Login(1, "", "pw"));
  client->AwaitReply(1);
  EXPECT_FALSE(service.SendGracefulRestart(*server_.LastConnection()));
}

// While logins are troubled, each is answered unreadably (and not accepted: the key stays
// valid) or accepted and told to restart; after the window logins are answered as always.
TEST_F(AlertServiceTest, TroubledLoginsForAWhile) {
  TAlertService& service = Start();
  auto first = Connect();
  std::string key = AttributeAt(LogIn(*first), "API/RESTART", "KEY").value_or("");
  first->Disconnect();
  for (const auto trouble : {TAlertService::ELoginTrouble::Unreadable, TAlertService::ELoginTrouble::AsksForRestart}) {
    const bool unreadable = trouble == TAlertService::ELoginTrouble::Unreadable;
    SCOPED_TRACE(unreadable ? "unreadable" : "asks for restart");
    service.TroubleLoginsFor(trouble, 300);
    auto client = Connect();
    const std::string reply = LogIn(*client, "0", key);
    if (unreadable) {
      EXPECT_EQ(reply, "<LOGIN");
    } else {
      EXPECT_EQ(AttributeAt(reply, "API/STATUS", "GRACEFUL_RESTART"), "1");
      key = AttributeAt(reply, "API/RESTART", "KEY").value_or("");
    }
    client->Disconnect();
    test_support::RunEventLoopFor(350);
    auto later = Connect();
    const std::string normal = LogIn(*later, "0", key);
    EXPECT_FALSE(AttributeAt(normal, "API/STATUS", "GRACEFUL_RESTART"));
    EXPECT_TRUE(service.Resumed(*server_.LastConnection()));
    key = AttributeAt(normal, "API/RESTART", "KEY").value_or("");
    later->Disconnect();
  }
}

// ---- downloads ---------------------------------------------------------------------------

// Files come from the data folder; a missing file, a folder, and every name that leads
// outside the folder are answered with an empty body.
TEST_F(AlertServiceTest, DownloadServesOnlyFilesInsideTheDataFolder) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QString root = temp.path() + "/data";
  ASSERT_TRUE(QDir().mkpath(root + "/Misc"));
  auto write = [](const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  };
  write(root + "/Misc/GeneralInfo.xml", "<INFO><CHART_TIME>60</CHART_TIME></INFO>");
  write(root + "/Misc/Empty.gif", "");
  write(temp.path() + "/outside.txt", "secret");
  ASSERT_TRUE(QFile::link(temp.path() + "/outside.txt", root + "/Misc/link.txt"));

  struct TCase {
    std::string Location, File, Body;
  };
  const TCase cases[] = {
      {"/Misc/", "GeneralInfo.xml", "<INFO><CHART_TIME>60</CHART_TIME></INFO>"},
      {"Misc", "GeneralInfo.xml", "<INFO><CHART_TIME>60</CHART_TIME></INFO>"},
      {"/Misc/", "Missing.xml", ""},
      {"/Misc/", "Empty.gif", ""},
      {"/", "Misc", ""},
      {"/../", "outside.txt", ""},
      {"/Misc/../../", "outside.txt", ""},
      {"/Misc/", "link.txt", ""},
      {temp.path().toStdString() + "/", "outside.txt", ""},
      {"/Misc/", std::string("GeneralInfo.xml\0.gif", 20), ""},
  };
  TAlertServiceOptions options;
  options.DataFolder = root.toStdString();
  Start(options);
  auto client = Connect();
  int32_t id = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Location + c.File);
    client->Send(Request(++id, {{"command", "download"}, {"location", c.Location}, {"file", c.File}}));
    ASSERT_TRUE(test_support::WaitUntil([&] { return !client->Replies(id).empty(); }));
    EXPECT_EQ(client->Replies(id).front(), c.Body);
  }
}

// The shipped data folder holds a general-information document the client can read.
TEST_F(AlertServiceTest, DefaultDataFolderServesGeneralInfo) {
  Start();
  auto client = Connect();
  client->Send(Request(1, {{"command", "download"}, {"location", "/Misc/"}, {"file", "GeneralInfo.xml"}}));
  const std::string body = client->AwaitReply(1);
  ASSERT_FALSE(body.empty());
  const std::vector<TElement> top = ElementsAt(body, "GENERAL_INFO");
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(ElementsAt(body, "GENERAL_INFO/CHART_TIME").at(0).Text, "3600");
  EXPECT_FALSE(ElementsAt(body, "GENERAL_INFO/FORMATTING/LIST_1/UPT").empty());
  EXPECT_FALSE(AttributeAt(body, "GENERAL_INFO/QUALITY/UPT", "FORMAT").value_or("").empty());
}

// ---- passwords ---------------------------------------------------------------------------

// Nothing the server keeps as text (its log, handler errors, request dumps) nor any reply
// holds the password of an accepted or a refused login.
TEST_F(AlertServiceTest, NeverKeepsAPasswordAsText) {
  const std::string password = "Pa55-unique-secret";
  for (const bool accepted : {true, false}) {
    TAlertServiceOptions options;
    options.Password = accepted ? password : std::string("other");
    TAlertService& service = Start(options);
    auto client = Connect();
    client->Send(Login(1, "alice", password) + SetConfig(2, "0000AAAA", "WN=a") +
                 Request(3, {{"command", "no_such_command"}, {"password", password}}));
    client->AwaitReply(2);
    std::vector<std::string> texts = service.Log();
    texts.insert(texts.end(), server_.HandlerErrors().begin(), server_.HandlerErrors().end());
    texts.insert(texts.end(), server_.UnknownCommands().begin(), server_.UnknownCommands().end());
    for (const TSimRequest& request : server_.LastConnection()->Requests()) texts.push_back(RequestToString(request));
    texts.push_back(client->AwaitReply(1));
    ASSERT_GT(texts.size(), 4u);
    for (const std::string& text : texts) EXPECT_EQ(text.find(password), std::string::npos) << text;
  }
}

}  // namespace
