// Bytes as a SOCKS proxy's replies into the negotiation state machine. The first byte
// picks the kind of request and the size of the pieces the replies arrive in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/SocksClient.h"

namespace {

TSocksRequest RequestFor(uint8_t selector) {
  TSocksRequest request;
  request.Port = 8888;
  switch (selector % 4) {
    case 0:
      request.Level = 4;
      request.Address = std::string("\x7f\x00\x00\x01", 4);
      request.Usercode = "trader";
      break;
    case 1: request.Name = "alerts.example"; break;
    case 2: request.Address = std::string("\xc0\x00\x02\x07", 4); break;
    default:
      request.Name = "alerts.example";
      request.Usercode = "trader";
      request.Password = "secret";
      request.Authentication = true;
      break;
  }
  return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TSocksClient client(RequestFor(data[0]));
  client.Start();
  const size_t piece = 1 + (data[0] >> 2);
  std::string_view replies(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string toSend;
  size_t fed = 0;
  while (!replies.empty()) {
    const std::string_view chunk = replies.substr(0, piece);
    replies.remove_prefix(chunk.size());
    fed += chunk.size();
    client.Received(chunk, toSend);
  }
  client.ConnectionClosed();
  const std::string leftover = client.TakeLeftover();
  const TSocksClient::TStatus status = client.Status();
  // A finished negotiation never keeps more than it was given, and a failure keeps nothing.
  if (leftover.size() > fed) std::abort();
  if (status == TSocksClient::TStatus::stFailed && (client.ErrorCode() == 0 || !leftover.empty())) std::abort();
  if (status == TSocksClient::TStatus::stNeedMore) std::abort();  // the close ends every negotiation
  if (client.ErrorText().find("secret") != std::string::npos) std::abort();
  return 0;
}
