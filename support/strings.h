// Strings and numbers of the whole system.
//
// A text is a std::string (or std::string_view) of raw code page 866 bytes.
// The system's strings hold at most kMaxString bytes; every operation that
// builds a string keeps its first kMaxString bytes. Case folding is ASCII
// only: bytes 128..255 (Cyrillic letters) never change case anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace support {

inline constexpr std::size_t kMaxString = 255;

// Keeps the first `capacity` bytes of `text` (capacity is clamped to kMaxString).
std::string capString(std::string_view text, std::size_t capacity = kMaxString);

std::string upperCase(std::string_view text);                   // a..z -> A..Z, nothing else
uint8_t lowerCaseChar(uint8_t c);                               // A..Z -> a..z, nothing else
bool equalsIgnoreCase(std::string_view a, std::string_view b);  // ASCII folding

std::string trimLeft(std::string_view text, char c);
std::string trimRight(std::string_view text, char c);
std::string trimBoth(std::string_view text, char c);

// Right-justified field: a text at least `width` long is cut to its first
// `width` bytes (1999 in width 2 is "19"); width <= 0 gives "".
std::string padLeft(std::string_view text, char fill, int width);
// Left-justified field of exactly `width` bytes.
std::string padRight(std::string_view text, char fill, int width);

std::string intToStr(int32_t value);

// The common conversion: optional blanks, sign, decimal digits or "$" and hex
// digits; the whole text must be consumed; the value must fit 32 bits (hex is
// a 32-bit pattern). Returns the 1-based error position, 0 on success; the
// value is 0 on failure. A number too large for 32 bits fails at the digit
// that makes it too large.
int parseInteger(std::string_view text, int32_t* value);
// Trims blanks, parses; 0 for a non-number. Results outside -32768..32767 are
// returned as parsed (widened), callers pass small numbers only.
int32_t strToInt(std::string_view text);
// Parses the unchanged text; stores 0..65535 (0 on failure or out of range)
// and returns the error position (0 = success; out of range counts as a
// failure at position 1).
int strToWord(std::string_view text, uint16_t* value);

// Word n (from 1); separators blank, tab and ";". A word right after a ";" is
// returned with that ";" in front. "" when there are fewer words.
std::string extractWord(std::string_view text, int n);

// Appends "\" unless the path is empty or already ends in "\".
std::string addBackslash(std::string_view path);
void addBackslashInPlace(std::string& path);

// 1-based position of the last `c` in `text`, 0 when absent.
std::size_t lastCharPos(char c, std::string_view text);

}  // namespace support
