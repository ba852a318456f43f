#include "FakeResolver.h"

#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

namespace {

struct TFakeHost {
  std::vector<std::string> Addresses;
  int DelayMs = 0;
  int Lookups = 0;
};

std::mutex gMutex;
std::map<std::string, TFakeHost>& Hosts() {
  static std::map<std::string, TFakeHost> hosts;
  return hosts;
}

// Names are looked up in lower case (Qt writes them so), whatever case the test gave.
std::string Lower(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

using TGetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

TGetAddrInfo SystemResolver() {
  static const auto real = reinterpret_cast<TGetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return real;
}

// The system's answers for each numeric address, joined into one list, so that the C
// library's freeaddrinfo releases it as one of its own.
int Answer(const std::vector<std::string>& addresses, const char* service, const addrinfo* hints,
           addrinfo** result) {
  addrinfo numeric{};
  if (hints) numeric = *hints;
  numeric.ai_flags = (numeric.ai_flags | AI_NUMERICHOST) & ~(AI_ADDRCONFIG | AI_CANONNAME);
  addrinfo* head = nullptr;
  addrinfo** tail = &head;
  for (const std::string& address : addresses) {
    addrinfo* part = nullptr;
    if (SystemResolver()(address.c_str(), service, &numeric, &part) != 0) continue;
    *tail = part;
    while (*tail) tail = &(*tail)->ai_next;
  }
  *result = head;
  return head ? 0 : EAI_NONAME;
}

}  // namespace

// Visible, so that the program exports it and Qt's lookups bind to it.
extern "C" __attribute__((visibility("default"))) int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
  if (node && EndsWith(Lower(node), ".invalid")) return EAI_NONAME;
  if (!node || !EndsWith(Lower(node), ".test")) return SystemResolver()(node, service, hints, result);
  std::vector<std::string> addresses;
  int delayMs = 0;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    TFakeHost& host = Hosts()[Lower(node)];
    ++host.Lookups;
    addresses = host.Addresses;
    delayMs = host.DelayMs;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  return Answer(addresses, service, hints, result);
}

namespace test_support {

void SetFakeHost(const std::string& name, std::vector<std::string> addresses, int delayMs) {
  std::lock_guard<std::mutex> lock(gMutex);
  TFakeHost& host = Hosts()[Lower(name)];
  host.Addresses = std::move(addresses);
  host.DelayMs = delayMs;
}

int FakeLookups(const std::string& name) {
  std::lock_guard<std::mutex> lock(gMutex);
  const auto it = Hosts().find(Lower(name));
  return it == Hosts().end() ? 0 : it->second.Lookups;
}

void LinkFakeResolver() {}

}  // namespace test_support
