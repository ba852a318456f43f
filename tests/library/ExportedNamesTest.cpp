// The library's dynamic symbols are exactly the functions its public header declares, and
// every one of them has an ordinal of its own.
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <QProcess>
#include <gtest/gtest.h>

#include "PublicNames.h"
#include "TestSupport.h"

namespace {

using public_names::HeaderFunctions;
using public_names::Matches;
using public_names::ReadFile;

// Keeps the text after the last space of each line nm prints, so addresses and type letters drop
// out. If nm cannot start, the set stays empty.
std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
  QProcess nm;
  nm.start("nm", {"-D", "--defined-only", QString::fromStdString(library)});
  EXPECT_TRUE(nm.waitForFinished(30000));
  std::set<std::string> names;
  std::istringstream lines(nm.readAllStandardOutput().toStdString());
  for (std::string line; std::getline(lines, line);) {
    const size_t blank = line.find_last_of(' ');
    if (blank != std::string::npos) names.insert(line.substr(blank + 1));
  }
  return names;
}

}  // namespace

TEST(ExportedNames, LibraryExportsExactlyTheHeaderFunctions) {
  const std::set<std::string> declared = HeaderFunctions();
  // The fixed count catches an unreadable header: ReadFile would give empty text, and empty sets
  // could still compare equal below.
  EXPECT_EQ(declared.size(), 46u);
  EXPECT_EQ(DefinedDynamicSymbols(VQ_LIBRARY_FILE), declared);
  EXPECT_EQ(Matches(ReadFile(VQ_EXPORT_MAP), R"(\b(VQ_[A-Za-z]+);)"), declared);
}

TEST(ExportedNames, EveryFunctionHasItsOwnOrdinal) {
  const std::string header = ReadFile(VQ_PUBLIC_HEADER);
  std::set<std::string> named;
  std::set<int> numbers;
  const std::regex ordinal(R"(VQ_ORDINAL_([A-Za-z]+) = (\d+))");
  for (auto it = std::sregex_iterator(header.begin(), header.end(), ordinal); it != std::sregex_iterator(); ++it) {
    // The constants leave out the prefix, so VQ_ORDINAL_Connect stands for VQ_Connect.
    named.insert("VQ_" + (*it)[1].str());
    // A set drops duplicates silently; insert's second is false for a number already taken, which
    // fails here and prints the match.
    EXPECT_TRUE(numbers.insert(std::stoi((*it)[2].str())).second) << (*it)[0].str();
  }
  EXPECT_EQ(named, HeaderFunctions());
  // With 46 distinct numbers, a lowest of 1 and a highest of 46 leave no gaps.
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), 46);
}
