#pragma once
// The books of a resilience run: every alert the server made (by id, with its window id),
// the name each window id registered under, the host windows by name (open or released),
// and every alert that reached the host's each-alert callback. From them: how many alerts
// of windows that stayed open arrived once, never, or more than once.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

struct TLedgerFigures {
  int64_t Generated = 0;     // alerts made for windows that stayed open
  int64_t Delivered = 0;     // of those, the ones that reached the callback
  int64_t Unreadable = 0;    // of those, never delivered because a fault spoilt their reply
  int64_t Lost = 0;          // of those, never delivered for no such reason
  int64_t Duplicated = 0;    // extra deliveries of any alert
  int64_t Misrouted = 0;     // deliveries to a window other than the alert's own
  int64_t Strays = 0;        // deliveries of alerts the server never made for a client window
  int64_t OfReleased = 0;    // alerts made for windows that the host released
};

class TAlertLedger {
public:
  // The text a run appends to an alert's description, and the id read back from it (what
  // follows its digits does not count).
  static std::string Tag(int64_t id);
  static std::optional<int64_t> ReadTag(const char* description);

  // Server side.
  void Generated(int64_t id, const std::string& windowId);
  // A registration: the window id carries the host window called `name` from now on.
  void Registered(const std::string& windowId, const std::string& name);

  // Host side.
  void WindowOpened(const std::string& name) { released_.erase(name); }
  void WindowReleased(const std::string& name) { released_.insert(name); }
  // An alert in the callback of the host window `name`; `id` is null when the description
  // carries no tag.
  void Delivered(std::optional<int64_t> id, const std::string& name);

  int64_t DeliveredCount() const { return deliveries_; }
  // Alerts of windows still open that have not arrived and are not in `unreadable`.
  int64_t Missing(const std::set<int64_t>& unreadable) const;
  TLedgerFigures Figures(const std::set<int64_t>& unreadable) const;

private:
  struct TAlertEntry {
    std::string WindowId;
    int Deliveries = 0;
  };
  std::string NameOf(const std::string& windowId) const;
  bool StayedOpen(const std::string& windowId) const;

  std::map<int64_t, TAlertEntry> alerts_;
  std::map<std::string, std::string> names_;  // window id (upper case) -> host window name
  std::set<std::string> released_;
  int64_t deliveries_ = 0;
  int64_t misrouted_ = 0;
  int64_t strays_ = 0;
};
