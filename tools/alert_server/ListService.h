#pragma once
// The symbol-list service of the simulated server: the handlers of "update_list",
// "delete_all_lists" and "get_list_of_lists", installed on a TSimServer in one call:
//
//   TSimServer server;
//   server.Listen();
//   auto alerts = InstallAlertService(server);
//   auto lists = InstallListService(server);
//
// Lists are kept in memory per user: the user of a connection is the "username" of the
// latest "login" that arrived on it, whoever answered that login. Every request is
// answered with one XML document under the top element "API"; a request from a connection
// without a login changes nothing.
//
// "update_list" applies, in this order: "delete_list" = "1" (the list goes), "delete_all"
// = "1" (the list is emptied), "add" and "delete" (symbols each followed by a line feed;
// letter case ignored, kept upper-cased); a list that does not exist yet is made, except
// by "delete_list"; "name" replaces the name. With "request_list" = "1" the reply holds
// SYMBOLS with one SYMBOL NAME="..." per symbol, sorted. "get_list_of_lists" answers LISTS
// with one LIST ID="..." NAME="..." per list, by id.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include <QObject>
#include <QPointer>

#include "SimServer.h"

struct TSimSymbolList {
  std::string Name;
  std::set<std::string> Symbols;  // upper-cased
};
// A user's lists by id.
using TSimUserLists = std::map<int32_t, TSimSymbolList>;

class TListService : public QObject {
  Q_OBJECT
public:
  // Installs the handlers on `server`; the destructor removes them again.
  explicit TListService(TSimServer& server);
  ~TListService() override;

  // The lists of `user`; empty when the user has none.
  TSimUserLists ListsOf(const std::string& user) const;
  // Replaces the lists of `user` (tests prepare the server's side).
  void SetLists(const std::string& user, TSimUserLists lists);
  // The user of `connection`'s latest login; empty without one.
  std::string UserOf(const TSimConnection& connection) const;

private:
  void NoteRequest(TSimConnection* connection, const TSimRequest& request);
  void OnUpdateList(TSimConnection& connection, const TSimRequest& request);
  void OnDeleteAllLists(TSimConnection& connection, const TSimRequest& request);
  void OnGetListOfLists(TSimConnection& connection, const TSimRequest& request);

  QPointer<TSimServer> server_;
  std::map<const TSimConnection*, std::string> users_;
  std::map<std::string, TSimUserLists> lists_;
};

// Installs the symbol-list service on `server` (see TListService).
std::unique_ptr<TListService> InstallListService(TSimServer& server);
