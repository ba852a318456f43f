#pragma once
// The code blocks of a Markdown text (indented by four blanks, or fenced by ``` or ~~~),
// each with the HTML comment just above it that says what it is:
//
//   <!-- snippet: NAME -->      a test runs the block, knowing it by NAME
//   <!-- not run: REASON -->    no test runs it, for REASON
#include <string>
#include <vector>

struct TReadmeBlock {
  int Line = 0;        // of the block's first line, from 1
  std::string Marker;  // the comment's text, blanks folded; empty when there is none
  std::string Text;    // the block's lines without their indentation, each ending in "\n"
};

std::vector<TReadmeBlock> ReadReadmeBlocks(const std::string& markdown);

// How many marker comments the text holds, whether a block follows them or not.
int CountReadmeMarkers(const std::string& markdown);

// The text of every `inline code` span and every link target of the text, outside blocks.
std::vector<std::string> ReadmeInlineTexts(const std::string& markdown);
