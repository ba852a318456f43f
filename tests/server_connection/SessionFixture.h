#pragma once
// A session on a fake transport, with recorders for replies and events.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SessionTestSupport.h"
#include "TestSupport.h"
#include "server_connection/MiscDebugWindows.h"
#include "server_connection/TalkWithServer.h"

struct Reply {
  bool success;
  std::string body;
  std::string command;  // the value of the request's "command" pair
  bool operator==(const Reply&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Reply& r) {
  return out << (r.success ? "ok " : "failed ") << r.command << " [" << r.body << "]";
}

inline std::string CommandOf(const TMessageToServer& msg) {
  for (const auto& item : msg)
    if (item.Name == "command") return item.Value;
  return std::string();
}

class SessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    FreeSharedDebugWindow();
    NewSession();
  }
  void TearDown() override {
    session.reset();
    FreeSharedDebugWindow();
  }

  void NewSession() {
    session.reset();
    log = std::make_shared<session_test::TransportLog>();
    session = std::make_unique<TTalkWithServer>();
    session_test::UseFakeTransport(*session, log);
    session->OnDisconnected = [this] { events.push_back("disconnected"); };
    session->OnAnyResponse = [this](bool ok, const std::string& body, const TMessageToServer& msg) {
      events.push_back(std::string(ok ? "any ok " : "any failed ") + CommandOf(msg) + " [" + body + "]");
    };
    replies.clear();
    events.clear();
    server = std::make_unique<session_test::ServerStream>();
  }

  void ConnectUp() {
    session->Connect();
    transport().BecomeConnected();
  }

  session_test::FakeTransport& transport() { return *log->live; }

  // A callback that records into `replies` (and, for tests of order, into `events`).
  TServerResponseCallback Recorder() {
    return [this](bool ok, const std::string& body, const TMessageToServer& msg) {
      replies.push_back({ok, body, CommandOf(msg)});
      events.push_back(std::string(ok ? "reply ok " : "reply failed ") + CommandOf(msg));
    };
  }

  int32_t Send(const std::string& command, bool persistent = false) {
    return session->SendMessage(MakeMessageToServer({"command", command}), persistent, Recorder());
  }

  // The server sends `plain` (frames) as one sync-flushed piece of its stream.
  void ServerSends(const std::string& plain) { transport().Receive(server->Piece(plain)); }

  // What the session has sent after the preamble, inflated.
  std::string SentPlain() const {
    const std::string sent = log->Sent();
    return session_test::InflateAll(sent.substr(session_test::kPreambleSize));
  }

  std::unique_ptr<TTalkWithServer> session;
  std::shared_ptr<session_test::TransportLog> log;
  std::unique_ptr<session_test::ServerStream> server;
  std::vector<Reply> replies;
  std::vector<std::string> events;
};
