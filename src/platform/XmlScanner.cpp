#include "platform/XmlScanner.h"

#include <array>
#include <cstring>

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
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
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
// blanks made one space.
void PrepareContent(const char* p, const char* end, std::string& out) {
  out.clear();
  bool blankPending = false;
  auto put = [&](char c) {
    if (IsBlank(c)) {
      blankPending = !out.empty();
      return;
    }
    if (blankPending) out.push_back(' ');
    blankPending = false;
    out.push_back(c);
  };
  while (p < end) {
    if (*p == '&') {
      p = DecodeReference(p, end, put);
    } else {
      put(*p++);
    }
  }
}

// Attribute values: references resolved and every tab, carriage return and line feed
// made a space; nothing trimmed or collapsed.
void PrepareValue(const char* p, const char* end, std::string& out) {
  out.clear();
  const char* plainRun = p;
  auto put = [&](char c) { out.push_back(IsBlank(c) ? ' ' : c); };
  while (p < end) {
    if (*p == '&' || (*p != ' ' && IsBlank(*p))) {
      out.append(plainRun, p);
      if (*p == '&') {
        p = DecodeReference(p, end, put);
      } else {
        out.push_back(' ');
        ++p;
      }
      plainRun = p;
    } else {
      ++p;
    }
  }
  out.append(plainRun, p);
}

}  // namespace

const char* PartTypeName(TPartType type) {
  static constexpr const char* kNames[] = {
      "ptNone",     "ptXmlProlog", "ptComment", "ptPI",      "ptDtdc",
      "ptStartTag", "ptEmptyTag",  "ptEndTag",  "ptContent", "ptCData"};
  return type >= ptNone && type <= ptCData ? kNames[type] : "ptNone";
}

TXmlParser::TXmlParser(const char* text) : pos_(text ? text : "") {}

bool TXmlParser::Scan() {
  if (stop_ != TScanStop::Running) return false;
  name_ = {};
  attrCount_ = 0;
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
  attrCount_ = 0;
  return false;
}

// False when the content is empty once prepared: it is skipped.
bool TXmlParser::ScanContent() {
  const char* end = pos_ + std::strcspn(pos_, "<");
  PrepareContent(pos_, end, content_);
  pos_ = end;
  if (content_.empty()) return false;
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
  TXmlAttribute& slot = NextAttributeSlot();
  slot.first.assign(p, nameEnd);
  p = SkipBlanks(nameEnd);
  if (*p != '=') {
    slot.second.clear();
    return p;
  }
  return ScanValue(SkipBlanks(p + 1), slot.second);
}

// Reads a quoted or unquoted value at `p`; null when the text ends inside quotes.
const char* TXmlParser::ScanValue(const char* p, std::string& value) {
  if (*p == '"' || *p == '\'') {
    const char* close = std::strchr(p + 1, *p);
    if (!close) {
      Halt(TScanStop::UnclosedMarkup);
      return nullptr;
    }
    PrepareValue(p + 1, close, value);
    return close + 1;
  }
  const char* end = p;
  while (*end && *end != '>' && !IsBlank(*end) && !(end[0] == '/' && end[1] == '>')) ++end;
  PrepareValue(p, end, value);
  return end;
}

TXmlAttribute& TXmlParser::NextAttributeSlot() {
  if (attrCount_ == attributes_.size()) attributes_.emplace_back();
  return attributes_[attrCount_++];
}
