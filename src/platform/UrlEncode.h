#pragma once
// Percent-encoding of free text for the alert configuration string, and the byte-escaping
// pass that it shares with FileNameEncode.
#include <string>

// Keeps "A"-"Z", "a"-"z", "0"-"9", "-", "." and "_"; every other byte (the blank, control
// bytes and bytes 0x80-0xFF included) becomes "%" and two upper-case hexadecimal digits.
std::string UrlEncode(const std::string& text);

// Copies every byte for which keep(byte) holds and writes every other one as `marker`
// followed by its value (0-255) as two upper-case hexadecimal digits, in one pass over a
// result reserved at its final length. Bytes are passed to keep as unsigned values.
std::string EscapeBytes(const std::string& text, char marker, bool (*keep)(unsigned char byte));

// "A"-"Z", "a"-"z" and "0"-"9".
bool IsAsciiAlphanumeric(unsigned char byte);
