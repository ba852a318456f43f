#pragma once
// Comma text: the token lists of window configuration strings and of menu paths.
//
// Leading blanks and control characters (codes 1 to 32) are skipped. A token that starts
// with a double quote runs to the closing double quote (two double quotes inside stand for
// one; an unclosed quote runs to the end of the text), and commas and blanks are part of
// it. Any other token runs up to a comma or a blank or control character. After a token,
// blanks and control characters are skipped; a comma there is skipped with the blanks and
// control characters behind it. So a run of blanks alone separates two tokens, two commas
// in a row give an empty token between them, and a comma that is the very last character
// of the text adds an empty last token. A byte of code 0 is an ordinary token character.
#include <string>
#include <string_view>
#include <vector>

std::vector<std::string> SplitCommaText(std::string_view text);

// `text` without the blanks and control characters (codes 1 to 32) at both ends.
std::string TrimBlanks(std::string_view text);
