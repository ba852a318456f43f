// Bytes as one HTTP request to the simulated server's tunnel port: its request head parser
// (the first byte picks the size of the pieces), then the body behind the head as an
// upload form. A decoded upload re-encodes to a text of the same length that decodes to the
// same bytes (the decoder lets unused low bits of a last group pass).
#include <cstddef>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>

#include "SimTunnelCodec.h"

namespace {

// The encoding of the library's uploads, written here once more to check the decoder.
std::string Encode(const std::string& bytes) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = 0;
    const size_t count = bytes.size() - i < 3 ? bytes.size() - i : 3;
    for (size_t k = 0; k < 3; ++k) group = group << 8 | (k < count ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (size_t c = 0; c <= count; ++c) out += kAlphabet[(group >> (18 - 6 * c)) & 0x3F];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  sim_tunnel::TRequestHeadParser parser;
  size_t at = 0;
  auto status = sim_tunnel::TRequestHeadParser::EStatus::NeedMore;
  while (at < bytes.size() && status == sim_tunnel::TRequestHeadParser::EStatus::NeedMore) {
    size_t consumed = 0;
    const std::string_view piece = bytes.substr(at, step);
    status = parser.Feed(piece, consumed);
    if (consumed > piece.size()) std::abort();
    at += consumed;
    if (status == sim_tunnel::TRequestHeadParser::EStatus::NeedMore && consumed != piece.size()) std::abort();
  }
  if (at > sim_tunnel::kMaxRequestHead + step) std::abort();
  const std::string_view body = status == sim_tunnel::TRequestHeadParser::EStatus::Done ? bytes.substr(at) : bytes;
  sim_tunnel::TUpload upload;
  std::string error;
  if (!sim_tunnel::DecodeUpload(body, upload, error)) return 0;
  if (upload.Sequence < 0 || upload.Sequence > INT32_MAX) std::abort();
  const size_t text = body.find("&body=") + 6;
  const std::string again = Encode(upload.Bytes);
  std::string decodedAgain;
  if (again.size() != body.size() - text || !sim_tunnel::P64Decode(again, decodedAgain) || decodedAgain != upload.Bytes)
    std::abort();
  return 0;
}
