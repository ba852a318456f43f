#pragma once
// The single "delete_all_lists" request (see SymbolLists.h for how the lists are kept).
#include <cstdint>
#include <string>

class TDeleteAllLists {
public:
  // The single object; null before StartSymbolLists and after StopSymbolLists.
  static TDeleteAllLists* GetInstance();
  // Module start-up makes the single object, shut-down frees it.
  static void MakeInstance();
  static void FreeInstance();

  TDeleteAllLists() = default;
  // Cancels the outstanding request.
  ~TDeleteAllLists();
  TDeleteAllLists(const TDeleteAllLists&) = delete;
  TDeleteAllLists& operator=(const TDeleteAllLists&) = delete;

  // Drops every list's edits, then sends "delete_all_lists" (once more after the
  // outstanding one when one is outstanding). Without a user name nothing is sent and
  // nothing stays due.
  void DeleteAllLists();
  // Each tick: sends a due request when none is outstanding.
  void RetryIfNeeded();
  // Outstanding, or due again under the current login.
  bool Busy() const;
  bool Outstanding() const { return outstanding_; }
  bool Again() const { return again_; }
  int32_t RequestId() const { return requestId_; }

private:
  void Send();
  void OnRequestFinished(bool success, const std::string& body);
  // A delete-all due again for an earlier login is not sent under the current one.
  void ForgetEarlierLogin();

  bool outstanding_ = false;
  bool again_ = false;
  int32_t requestId_ = 0;
  int64_t resetCount_ = 0;  // the login the request belongs to
};
