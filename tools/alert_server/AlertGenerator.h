#pragma once
// Alerts of the simulated alert service: their content, made from a seeded random
// generator so that a run is repeatable, the rate at which each registered window gets
// them, and the stream that keeps one client's alerts by id for replay after a reconnect.
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

struct TSimAlert {
  int64_t Id = 0;  // unique across the server, rising in the order of generation
  std::string WindowId;
  std::string Symbol;
  std::string Type;
  int64_t Time = 0;  // Unix seconds
  std::string Description;
  std::string Quality;   // decimal text with "." as the point
  std::string RelVol;    // decimal text with "." as the point
  int32_t Num = 0;
  std::string DayRange;  // decimal text, 0 to 100
};

class TAlertGenerator {
public:
  explicit TAlertGenerator(uint32_t seed) : random_(seed) {}

  // An alert for `windowId` with the next values of the random sequence.
  TSimAlert Make(int64_t id, const std::string& windowId, int64_t unixTime);

  // A random text of 16 upper-case hexadecimal digits (restart keys).
  std::string MakeKey();

  // Adds `seconds` of generation at `perSecond` alerts to `credit` and takes the whole
  // alerts that are due off it; returns their number. A rate of 0 or less gives none.
  static int TakeDue(double& credit, double perSecond, double seconds);

private:
  uint32_t Next(uint32_t bound) { return static_cast<uint32_t>(random_() % bound); }

  std::mt19937 random_;
};

// "12.34" for 1234: two decimals, "." as the point, whatever the locale.
std::string FormatHundredths(int64_t hundredths);

// The alerts of one client, kept by id across its connections: a login with the stream's
// current key resumes it. The oldest alerts are dropped beyond kMaxKept.
class TAlertStream {
public:
  static constexpr size_t kMaxKept = 100000;

  TAlertStream(std::string user, std::string key) : user_(std::move(user)), key_(std::move(key)) {}

  const std::string& User() const { return user_; }
  const std::string& Key() const { return key_; }
  // A new login on the stream: the key it hands out from now on, the sequence counted up.
  void Renew(std::string key) { key_ = std::move(key); ++sequence_; }
  int Sequence() const { return sequence_; }

  void Add(TSimAlert alert);
  // Up to `max` alerts with an id above `afterId`, oldest first.
  std::vector<TSimAlert> After(int64_t afterId, size_t max) const;
  bool HasAfter(int64_t afterId) const { return !alerts_.empty() && alerts_.back().Id > afterId; }
  // The id of the newest alert, 0 while there is none.
  int64_t LastId() const { return alerts_.empty() ? 0 : alerts_.back().Id; }

private:
  std::string user_;
  std::string key_;
  int sequence_ = 1;
  std::deque<TSimAlert> alerts_;
};
