#pragma once
// Turns a stock symbol into a safe file-name part (for the chart images "W_<name>.gif").
#include <string>

// Keeps ".", "0"-"9", "A"-"Z" and "a"-"z"; every other byte, "_" and "-" included, becomes
// "_" and two upper-case hexadecimal digits, so distinct texts give distinct names.
std::string FileNameEncode(const std::string& text);
