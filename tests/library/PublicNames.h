#pragma once
// The names of the library's functions as its public header and linker script give them.
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace public_names {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first group of every match of `pattern` in `text`.
inline std::set<std::string> Matches(const std::string& text, const std::string& pattern) {
  std::set<std::string> names;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    names.insert((*it)[1].str());
  return names;
}

// The functions the public header declares.
inline std::set<std::string> HeaderFunctions() {
  return Matches(ReadFile(VQ_PUBLIC_HEADER), R"(VQ_API[^;(]*\b(VQ_[A-Za-z]+)\s*\()");
}

}  // namespace public_names
