#pragma once
#include <cstdint>
#include <functional>
#include <string>

struct TIconInfo;

// One of the icon dispatcher's reusable slots for a download in flight.
class TRequestHolder {
public:
  ~TRequestHolder() { Cancel(); }

  // Sends the download of `icon`; a failure at once completes inside this call.
  void Start(TIconInfo* icon);
  // Forgets the download in flight without completing it.
  void Cancel();

  int32_t RequestId = 0;
  TIconInfo* Icon = nullptr;
  std::function<void(TRequestHolder*, TIconInfo*, bool, const std::string&)> OnCompleted;

private:
  void Reply(uint64_t generation, bool success, const std::string& body);

  uint64_t generation_ = 0;  // tells a reply of the current download from a forgotten one
};
