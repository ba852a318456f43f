#pragma once
// The host's connection settings as one value: the alert server's address, the SOCKS
// proxy, the HTTP proxy and the HTTP tunnel. Ports are numbers; they become text only
// where a request or a report needs text.
#include <cstdint>
#include <string>

struct TSocksSettings {
  int32_t Level = 0;  // 4 or 5 select SOCKS; anything else: none
  std::string Server;
  int32_t Port = 0;
  std::string Usercode;  // SOCKS 4 user id; SOCKS 5 user name
  std::string Password;

  bool LevelSelected() const { return Level == 4 || Level == 5; }
  bool operator==(const TSocksSettings&) const = default;
};

struct THttpProxySettings {
  std::string Host;  // empty: no HTTP proxy
  int32_t Port = 0;
  std::string Username;  // Proxy-Authorization Basic is sent when set
  std::string Password;

  bool operator==(const THttpProxySettings&) const = default;
};

struct TConnectionSettings {
  std::string ServerAddress;  // host, optionally ":" and port
  TSocksSettings Socks;
  THttpProxySettings HttpProxy;
  int32_t UseHttpTunnel = 0;
  std::string HttpTunnelUrl;

  bool operator==(const TConnectionSettings&) const = default;
};
