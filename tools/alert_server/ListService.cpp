/*
 * Keeps symbol lists per user in memory and answers the three list commands. A login seen by
 * NoteRequest ties a connection to a user name in users_, and the handlers use that name to find
 * the user's entry in lists_. Lists therefore outlive the connection and are shared by connections
 * logged in under the same name. An update must follow a login on its own connection, or it is
 * refused.
 */
#include "ListService.h"

#include <charconv>
#include <optional>

#include "AlertReplies.h"

namespace {

constexpr const char* kCommands[] = {"update_list", "delete_all_lists", "get_list_of_lists"};
const std::string kDone = "<API><STATUS RESULT=\"OK\"/></API>";
const std::string kNoLogin = "<API><STATUS RESULT=\"NOT LOGGED IN\"/></API>";
const std::string kBadId = "<API><STATUS RESULT=\"BAD ID\"/></API>";

// Takes the whole text as a positive decimal number: "12" gives 12, while "12x", " 12", "0", "-3"
// and values beyond int32_t give nothing.
std::optional<int32_t> ReadListId(const std::string& text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value <= 0) return std::nullopt;
  return value;
}

std::string Upper(std::string text) {
  // Changes ASCII letters only, so the bytes of other UTF-8 characters stay intact whatever the
  // locale.
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The symbols of a field: each one ends at a line feed; empty ones are skipped.
std::vector<std::string> Symbols(const std::string& field) {
  std::vector<std::string> symbols;
  size_t start = 0;
  while (start < field.size()) {
    size_t end = field.find('\n', start);
    // The last symbol may lack its line feed: "ibm\n\nmsft" yields IBM and MSFT.
    if (end == std::string::npos) end = field.size();
    if (end > start) symbols.push_back(Upper(field.substr(start, end - start)));
    start = end + 1;
  }
  return symbols;
}

// A null list gives an empty SYMBOLS element, the answer after a deletion.
std::string SymbolsReply(const TSimSymbolList* list) {
  std::string body = "<API><SYMBOLS>";
  if (list)
    for (const std::string& symbol : list->Symbols) body += sim_replies::EmptyElement("SYMBOL", {{"NAME", symbol}});
  return body + "</SYMBOLS></API>";
}

}  // namespace

TListService::TListService(TSimServer& server) : server_(&server) {
  // The handlers capture this object, so they must not stay on the server after it is gone; the
  // destructor replaces them with empty ones.
  server.SetHandler("update_list", [this](TSimConnection& c, const TSimRequest& r) { OnUpdateList(c, r); });
  server.SetHandler("delete_all_lists", [this](TSimConnection& c, const TSimRequest& r) { OnDeleteAllLists(c, r); });
  server.SetHandler("get_list_of_lists", [this](TSimConnection& c, const TSimRequest& r) { OnGetListOfLists(c, r); });
  connect(&server, &TSimServer::RequestArrived, this,
          [this](TSimConnection* connection, const TSimRequest& request) { NoteRequest(connection, request); });
  connect(&server, &TSimServer::ConnectionAccepted, this, [this](TSimConnection* connection) {
    // The pointer serves only as a key here, since the connection is already being destroyed.
    // Without the erase, a new connection at the same address would inherit the old user.
    connect(connection, &QObject::destroyed, this, [this, connection] { users_.erase(connection); });
  });
}

TListService::~TListService() {
  // The pointer is null when the server was destroyed first; then there is nothing to unhook.
  if (!server_) return;
  for (const char* command : kCommands) server_->SetHandler(command, {});
}

TSimUserLists TListService::ListsOf(const std::string& user) const {
  const auto it = lists_.find(user);
  return it == lists_.end() ? TSimUserLists() : it->second;
}

void TListService::SetLists(const std::string& user, TSimUserLists lists) { lists_[user] = std::move(lists); }

std::string TListService::UserOf(const TSimConnection& connection) const {
  const auto it = users_.find(&connection);
  return it == users_.end() ? std::string() : it->second;
}

// Runs after every request's handler, so a login is noted before the next request arrives.
void TListService::NoteRequest(TSimConnection* connection, const TSimRequest& request) {
  if (connection && request.Command() == "login") users_[connection] = request.Value("username");
}

void TListService::OnUpdateList(TSimConnection& connection, const TSimRequest& request) {
  const std::string user = UserOf(connection);
  const std::optional<int32_t> id = ReadListId(request.Value("id"));
  // The login is judged before the id, so a request failing both gets NOT LOGGED IN.
  if (user.empty() || !id) {
    connection.Reply(request.Id, user.empty() ? kNoLogin : kBadId);
    return;
  }
  TSimUserLists& lists = lists_[user];
  // Deletion returns before the lookup below, which would create the list again; deleting an
  // unknown id also succeeds.
  if (request.Value("delete_list") == "1") {
    lists.erase(*id);
    connection.Reply(request.Id, request.Value("request_list") == "1" ? SymbolsReply(nullptr) : kDone);
    return;
  }
  TSimSymbolList& list = lists[*id];
  list.Name = request.Value("name");
  if (request.Value("delete_all") == "1") list.Symbols.clear();
  for (const std::string& symbol : Symbols(request.Value("add"))) list.Symbols.insert(symbol);
  // Deletions run after additions, so a symbol named in both fields ends up absent.
  for (const std::string& symbol : Symbols(request.Value("delete"))) list.Symbols.erase(symbol);
  connection.Reply(request.Id, request.Value("request_list") == "1" ? SymbolsReply(&list) : kDone);
}

void TListService::OnDeleteAllLists(TSimConnection& connection, const TSimRequest& request) {
  const std::string user = UserOf(connection);
  if (!user.empty()) lists_.erase(user);
  connection.Reply(request.Id, user.empty() ? kNoLogin : kDone);
}

void TListService::OnGetListOfLists(TSimConnection& connection, const TSimRequest& request) {
  std::string body = "<API><LISTS>";
  // Without a login the user is empty, a name no request can store lists under.
  for (const auto& [id, list] : ListsOf(UserOf(connection)))
    body += sim_replies::EmptyElement("LIST", {{"ID", std::to_string(id)}, {"NAME", list.Name}});
  connection.Reply(request.Id, body + "</LISTS></API>");
}

std::unique_ptr<TListService> InstallListService(TSimServer& server) {
  return std::make_unique<TListService>(server);
}
