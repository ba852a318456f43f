/*
 * Keeps count of alerts from the moment they are made to their arrival in a host window's
 * callback. An alert's id travels in its description as a tag, and the id read back finds the
 * entry that Generated made. Window ids are turned to upper case on entry, so the two server-side
 * calls match whatever case they use. Deliveries are judged as they arrive, by the name registered
 * at that time, while open or released is judged when the figures are asked for.
 */
#include "AlertLedger.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

namespace {

constexpr char kTagMark[] = " #";

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

std::string TAlertLedger::Tag(int64_t id) { return kTagMark + std::to_string(id); }

std::optional<int64_t> TAlertLedger::ReadTag(const char* description) {
  if (!description) return std::nullopt;
  const std::string text = description;
  // The last mark counts, so one in the description's own text does no harm: "lot #7 #42" gives
  // 42.
  const size_t mark = text.rfind(kTagMark);
  if (mark == std::string::npos) return std::nullopt;
  const char* first = text.data() + mark + std::strlen(kTagMark);
  const char* last = text.data() + text.size();
  int64_t id = 0;
  const auto [stop, error] = std::from_chars(first, last, id);
  // A mark with no digits, a number too large for 64 bits, zero and negative numbers all count as
  // no tag.
  if (first == last || error != std::errc() || id <= 0) return std::nullopt;
  return id;
}

void TAlertLedger::Generated(int64_t id, const std::string& windowId) {
  // Repeating an id replaces its window but keeps its delivery count.
  alerts_[id].WindowId = Upper(windowId);
}

void TAlertLedger::Registered(const std::string& windowId, const std::string& name) {
  if (!name.empty()) names_[Upper(windowId)] = name;
}

void TAlertLedger::Delivered(std::optional<int64_t> id, const std::string& name) {
  ++deliveries_;
  const auto found = id ? alerts_.find(*id) : alerts_.end();
  if (found == alerts_.end()) {
    ++strays_;
    return;
  }
  ++found->second.Deliveries;
  // A misrouted alert still counts as delivered, so it is not reported as lost too.
  if (NameOf(found->second.WindowId) != name) ++misrouted_;
}

std::string TAlertLedger::NameOf(const std::string& windowId) const {
  const auto found = names_.find(windowId);
  return found == names_.end() ? std::string() : found->second;
}

// A window id that was never registered has no name and counts as not open.
bool TAlertLedger::StayedOpen(const std::string& windowId) const {
  const std::string name = NameOf(windowId);
  return !name.empty() && !released_.count(name);
}

int64_t TAlertLedger::Missing(const std::set<int64_t>& unreadable) const {
  int64_t missing = 0;
  for (const auto& [id, entry] : alerts_)
    if (entry.Deliveries == 0 && !unreadable.count(id) && StayedOpen(entry.WindowId)) ++missing;
  return missing;
}

TLedgerFigures TAlertLedger::Figures(const std::set<int64_t>& unreadable) const {
  TLedgerFigures figures;
  figures.Misrouted = misrouted_;
  figures.Strays = strays_;
  for (const auto& [id, entry] : alerts_) {
    // Counted before the released check, so repeats for released windows are included; three
    // deliveries add 2.
    if (entry.Deliveries > 1) figures.Duplicated += entry.Deliveries - 1;
    if (!StayedOpen(entry.WindowId)) {
      ++figures.OfReleased;
      continue;
    }
    ++figures.Generated;
    if (entry.Deliveries > 0)
      ++figures.Delivered;
    else if (unreadable.count(id))
      ++figures.Unreadable;
    else
      ++figures.Lost;
  }
  return figures;
}
