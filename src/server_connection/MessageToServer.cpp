#include "server_connection/MessageToServer.h"

#include <algorithm>
#include <charconv>

#include "platform/Exceptions.h"
#include "platform/TextConversions.h"

namespace {

// Stands in for the value of a pair named "password" in reports.
constexpr char kPasswordMask[] = "********";

// Advances `pos` over a run of digits; returns how many there were.
size_t SkipDigits(const std::string& text, size_t& pos) {
  const size_t start = pos;
  while (pos < text.size() && IsDecimalDigit(text[pos])) ++pos;
  return pos - start;
}

[[noreturn]] void RaiseNotAFloat(const std::string& text) {
  throw EConvertError("'" + text + "' is not a valid floating point value");
}

// Checks the form [blanks][sign]digits[.digits][(e|E)[sign]digits][blanks] (at least one
// mantissa digit) and returns the number part, without blanks and without a leading '+'.
std::string NumberPart(const std::string& text) {
  size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  size_t start = pos;
  if (pos < text.size() && text[pos] == '+')
    start = ++pos;
  else if (pos < text.size() && text[pos] == '-')
    ++pos;
  size_t mantissaDigits = SkipDigits(text, pos);
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    mantissaDigits += SkipDigits(text, pos);
  }
  if (mantissaDigits == 0) RaiseNotAFloat(text);
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    if (SkipDigits(text, pos) == 0) RaiseNotAFloat(text);
  }
  const size_t end = pos;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (pos != text.size()) RaiseNotAFloat(text);
  return text.substr(start, end - start);
}

// The general form of up to 15 significant digits, exponent only for extreme values, with
// "." as the point whatever the locale: the server reads nothing else.
std::string FloatToServerText(double value) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  std::string text(buffer, error == std::errc() ? end : buffer);
  std::replace(text.begin(), text.end(), 'e', 'E');
  return text;
}

}  // namespace

TVarRec::TVarRec(int32_t v) : kind_(Kind::Integer), integer_(v) {}
TVarRec::TVarRec(bool v) : kind_(Kind::Boolean), integer_(v ? 1 : 0) {}
TVarRec::TVarRec(char v) : kind_(Kind::Character), text_(1, v) {}
TVarRec::TVarRec(double v) : kind_(Kind::Float), float_(v) {}
TVarRec::TVarRec(int64_t v) : kind_(Kind::Int64), integer_(v) {}
TVarRec::TVarRec(const char* v) : kind_(Kind::String), text_(v ? v : "") {}
TVarRec::TVarRec(const std::string& v) : kind_(Kind::String), text_(v) {}
TVarRec::TVarRec(const void*) : kind_(Kind::Unsupported) {}
TVarRec::TVarRec(const wchar_t*) : kind_(Kind::Unsupported) {}
TVarRec::TVarRec(wchar_t) : kind_(Kind::Unsupported) {}
TVarRec::TVarRec(const std::wstring&) : kind_(Kind::Unsupported) {}

std::string TVarRec::ToString() const {
  switch (kind_) {
    case Kind::Integer:
    case Kind::Int64:
      return std::to_string(integer_);
    case Kind::Boolean:
      return integer_ ? "1" : "0";
    case Kind::Character:
    case Kind::String:
      return text_;
    case Kind::Float:
      return FloatToServerText(float_);
    case Kind::Unsupported:
      break;
  }
  RaiseAssertion("Unknown field type.", __FILE__, __LINE__);
}

TMessageToServer MakeMessageToServer(std::initializer_list<TVarRec> pairs) {
  return MakeMessageToServer(std::vector<TVarRec>(pairs));
}

TMessageToServer MakeMessageToServer(const std::vector<TVarRec>& pairs) {
  VQ_ASSERT(pairs.size() % 2 == 0);
  TMessageToServer msg(pairs.size() / 2);
  for (size_t i = 0; i < msg.size(); ++i) {
    msg[i].Name = pairs[2 * i].ToString();
    msg[i].Value = pairs[2 * i + 1].ToString();
  }
  return msg;
}

std::string MessageToServerToString(const TMessageToServer& msg) {
  std::string text = "(";
  for (size_t i = 0; i < msg.size(); ++i) {
    if (i > 0) text += ", ";
    const std::string value = msg[i].Name == "password" ? std::string(kPasswordMask) : ReportQuote(msg[i].Value);
    text += "\"" + ReportQuote(msg[i].Name) + "\" --> \"" + value + "\"";
  }
  return text + ")";
}

double ServerStrToFloat(const std::string& text) {
  const std::string number = NumberPart(text);
  double value = 0;
  // from_chars ignores the locale; the form was checked above, so no "nan", "inf" or hex.
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) RaiseNotAFloat(text);
  return value;
}
