#include "platform/XmlParser.h"

#include <array>
#include <cstring>

#include "platform/TextConversions.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bytes that end a tag or attribute name.
constexpr std::array<bool, 256> MakeNameStops() {
  std::array<bool, 256> stops{};
  for (unsigned char c : std::string_view("\0 \t\r\n<>/='\"", 12)) stops[c] = true;
  return stops;
}
constexpr std::array<bool, 256> kNameStops = MakeNameStops();

const char* SkipName(const char* p) {
  while (!kNameStops[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

const char* SkipBlanks(const char* p) {
  while (IsBlank(*p)) ++p;
  return p;
}

bool StartsWith(const char* p, const char* prefix) {
  return std::strncmp(p, prefix, std::strlen(prefix)) == 0;
}

int DigitValue(char c, bool hex) {
  if (hex) return HexDigitValue(c);
  return IsDecimalDigit(c) ? c - '0' : -1;
}

// "#65" or "#x41" as one byte: the code's low 8 bits, or a space when the digits are
// not a number.
char CharacterReference(std::string_view digits) {
  bool hex = !digits.empty() && digits[0] == 'x';
  if (hex) digits.remove_prefix(1);
  if (digits.empty()) return ' ';
  unsigned code = 0;
  for (char c : digits) {
    int digit = DigitValue(c, hex);
    if (digit < 0) return ' ';
    code = (code * (hex ? 16 : 10) + static_cast<unsigned>(digit)) & 0xFF;
  }
  return static_cast<char>(code);
}

// The byte that the reference body (between "&" and ";") stands for; false when it
// names an entity we do not know.
bool ResolveReference(std::string_view body, char& out) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
  if (!body.empty() && body[0] == '#') {
    out = CharacterReference(body.substr(1));
    return true;
  }
  for (const auto& [name, value] : kEntities) {
    if (body == name) {
      out = value;
      return true;
    }
  }
  return false;
}

// Where prepared bytes go: a string, or the text itself when working in place.
class TStringWriter {
public:
  explicit TStringWriter(std::string& out) : out_(out) {}
  void Put(char c) { out_.push_back(c); }
  void Append(const char* from, const char* to) { out_.append(from, to); }

private:
  std::string& out_;
};

// Writes over the bytes already read: a write never passes the read position, since no
// prepared byte takes more room than what it was made from.
class TInPlaceWriter {
public:
  explicit TInPlaceWriter(char* at) : at_(at) {}
  void Put(char c) { *at_++ = c; }
  void Append(const char* from, const char* to) {
    std::memmove(at_, from, static_cast<size_t>(to - from));
    at_ += to - from;
  }
  char* At() const { return at_; }

private:
  char* at_;
};

// Decodes the reference that starts at `amp` (a "&" before `limit`), handing each
// resulting byte to `put`; returns where reading goes on. A reference is "&", a run of
// bytes without blanks, "&" or "<", and ";". Anything else leaves the "&" as written.
template <typename Put>
const char* DecodeReference(const char* amp, const char* limit, Put put) {
  const char* p = amp + 1;
  while (p < limit && *p != ';' && *p != '&' && *p != '<' && !IsBlank(*p)) ++p;
  if (p >= limit || *p != ';') {
    put('&');
    return amp + 1;
  }
  char resolved;
  if (ResolveReference(std::string_view(amp + 1, p - amp - 1), resolved)) {
    put(resolved);
  } else {
    for (const char* q = amp; q <= p; ++q) put(*q);
  }
  return p + 1;
}

// Content: references resolved, then blanks trimmed at both ends and every inner run of
// blanks made one space. Returns how many bytes it wrote.
template <typename Writer>
size_t PrepareContent(const char* p, const char* end, Writer& out) {
  size_t written = 0;
  bool blankPending = false;
  auto put = [&](char c) {
    if (IsBlank(c)) {
      blankPending = written > 0;
      return;
    }
    if (blankPending) {
      out.Put(' ');
      ++written;
    }
    blankPending = false;
    out.Put(c);
    ++written;
  };
  while (p < end) {
    if (*p == '&') {
      p = DecodeReference(p, end, put);
    } else {
      put(*p++);
    }
  }
  return written;
}

// Bytes that an attribute value cannot keep as written.
constexpr std::array<bool, 256> MakeValueSpecials() {
  std::array<bool, 256> specials{};
  for (unsigned char c : std::string_view("&\t\r\n")) specials[c] = true;
  return specials;
}
constexpr std::array<bool, 256> kValueSpecials = MakeValueSpecials();

// Bytes that end the plain run of a quoted value: its quote, the end of the text, and
// those that the value cannot keep as written.
constexpr std::array<bool, 256> MakeQuotedStops(char quote) {
  std::array<bool, 256> stops = kValueSpecials;
  stops[static_cast<unsigned char>(quote)] = true;
  stops[0] = true;
  return stops;
}
constexpr std::array<bool, 256> kDoubleQuotedStops = MakeQuotedStops('"');
constexpr std::array<bool, 256> kSingleQuotedStops = MakeQuotedStops('\'');

const char* FindValueSpecial(const char* p, const char* end) {
  while (p < end && !kValueSpecials[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// Attribute values: references resolved and every tab, carriage return and line feed
// made a space; nothing trimmed or collapsed. `p` is the first byte that needs it.
template <typename Writer>
void PrepareValue(const char* p, const char* end, Writer& out) {
  auto put = [&](char c) { out.Put(IsBlank(c) ? ' ' : c); };
  while (p < end) {
    const char* plainEnd = FindValueSpecial(p, end);
    out.Append(p, plainEnd);
    p = plainEnd;
    if (p == end) break;
    if (*p == '&') {
      p = DecodeReference(p, end, put);
    } else {
      out.Put(' ');
      ++p;
    }
  }
}

}  // namespace

const char* PartTypeName(TPartType type) {
  static constexpr const char* kNames[] = {
      "ptNone",     "ptXmlProlog", "ptComment", "ptPI",      "ptDtdc",
      "ptStartTag", "ptEmptyTag",  "ptEndTag",  "ptContent", "ptCData"};
  return type >= ptNone && type <= ptCData ? kNames[type] : "ptNone";
}

TXmlParser::TXmlParser(const char* text) : pos_(text ? text : "") {}

TXmlParser::TXmlParser(char* text, TInPlace) : pos_(text ? text : ""), writable_(text) {}

const std::string& TXmlParser::CurContent() const {
  if (!contentCopied_) {
    contentCopy_.assign(contentView_);
    contentCopied_ = true;
  }
  return contentCopy_;
}

std::span<const TXmlAttribute> TXmlParser::CurAttr() const {
  if (!attributesCopied_) {
    if (attributeCopies_.size() < attrCount_) attributeCopies_.resize(attrCount_);
    for (size_t i = 0; i < attrCount_; ++i) {
      attributeCopies_[i].first.assign(views_[i].Name);
      attributeCopies_[i].second.assign(views_[i].Value);
    }
    attributesCopied_ = true;
  }
  return std::span<const TXmlAttribute>(attributeCopies_.data(), attrCount_);
}

bool TXmlParser::Scan() {
  if (stop_ != TScanStop::Running) return false;
  name_ = {};
  contentView_ = {};
  attrCount_ = 0;
  droppedAttributes_ = 0;
  contentCopied_ = attributesCopied_ = false;
  for (;;) {
    if (*pos_ == '\0') return Halt(TScanStop::EndOfText);
    if (*pos_ == '<') return ScanMarkup();
    if (ScanContent()) return true;
  }
}

bool TXmlParser::Deliver(TPartType type, const char* next) {
  partType_ = type;
  pos_ = next;
  return true;
}

bool TXmlParser::Halt(TScanStop why) {
  stop_ = why;
  partType_ = ptNone;
  name_ = {};
  contentView_ = {};
  attrCount_ = 0;
  droppedAttributes_ = 0;
  return false;
}

// False when the content is empty once prepared: it is skipped.
bool TXmlParser::ScanContent() {
  const char* start = pos_;
  const char* end = start + std::strcspn(start, "<");
  size_t length;
  if (writable_) {
    TInPlaceWriter writer(writable_ + (start - writable_));
    length = PrepareContent(start, end, writer);
  } else {
    preparedContent_.clear();
    TStringWriter writer(preparedContent_);
    length = PrepareContent(start, end, writer);
    start = preparedContent_.data();
  }
  pos_ = end;
  if (length == 0) return false;
  contentView_ = std::string_view(start, length);
  partType_ = ptContent;
  return true;
}

bool TXmlParser::ScanMarkup() {
  const char* p = pos_;
  if (p[1] == '/') return ScanEndTag();
  if (p[1] == '?') {
    if (StartsWith(p, "<?xml") && IsBlank(p[5])) return ScanUpTo(ptXmlProlog, p + 6, "?>");
    return ScanUpTo(ptPI, p + 2, "?>");
  }
  if (p[1] == '!') {
    if (StartsWith(p, "<!--")) return ScanUpTo(ptComment, p + 4, "-->");
    if (StartsWith(p, "<![CDATA[")) return ScanUpTo(ptCData, p + 9, "]]>");
    return ScanDeclaration();
  }
  return ScanTag();
}

bool TXmlParser::ScanUpTo(TPartType type, const char* bodyStart, const char* terminator) {
  const char* found = std::strstr(bodyStart, terminator);
  if (!found) return Halt(TScanStop::UnclosedMarkup);
  return Deliver(type, found + std::strlen(terminator));
}

// "<!" declarations end at the first ">" outside quotes and outside a "[...]" subset.
bool TXmlParser::ScanDeclaration() {
  char quote = 0;
  int depth = 0;
  for (const char* p = pos_ + 2; *p; ++p) {
    if (quote) {
      if (*p == quote) quote = 0;
    } else if (*p == '"' || *p == '\'') {
      quote = *p;
    } else if (*p == '[') {
      ++depth;
    } else if (*p == ']') {
      if (depth > 0) --depth;
    } else if (*p == '>' && depth == 0) {
      return Deliver(ptDtdc, p + 1);
    }
  }
  return Halt(TScanStop::UnclosedMarkup);
}

bool TXmlParser::ScanEndTag() {
  const char* nameStart = pos_ + 2;
  const char* p = SkipName(nameStart);
  name_ = std::string_view(nameStart, p - nameStart);
  p = SkipBlanks(p);
  if (*p == '\0') return Halt(TScanStop::UnclosedMarkup);
  if (*p != '>' || name_.empty()) return Halt(TScanStop::MalformedTag);
  return Deliver(ptEndTag, p + 1);
}

bool TXmlParser::ScanTag() {
  const char* nameStart = pos_ + 1;
  const char* p = SkipName(nameStart);
  if (*p == '\0') return Halt(TScanStop::UnclosedMarkup);
  if (p == nameStart) return Halt(TScanStop::MalformedTag);
  std::string_view name(nameStart, p - nameStart);
  for (;;) {
    p = SkipBlanks(p);
    if (*p == '\0' || (p[0] == '/' && p[1] == '\0')) return Halt(TScanStop::UnclosedMarkup);
    if (*p == '>' || (p[0] == '/' && p[1] == '>')) {
      TPartType type = *p == '>' ? ptStartTag : ptEmptyTag;
      name_ = name;
      return Deliver(type, p + (type == ptStartTag ? 1 : 2));
    }
    p = ScanAttribute(p);
    if (!p) return false;
  }
}

// Reads one attribute at `p`; null when the scan halted on it.
const char* TXmlParser::ScanAttribute(const char* p) {
  const char* nameEnd = SkipName(p);
  if (nameEnd == p) {
    Halt(TScanStop::MalformedTag);
    return nullptr;
  }
  TXmlAttributeView* slot = NextAttributeSlot();
  slot->Name = std::string_view(p, nameEnd - p);
  p = SkipBlanks(nameEnd);
  if (*p != '=') {
    slot->Value = {};
    return p;
  }
  return ScanValue(SkipBlanks(p + 1), slot->Value);
}

TXmlAttributeView* TXmlParser::DroppedAttributeSlot() {
  ++droppedAttributes_;
  return &droppedSlot_;
}

// Reads a quoted or unquoted value at `p`; null when the text ends inside quotes.
const char* TXmlParser::ScanValue(const char* p, std::string_view& value) {
  if (*p == '"' || *p == '\'') {
    const char quote = *p;
    const auto& stops = quote == '"' ? kDoubleQuotedStops : kSingleQuotedStops;
    const char* q = p + 1;
    while (!stops[static_cast<unsigned char>(*q)]) ++q;
    if (*q == quote) {
      value = std::string_view(p + 1, q - (p + 1));
      return q + 1;
    }
    const char* close = *q ? std::strchr(q, quote) : nullptr;
    if (!close) {
      Halt(TScanStop::UnclosedMarkup);
      return nullptr;
    }
    value = PrepareValueAt(p + 1, q, close);
    return close + 1;
  }
  const char* end = p;
  while (*end && *end != '>' && !IsBlank(*end) && !(end[0] == '/' && end[1] == '>')) ++end;
  value = PrepareValueAt(p, FindValueSpecial(p, end), end);
  return end;
}

// The value [start, end) prepared, where `special` is its first byte that needs it. A
// value that needs nothing is a view of the text as it stands.
std::string_view TXmlParser::PrepareValueAt(const char* start, const char* special, const char* end) {
  if (special == end) return std::string_view(start, end - start);
  if (writable_) {
    TInPlaceWriter writer(writable_ + (special - writable_));
    PrepareValue(special, end, writer);
    return std::string_view(start, writer.At() - start);
  }
  if (preparedValues_.size() < attrCount_) preparedValues_.resize(attrCount_);
  std::string& prepared = droppedAttributes_ > 0 ? droppedValue_ : preparedValues_[attrCount_ - 1];
  prepared.assign(start, special);
  TStringWriter writer(prepared);
  PrepareValue(special, end, writer);
  return prepared;
}

