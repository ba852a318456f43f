/*
 * Splits comma text in one pass from left to right, and trims blanks off both ends of a string.
 * The reader shares one position among its helpers, each starting where the last stopped, and Peek
 * needs AtEnd to be false first.
 */
#include "alert_windows/CommaText.h"

namespace {

constexpr char kQuote = '"';
constexpr char kComma = ',';

bool IsBlank(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code >= 1 && code <= 32;
}

class TCommaReader {
public:
  explicit TCommaReader(std::string_view text) : text_(text) {}

  std::vector<std::string> ReadAll() {
    std::vector<std::string> tokens;
    SkipBlanks();
    while (!AtEnd()) {
      // ReadPlain returns an empty token without moving when it stands on a comma. The comma step
      // below then moves on, so the loop still ends.
      tokens.push_back(Peek() == kQuote ? ReadQuoted() : ReadPlain());
      SkipBlanks();
      if (!AtEnd() && Peek() == kComma) {
        // A final comma would otherwise end the loop with no token after it: "a," gives "a" and
        // "", while "a, " gives just "a".
        if (pos_ + 1 == text_.size()) tokens.emplace_back();
        ++pos_;
        SkipBlanks();
      }
    }
    return tokens;
  }

private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return text_[pos_]; }

  void SkipBlanks() {
    while (!AtEnd() && IsBlank(Peek())) ++pos_;
  }

  std::string ReadPlain() {
    const size_t start = pos_;
    while (!AtEnd() && Peek() != kComma && !IsBlank(Peek())) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  // From the opening quote to the closing one, which is consumed too.
  std::string ReadQuoted() {
    std::string token;
    ++pos_;
    while (!AtEnd()) {
      const char c = text_[pos_++];
      if (c != kQuote) {
        token += c;
      } else if (!AtEnd() && Peek() == kQuote) {
        token += kQuote;
        ++pos_;
      } else {
        break;
      }
    }
    return token;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

std::vector<std::string> SplitCommaText(std::string_view text) { return TCommaReader(text).ReadAll(); }

std::string TrimBlanks(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}
