/*
 * Separates the code blocks of a Markdown text from its prose, working on a vector of lines.
 * VisitBlocks is the scanner behind both uses: ReadReadmeBlocks copies each range it reports and
 * looks up the marker above it, and ReadmeInlineTexts blanks the ranges and searches what is left.
 * Ranges are zero-based and, when fenced, leave out the fence lines, which both callers have to
 * allow for.
 */
#include "ReadmeBlocks.h"

#include <regex>
#include <sstream>

namespace {

constexpr size_t kCodeIndent = 4;

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// '\r' counts as blank because SplitLines leaves it at the end of the lines of a CRLF text.
bool IsBlank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

size_t Indent(const std::string& line) {
  size_t width = 0;
  for (char c : line) {
    if (c == ' ') ++width;
    else if (c == '\t') width += kCodeIndent - width % kCodeIndent;
    else break;
  }
  return width;
}

// Gives the three fence characters without what follows them, so "```cpp" yields "```"; four
// leading blanks or more make the line indented code instead.
std::string Fence(const std::string& line) {
  const size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos || start >= kCodeIndent) return {};
  const std::string rest = line.substr(start);
  for (const char* fence : {"```", "~~~"})
    if (rest.rfind(fence, 0) == 0) return fence;
  return {};
}

std::string FoldBlanks(const std::string& text) {
  std::string folded;
  std::istringstream words(text);
  for (std::string word; words >> word;) folded += (folded.empty() ? "" : " ") + word;
  return folded;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The text of the comment that ends on the last non-blank line before line `first`, or empty.
std::string MarkerAbove(const std::vector<std::string>& lines, size_t first) {
  size_t last = first;
  while (last > 0 && IsBlank(lines[last - 1])) --last;
  if (last == 0 || !EndsWith(FoldBlanks(lines[last - 1]), "-->")) return {};
  std::string comment;
  // Collects lines upwards until one opens the comment, so a marker may span lines: "<!--
  // snippet:" above "run -->" gives "snippet: run".
  for (size_t i = last; i > 0; --i) {
    comment = lines[i - 1] + "\n" + comment;
    const size_t open = comment.find("<!--");
    if (open != std::string::npos) return FoldBlanks(comment.substr(open + 4, comment.rfind("-->") - open - 4));
  }
  return {};
}

std::string Unindented(const std::string& line) {
  size_t width = 0, i = 0;
  // Takes off four columns at most, so deeper indentation survives: six blanks leave two.
  while (i < line.size() && width < kCodeIndent && (line[i] == ' ' || line[i] == '\t')) {
    width += line[i] == '\t' ? kCodeIndent - width % kCodeIndent : 1;
    ++i;
  }
  return line.substr(i);
}

// Calls `block(first, end, fenced)` for every block, lines [first, end) holding its text.
template <typename Visit>
void VisitBlocks(const std::vector<std::string>& lines, Visit&& block) {
  size_t i = 0;
  while (i < lines.size()) {
    if (Indent(lines[i]) < kCodeIndent && FoldBlanks(lines[i]).rfind("<!--", 0) == 0) {
      while (i < lines.size() && lines[i].find("-->") == std::string::npos) ++i;
      ++i;  // a comment is no block, however its lines are indented
    } else if (const std::string fence = Fence(lines[i]); !fence.empty()) {
      // Only the fence that opened the block closes it, so ~~~ inside ``` is text. With no closing
      // line the block runs to the end of the text.
      size_t end = i + 1;
      while (end < lines.size() && Fence(lines[end]) != fence) ++end;
      block(i + 1, end, true);
      i = end + 1;
    } else if (Indent(lines[i]) >= kCodeIndent && !IsBlank(lines[i]) && (i == 0 || IsBlank(lines[i - 1]))) {
      // Indented lines directly below a paragraph never get here, as they continue it. Blank lines
      // within the block stay in it; those at its end are cut off.
      size_t end = i;
      while (end < lines.size() && (IsBlank(lines[end]) || Indent(lines[end]) >= kCodeIndent)) ++end;
      while (end > i && IsBlank(lines[end - 1])) --end;
      block(i, end, false);
      i = end;
    } else {
      ++i;
    }
  }
}

}  // namespace

std::vector<TReadmeBlock> ReadReadmeBlocks(const std::string& markdown) {
  const std::vector<std::string> lines = SplitLines(markdown);
  std::vector<TReadmeBlock> blocks;
  VisitBlocks(lines, [&](size_t first, size_t end, bool fenced) {
    TReadmeBlock block;
    block.Line = static_cast<int>(first) + 1;
    // A fenced block's text starts below its fence, so the search for the marker has to start from
    // the fence line, one higher.
    block.Marker = MarkerAbove(lines, fenced ? first - 1 : first);
    for (size_t i = first; i < end; ++i) block.Text += (fenced ? lines[i] : Unindented(lines[i])) + "\n";
    blocks.push_back(std::move(block));
  });
  return blocks;
}

int CountReadmeMarkers(const std::string& markdown) {
  static const std::regex marker(R"(<!--\s*(snippet|not run)\s*:)");
  return static_cast<int>(std::distance(std::sregex_iterator(markdown.begin(), markdown.end(), marker),
                                        std::sregex_iterator()));
}

std::vector<std::string> ReadmeInlineTexts(const std::string& markdown) {
  std::vector<std::string> lines = SplitLines(markdown);
  VisitBlocks(lines, [&](size_t first, size_t end, bool fenced) {
    // For an unclosed fence this moves end past the last line, which the loop's second condition
    // catches. Lines are cleared, not erased, because VisitBlocks is still walking them by index.
    if (fenced) --first, ++end;  // the fence lines too
    for (size_t i = first; i < end && i < lines.size(); ++i) lines[i].clear();
  });
  std::string prose;
  for (const std::string& line : lines) prose += line + "\n";
  // Group 1 is a code span, group 2 a link target, and a match sets just one of them. The lines
  // were joined first so that a span wrapped over two lines is still found.
  static const std::regex span(R"(`([^`]+)`|\]\(([^)\s]+)\))");
  std::vector<std::string> texts;
  for (auto it = std::sregex_iterator(prose.begin(), prose.end(), span); it != std::sregex_iterator(); ++it)
    texts.push_back((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
  return texts;
}
