#pragma once
// The text encoding of the HTTP tunnel's uploads: bytes in groups of three, most
// significant bit first, each group of 24 bits written as four characters of 6 bits from
// a 64-character alphabet that is safe in a form body ("a"-"z", "A"-"Z", "0"-"9", "_",
// "-"). A last group of one byte gives two characters, of two bytes three; nothing pads
// the output.
#include <string>

// Builds the alphabet; run once at library start-up, before any P64Encode. Raises
// EAssertionFailed when the alphabet does not come out at 64 characters.
void BuildP64Alphabet();

// The encoded text: 4 x (n / 3) characters, plus (n % 3) + 1 when n % 3 is not 0.
// Raises EAssertionFailed while the alphabet has not been built.
std::string P64Encode(const std::string& bytes);

// The number of characters P64Encode gives for `byteCount` bytes.
size_t P64EncodedSize(size_t byteCount);
