/*
 * Byte-string helpers: capped copies, case folding, trimming, padding, number parsing and word
 * picking. Most results pass through capString or are held to kMaxString directly, so a longer
 * input is cut and not rejected. The number readers build on parseInteger, which returns 0 for
 * success or the position of the offending byte, and callers must test that code because a failure
 * also leaves the value 0.
 */
#include "support/strings.h"

#include <algorithm>

namespace support {

std::string capString(std::string_view text, std::size_t capacity) {
  // A caller can ask for less than kMaxString but never for more.
  capacity = std::min(capacity, kMaxString);
  return std::string(text.substr(0, capacity));
}

// Only a to z change; bytes above 127 pass through, so letters of a code page keep their case. The
// result is also capped.
std::string upperCase(std::string_view text) {
  std::string out = capString(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

uint8_t lowerCaseChar(uint8_t c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c - 'A' + 'a') : c;
}

// Compares the full texts, without the cap that the copying helpers apply.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerCaseChar(static_cast<uint8_t>(a[i])) != lowerCaseChar(static_cast<uint8_t>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string trimLeft(std::string_view text, char c) {
  std::size_t start = 0;
  while (start < text.size() && text[start] == c) ++start;
  // Capping after the trim means the skipped characters do not use up the capacity.
  return capString(text.substr(start));
}

std::string trimRight(std::string_view text, char c) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == c) --end;
  return capString(text.substr(0, end));
}

// The left trim caps first, so for a very long text the right trim works on the end left by that
// cut.
std::string trimBoth(std::string_view text, char c) { return trimRight(trimLeft(text, c), c); }

std::string padLeft(std::string_view text, char fill, int width) {
  if (width <= 0) return std::string();
  std::size_t w = std::min(static_cast<std::size_t>(width), kMaxString);
  // A text that is already wide enough keeps its first w characters: "12345" at width 4 gives
  // "1234".
  if (text.size() >= w) return std::string(text.substr(0, w));
  std::string out(w - text.size(), fill);
  out.append(text);
  return out;
}

std::string padRight(std::string_view text, char fill, int width) {
  if (width <= 0) return std::string();
  std::size_t w = std::min(static_cast<std::size_t>(width), kMaxString);
  std::string out(text.substr(0, w));
  // The copy above is at most w long, so this can only add fill.
  out.resize(w, fill);
  return out;
}

std::string intToStr(int32_t value) { return std::to_string(value); }

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// Accepts leading spaces, one sign, then decimal digits or $ and hexadecimal digits. Anything
// after the digits is an error, trailing spaces included: "12x" returns 3 and an empty text
// returns 1.
int parseInteger(std::string_view text, int32_t* value) {
  *value = 0;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Positions are 1-based: the byte at index i is at position i + 1.
  auto fail = [&](std::size_t index) {
    *value = 0;
    return static_cast<int>(index + 1);
  };
  if (i < text.size() && text[i] == '$') {
    ++i;
    if (i >= text.size()) return fail(i);
    uint64_t pattern = 0;
    bool significant = false;
    int significantDigits = 0;
    for (; i < text.size(); ++i) {
      int d = hexDigit(text[i]);
      if (d < 0) return fail(i);
      if (d != 0) significant = true;
      // Leading zeros are free, so "$000000001" is 1; a ninth digit counted from the first nonzero
      // one would no longer fit 32 bits.
      if (significant && ++significantDigits > 8) return fail(i);
      pattern = (pattern << 4) | static_cast<uint64_t>(d);
    }
    // A 32-bit pattern: "$FFFFFFFF" is -1; the sign negates the pattern.
    uint32_t bits = static_cast<uint32_t>(pattern);
    // Negating the unsigned value wraps by definition, so "-$1" becomes 0xFFFFFFFF, that is -1,
    // with no signed overflow.
    if (negative) bits = 0u - bits;
    *value = static_cast<int32_t>(bits);
    return 0;
  }
  if (i >= text.size()) return fail(i);
  // The negative side reaches one further, which lets "-2147483648" through.
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return fail(i);
    magnitude = magnitude * 10 + (c - '0');
    // Testing after each digit keeps magnitude far inside 64 bits however long the text is;
    // "2147483648" fails at position 10.
    if (magnitude > limit) return fail(i);
  }
  *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return 0;
}

// Zero stands both for "0" and for a text that is no number; use parseInteger where the difference
// matters.
int32_t strToInt(std::string_view text) {
  int32_t value = 0;
  // A value outside -32768..32767 comes back as parsed: the callers read
  // board numbers, message numbers and address parts, all small, so folding
  // a wider value into 16 bits would only hide a typo behind another number.
  if (parseInteger(trimBoth(text, ' '), &value) != 0) return 0;
  return value;
}

// Does not trim trailing spaces, so callers do that first. "$FFFF" is 65535, but "$FFFFFFFF"
// parses as -1 and is refused.
int strToWord(std::string_view text, uint16_t* value) {
  int32_t parsed = 0;
  int pos = parseInteger(text, &parsed);
  if (pos != 0) {
    *value = 0;
    return pos;
  }
  if (parsed < 0 || parsed > 65535) {
    // Wrapping a negative or too large number would give an address part
    // or a message number nobody wrote; report it as not a word instead.
    *value = 0;
    return 1;
  }
  *value = static_cast<uint16_t>(parsed);
  return 0;
}

namespace {

bool isWordSeparator(char c) { return c == ' ' || c == '\t' || c == ';'; }

}  // namespace

// Words count from 1, and runs of separators count as one. The result is empty when n is below 1
// or there are fewer words.
std::string extractWord(std::string_view text, int n) {
  if (n < 1) return std::string();
  int count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isWordSeparator(text[i])) ++i;
    if (i >= text.size()) break;
    std::size_t start = i;
    while (i < text.size() && !isWordSeparator(text[i])) ++i;
    if (++count == n) {
      std::string word;
      // A semicolon directly before the word is given back with it: word 2 of "a ;b" is ";b", but
      // of "a; b" it is "b".
      if (start > 0 && text[start - 1] == ';') word.push_back(';');
      word.append(text.substr(start, i - start));
      return capString(word);
    }
  }
  return std::string();
}

std::string addBackslash(std::string_view path) {
  std::string out = capString(path);
  addBackslashInPlace(out);
  return out;
}

// An empty path stays empty, so it does not turn into the root directory. A path already at
// kMaxString is left without the backslash.
void addBackslashInPlace(std::string& path) {
  if (!path.empty() && path.back() != '\\' && path.size() < kMaxString) path.push_back('\\');
}

// Positions count from 1 so that 0 can mean not found: 'b' in "abcb" gives 4.
std::size_t lastCharPos(char c, std::string_view text) {
  std::size_t pos = text.rfind(c);
  return pos == std::string_view::npos ? 0 : pos + 1;
}

}  // namespace support
