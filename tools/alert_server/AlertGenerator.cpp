/*
 * Turns a seeded random sequence into alert contents and keys, and keeps a client's alerts for
 * replay. Alerts and keys draw from the same sequence, so a repeatable run needs the same calls in
 * the same order. TakeDue tells how many alerts an interval yields, and After relies on Add having
 * received rising ids.
 */
#include "AlertGenerator.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr const char* kSymbols[] = {"AXLE", "BRIM", "CODA", "DUNE", "EMBR", "FJRD",
                                    "GLYF", "HUSK", "IRIS", "JOLT", "KELP", "LUMA"};

struct TAlertKind {
  const char* Type;
  const char* Text;  // the description before its price
};
constexpr TAlertKind kKinds[] = {
    {"UPT", "Up trend"},        {"DNT", "Down trend"},      {"HIB", "New high break"},
    {"LOB", "New low break"},   {"VSP", "Volume spike"},    {"GAP", "Gap & go"},
};

}  // namespace

std::string FormatHundredths(int64_t hundredths) {
  const bool negative = hundredths < 0;
  // Negating as unsigned keeps the lowest int64_t from overflowing. For -5 the magnitude is 5,
  // giving "-0.05".
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(hundredths)
                                      : static_cast<uint64_t>(hundredths);
  const uint64_t fraction = magnitude % 100;
  return (negative ? "-" : "") + std::to_string(magnitude / 100) + (fraction < 10 ? ".0" : ".") +
         std::to_string(fraction);
}

TSimAlert TAlertGenerator::Make(int64_t id, const std::string& windowId, int64_t unixTime) {
  // Each draw has its own statement, which fixes their order; moving one changes the alerts a seed
  // gives.
  const TAlertKind& kind = kKinds[Next(std::size(kKinds))];
  const int64_t priceCents = 100 + Next(50000);
  TSimAlert alert;
  alert.Id = id;
  alert.WindowId = windowId;
  alert.Symbol = kSymbols[Next(std::size(kSymbols))];
  alert.Type = kind.Type;
  alert.Time = unixTime;
  alert.Description = std::string(kind.Text) + " at " + FormatHundredths(priceCents);
  alert.Quality = FormatHundredths(Next(1000000));
  alert.RelVol = FormatHundredths(Next(2000));
  alert.Num = static_cast<int32_t>(1 + Next(20));
  alert.DayRange = FormatHundredths(Next(101));  // 0 (day low) to 1 (day high)
  return alert;
}

std::string TAlertGenerator::MakeKey() {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string key;
  for (int i = 0; i < 16; ++i) key += kDigits[Next(16)];
  return key;
}

int TAlertGenerator::TakeDue(double& credit, double perSecond, double seconds) {
  if (!(perSecond > 0) || !(seconds > 0)) return 0;
  // From a credit of 0, 2.5 per second over one second makes 2 due and leaves 0.5; the next second
  // makes 3 due and leaves 0.
  credit += perSecond * seconds;
  const double due = std::floor(credit);
  credit -= due;
  // The full due has already left credit, so anything beyond the million is dropped, not carried
  // over.
  return due > 1e6 ? 1000000 : static_cast<int>(due);
}

void TAlertStream::Add(TSimAlert alert) {
  alerts_.push_back(std::move(alert));
  if (alerts_.size() > kMaxKept) alerts_.pop_front();
}

std::vector<TSimAlert> TAlertStream::After(int64_t afterId, size_t max) const {
  // With ids 3, 5, 9 and afterId 5 this starts at 9; an afterId below everything kept starts at
  // the oldest.
  auto first = std::upper_bound(alerts_.begin(), alerts_.end(), afterId,
                                [](int64_t id, const TSimAlert& alert) { return id < alert.Id; });
  std::vector<TSimAlert> out;
  for (; first != alerts_.end() && out.size() < max; ++first) out.push_back(*first);
  return out;
}
