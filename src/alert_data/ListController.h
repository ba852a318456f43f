#pragma once
// The controller of one symbol list (see SymbolLists.h for how the lists are kept).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "alert_data/ListDelta.h"
#include "alert_data/SymbolSet.h"

class TListController {
public:
  explicit TListController(int32_t id);
  // Cancels the outstanding request.
  ~TListController();
  TListController(const TListController&) = delete;
  TListController& operator=(const TListController&) = delete;

  const int32_t Id;
  std::string Name;  // sent with every update; written by the export layer

  // Each edit goes into the pending delta and is sent when nothing else blocks it.
  // Symbols come trimmed and upper-cased from the export layer.
  void AddSymbol(const std::string& symbol);
  void RemoveSymbol(const std::string& symbol);
  void SetSymbols(const std::vector<std::string>& symbols);
  void DeleteList();

  // One tick of the list timer: counts a failed update's wait down, then sends if ready.
  void OnTimer();
  // Drops both deltas and cancels the outstanding request; Countdown, Name and Symbols
  // keep their values.
  void CancelUpdates();

  const TListDelta* Pending() const { return pending_.get(); }
  const TListDelta* InFlight() const { return inFlight_.get(); }
  int32_t RequestId() const { return requestId_; }
  int32_t Countdown() const { return countdown_; }
  // The symbols the server reported after a request that asked for them.
  const TSymbolSet& Symbols() const { return symbols_; }
  bool SymbolsValid() const { return symbolsValid_; }

private:
  friend struct TListControllerTestAccess;

  TListDelta& EnsurePending();
  // Drops edits made under an earlier login.
  void ForgetEarlierLogin();
  void SendIfReady();
  void SendUpdate();
  void OnRequestFinished(bool success, const std::string& body);
  void ReadSymbols(const std::string& body);

  std::unique_ptr<TListDelta> pending_;
  std::unique_ptr<TListDelta> inFlight_;
  int32_t requestId_ = 0;
  int32_t countdown_ = 0;
  int64_t resetCount_ = 0;  // the login the deltas belong to
  TSymbolSet symbols_;
  bool symbolsValid_ = false;
};
