// Splits arbitrary bytes as comma text, then checks that the tokens, each written in
// double quotes, split back into the same tokens.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "alert_windows/CommaText.h"

namespace {

std::string Quoted(const std::string& token) {
  std::string text = "\"";
  for (char c : token) text += c == '"' ? std::string("\"\"") : std::string(1, c);
  return text + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> tokens = SplitCommaText(text);
  std::string joined;
  for (size_t i = 0; i < tokens.size(); ++i) joined += (i ? "," : "") + Quoted(tokens[i]);
  if (SplitCommaText(joined) != tokens) __builtin_trap();
  (void)TrimBlanks(text);
  return 0;
}
