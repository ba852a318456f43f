/*
 * Converts between bytes and the simulated server's data in three parts: little-endian frames,
 * zlib streams and requests made of length-prefixed fields. EncodeFrame is built up from
 * EncodeInt32, and the request parser reads its lengths with the matching DecodeInt32. The
 * deflater and the inflater each keep one zlib stream across calls, so pieces must be passed in
 * stream order. TSimRequestParser works on its own buffer and gives out one complete request per
 * call of Next.
 */
#include "SimWireCodec.h"

#include <climits>
#include <stdexcept>

namespace sim_wire {

std::string EncodeInt32(int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  std::string out(4, '\0');
  // The lowest byte goes first: 258 becomes 02 01 00 00, and -1 becomes four bytes FF.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return out;
}

int32_t DecodeInt32(const char* bytes) {
  uint32_t bits = 0;
  // The cast to unsigned char matters: a byte such as 0xFF in a signed char would be sign-extended
  // and overwrite the higher bits.
  for (int i = 3; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(bytes[i]);
  return static_cast<int32_t>(bits);
}

// The length is an argument of its own, so a caller can announce one that differs from the body
// that follows.
std::string EncodeFrameHeader(int32_t id, int32_t declaredLength) {
  return EncodeInt32(id) + EncodeInt32(declaredLength);
}

std::string EncodeFrame(int32_t id, const std::string& body) {
  return EncodeFrameHeader(id, static_cast<int32_t>(body.size())) + body;
}

}  // namespace sim_wire

// The first pair of that name wins. A missing name and an empty value both give an empty string;
// Has() tells them apart.
std::string TSimRequest::Value(const std::string& name) const {
  for (const TSimPair& pair : Pairs)
    if (pair.Name == name) return pair.Value;
  return {};
}

bool TSimRequest::Has(const std::string& name) const {
  for (const TSimPair& pair : Pairs)
    if (pair.Name == name) return true;
  return false;
}

std::string RequestToString(const TSimRequest& request) {
  std::string text = "id=" + std::to_string(request.Id);
  // The value of a pair named "password" is masked, so it does not appear in the text.
  for (const TSimPair& pair : request.Pairs)
    text += " " + pair.Name + "=" + (pair.Name == "password" ? std::string("****") : pair.Value);
  return text;
}

// ---- deflate ----------------------------------------------------------------------------

namespace {
constexpr size_t kPassBytes = 4096;
}

TSimDeflater::TSimDeflater() : TSimDeflater(Z_DEFAULT_COMPRESSION, MAX_WBITS) {}

TSimDeflater::TSimDeflater(int level, int windowBits) {
  if (deflateInit2(&stream_, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit failed");
}

TSimDeflater::~TSimDeflater() { deflateEnd(&stream_); }

void TSimDeflater::Run(const std::string& bytes, int flush, std::string& out) {
  // Once the stream has ended, later additions and flushes write nothing.
  if (finished_) return;
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream_.avail_in = static_cast<uInt>(bytes.size());
  char buffer[kPassBytes];
  int result = Z_OK;
  // A full output buffer may mean that more is waiting inside zlib, so the loop goes on until the
  // input is used up and a pass leaves room. An output of 10000 bytes takes passes of 4096, 4096
  // and 1808.
  do {
    stream_.next_out = reinterpret_cast<Bytef*>(buffer);
    stream_.avail_out = sizeof buffer;
    result = deflate(&stream_, flush);
    out.append(buffer, sizeof buffer - stream_.avail_out);
    // Z_BUF_ERROR only says there was nothing left to do.
    if (result != Z_OK && result != Z_BUF_ERROR && result != Z_STREAM_END)
      throw std::runtime_error("deflate failed");
  } while (stream_.avail_in > 0 || stream_.avail_out == 0);
  if (result == Z_STREAM_END) finished_ = true;
}

void TSimDeflater::Add(const std::string& bytes, std::string& out) {
  if (!bytes.empty()) Run(bytes, Z_NO_FLUSH, out);
}

// Brings the output to a byte boundary, so the receiver can decode everything added so far, while
// later data may still refer back to it.
void TSimDeflater::SyncFlush(std::string& out) { Run({}, Z_SYNC_FLUSH, out); }

// Does the same and also resets the compression state, so later data does not refer back past this
// point.
void TSimDeflater::FullFlush(std::string& out) { Run({}, Z_FULL_FLUSH, out); }

void TSimDeflater::Finish(std::string& out) {
  // Z_FINISH may need several calls when the output is large; Run loops until done.
  while (!finished_) Run({}, Z_FINISH, out);
}

// ---- inflate ----------------------------------------------------------------------------

TSimInflater::TSimInflater() {
  if (inflateInit(&stream_) != Z_OK) throw std::runtime_error("inflateInit failed");
}

TSimInflater::~TSimInflater() { inflateEnd(&stream_); }

TSimInflater::EResult TSimInflater::Inflate(const std::string& bytes, std::string& out,
                                            std::string& trailing) {
  // An error is final: once error_ is set, no further input reaches zlib.
  if (!error_.empty()) return EResult::Error;
  if (ended_) {
    trailing += bytes;
    return EResult::StreamEnd;
  }
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream_.avail_in = static_cast<uInt>(bytes.size());
  char buffer[kPassBytes];
  // Output can remain after the last input byte is taken, so a full buffer calls for another pass.
  // If nothing was left after all, zlib reports Z_BUF_ERROR and the loop ends.
  while (stream_.avail_in > 0 || stream_.avail_out == 0) {
    stream_.next_out = reinterpret_cast<Bytef*>(buffer);
    stream_.avail_out = sizeof buffer;
    const int result = inflate(&stream_, Z_SYNC_FLUSH);
    out.append(buffer, sizeof buffer - stream_.avail_out);
    if (result == Z_STREAM_END) {
      ended_ = true;
      // Input left over when the stream ends is not compressed data; it is handed back, as are the
      // bytes of later calls.
      trailing.append(reinterpret_cast<const char*>(stream_.next_in), stream_.avail_in);
      return EResult::StreamEnd;
    }
    if (result == Z_BUF_ERROR) break;  // no progress possible: all input taken
    if (result != Z_OK) {
      error_ = stream_.msg ? stream_.msg : zError(result);
      return EResult::Error;
    }
  }
  return EResult::Ok;
}

// ---- requests ---------------------------------------------------------------------------

TSimRequestParser::EStatus TSimRequestParser::ReadField(size_t& pos, std::string& field,
                                                        std::string& error) const {
  // A field is a four-byte length and then that many bytes, so a length of 3 takes 7 bytes in all.
  // pos moves only when the field is complete.
  if (buffer_.size() - pos < 4) return EStatus::NeedMore;
  const int32_t length = sim_wire::DecodeInt32(buffer_.data() + pos);
  // The length is judged before its bytes are awaited, so a bad one fails at once. A negative
  // value must not reach the cast to size_t below, where it would turn huge.
  if (length < 0 || length > sim_wire::kMaxFieldLength) {
    error = "bad field length " + std::to_string(length);
    return EStatus::Error;
  }
  if (buffer_.size() - pos - 4 < static_cast<size_t>(length)) return EStatus::NeedMore;
  field.assign(buffer_, pos + 4, static_cast<size_t>(length));
  pos += 4 + static_cast<size_t>(length);
  return EStatus::Done;
}

namespace {

// A message id is a decimal number from 1 to INT32_MAX without sign or leading zeros.
bool ParseMessageId(const std::string& text, int32_t& id) {
  // Ten digits fit easily in a long long, so the comparison with INT32_MAX can follow the loop.
  // Both "0" and "007" are rejected by their first digit.
  if (text.empty() || text.size() > 10 || text[0] == '0') return false;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > INT32_MAX) return false;
  id = static_cast<int32_t>(value);
  return true;
}

}  // namespace

// Parses from start_ into a local request and consumes only on success. With NeedMore or Error the
// caller's request and the buffer position are unchanged, so the next call begins again at the
// same first field.
TSimRequestParser::EStatus TSimRequestParser::Next(TSimRequest& request, std::string& error) {
  TSimRequest parsed;
  size_t pos = start_;
  std::string name, value;
  bool first = true;
  for (;;) {
    EStatus status = ReadField(pos, name, error);
    // An empty name closes the request and has no value after it.
    if (status == EStatus::Done && name.empty()) break;
    if (status == EStatus::Done) status = ReadField(pos, value, error);
    // The limit is tested while bytes are missing, so a request that never finishes is refused
    // instead of being collected without end.
    if (status == EStatus::NeedMore && Buffered() > sim_wire::kMaxRequestBytes) {
      error = "request longer than " + std::to_string(sim_wire::kMaxRequestBytes) + " bytes";
      return EStatus::Error;
    }
    if (status != EStatus::Done) return status;
    // Only the first pair can supply the id; a "message_id" further on is kept as an ordinary
    // pair.
    if (first && name == "message_id") {
      if (!ParseMessageId(value, parsed.Id)) {
        error = "bad message_id";
        return EStatus::Error;
      }
    } else {
      parsed.Pairs.push_back({name, value});
    }
    first = false;
  }
  Consume(pos);
  request = std::move(parsed);
  return EStatus::Done;
}

// With 5000 bytes consumed out of 8000, the remaining 3000 move to the front. With 5000 out of
// 20000 nothing moves, which avoids shifting a long remainder after each small request.
void TSimRequestParser::Consume(size_t end) {
  start_ = end;
  // Drop consumed bytes once they outweigh what is left, so the buffer stays small.
  if (start_ > 4096 && start_ * 2 > buffer_.size()) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
}
