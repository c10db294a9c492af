/*
 * Pins down the string and number helpers, mostly through tables of input and expected result. The
 * tables concentrate on the edges: empty text, the 255-byte cap, the ends of the 16-bit and 32-bit
 * ranges, and the exact error positions that callers may report.
 */
#include "support/strings.h"

#include <gtest/gtest.h>

#include <string>

namespace support {
namespace {

// Bytes 128..255 must come back from upperCase unchanged, and lowerCaseChar is checked on all 256
// values, where only A..Z move, by 32.
TEST(UpperCase, FoldsLatinLettersOnly) {
  EXPECT_EQ(upperCase("aZ9"), "AZ9");
  std::string high;
  for (int b = 128; b < 256; ++b) high.push_back(static_cast<char>(b));
  EXPECT_EQ(upperCase(high), high);
  for (int b = 0; b < 256; ++b) {
    uint8_t expected =
        (b >= 'A' && b <= 'Z') ? static_cast<uint8_t>(b + 32) : static_cast<uint8_t>(b);
    EXPECT_EQ(lowerCaseChar(static_cast<uint8_t>(b)), expected) << b;
  }
  EXPECT_TRUE(equalsIgnoreCase("News.Ctl", "NEWS.CTL"));
  // Cyrillic "а" (0xA0) and "А" (0x80) are different bytes and stay different.
  EXPECT_FALSE(equalsIgnoreCase("\xA0", "\x80"));
  EXPECT_FALSE(equalsIgnoreCase("ab", "abc"));
}

TEST(Strings, ResultsKeepTheFirst255Bytes) {
  std::string longText(300, 'x');
  EXPECT_EQ(upperCase(longText).size(), 255u);
  EXPECT_EQ(capString(longText).size(), 255u);
  EXPECT_EQ(capString("abcdef", 3), "abc");
  EXPECT_EQ(padLeft("", '0', 400).size(), 255u);
  // The path already fills all 255 bytes, so the added backslash is the byte that gets cut.
  EXPECT_EQ(addBackslash(std::string(255, 'a')).size(), 255u);
}

TEST(Strings, Trim) {
  EXPECT_EQ(trimLeft("  a b  ", ' '), "a b  ");
  EXPECT_EQ(trimRight("  a b  ", ' '), "  a b");
  EXPECT_EQ(trimBoth("  a b  ", ' '), "a b");
  EXPECT_EQ(trimBoth("    ", ' '), "");
  // Only the given character is trimmed; tabs do not count as blanks here.
  EXPECT_EQ(trimBoth("\tx\t", ' '), "\tx\t");
}

// Both directions keep the first bytes when the text is too long, so "1999" in width 2 is "19",
// not "99". A zero or negative width gives an empty text.
TEST(Strings, PadLeftAndRight) {
  struct Case {
    bool left;
    const char* text;
    char fill;
    int width;
    const char* expected;
  } cases[] = {
      {true, "7", '0', 2, "07"},       {true, "1999", '0', 2, "19"},
      {true, "5", ' ', 2, " 5"},       {true, "12", '0', 2, "12"},
      {true, "x", '0', 0, ""},         {true, "x", '0', -3, ""},
      {false, "abc", '-', 5, "abc--"}, {false, "abcdef", '-', 4, "abcd"},
      {false, "abc", '-', 3, "abc"},   {false, "abc", '-', 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.left ? padLeft(c.text, c.fill, c.width) : padRight(c.text, c.fill, c.width),
              c.expected)
        << (c.left ? "padLeft " : "padRight ") << c.text << " " << c.width;
  }
}

TEST(Strings, IntToStr) {
  EXPECT_EQ(intToStr(0), "0");
  EXPECT_EQ(intToStr(-7), "-7");
  EXPECT_EQ(intToStr(65535), "65535");
  // The lowest value is written as a subtraction because 2147483648 does not fit a 32-bit int.
  EXPECT_EQ(intToStr(-2147483647 - 1), "-2147483648");
}

// Positions count from 1, and a text that stops too early fails one past its end: three blanks
// give 4, a lone sign gives 2. Leading blanks are skipped but a trailing one is an error, so "5 "
// fails at 2. Overflow is reported at the digit that causes it: "$100000000" fails at 10, its
// ninth hex digit after the "$". Leading zeros do not use up the 32 bits, and "$FFFFFFFF" is the
// bit pattern of -1.
TEST(ParseInteger, ValuesAndErrorPositions) {
  struct Case {
    const char* text;
    int pos;
    int32_t value;
  } cases[] = {
      {"42", 0, 42},
      {"   42", 0, 42},
      {"+42", 0, 42},
      {"-42", 0, -42},
      {"$1F", 0, 31},
      {"$1f", 0, 31},
      {"-$10", 0, -16},
      {"$FFFFFFFF", 0, -1},
      {"$00000000FF", 0, 255},
      {"2147483647", 0, 2147483647},
      {"-2147483648", 0, -2147483647 - 1},
      {"", 1, 0},
      {"   ", 4, 0},
      {"+", 2, 0},
      {"-", 2, 0},
      {"$", 2, 0},
      {"$G", 2, 0},
      {"12x", 3, 0},
      {"5 ", 2, 0},
      {"\t5", 1, 0},
      {"4 2", 2, 0},
      {"2147483648", 10, 0},
      {"-2147483649", 11, 0},
      {"$100000000", 10, 0},
      {"1$", 2, 0},
  };
  for (const Case& c : cases) {
    // The odd starting value shows that a failed parse really stores 0 and does not leave the
    // variable alone.
    int32_t value = 12345;
    EXPECT_EQ(parseInteger(c.text, &value), c.pos) << "'" << c.text << "'";
    EXPECT_EQ(value, c.value) << "'" << c.text << "'";
  }
}

// Unlike parseInteger, trailing blanks are accepted, but a blank between digits still makes the
// text a non-number.
TEST(StrToInt, TrimsAndGivesZeroForNonNumbers) {
  EXPECT_EQ(strToInt("  42  "), 42);
  EXPECT_EQ(strToInt("4 2"), 0);
  EXPECT_EQ(strToInt("$1F"), 31);
  EXPECT_EQ(strToInt("-7"), -7);
  EXPECT_EQ(strToInt(""), 0);
  EXPECT_EQ(strToInt("abc"), 0);
  // Wider than 16 bits: passed through as parsed, not folded.
  EXPECT_EQ(strToInt("70000"), 70000);
  EXPECT_EQ(strToInt("-40000"), -40000);
}

// Two kinds of failure meet here. Bad syntax keeps the parser's position, as "12x" gives 3, while
// a number outside 0..65535 gives 1: "$FFFFFFFF" parses as -1 and so is out of range.
TEST(StrToWord, ErrorPositionsAndRange) {
  struct Case {
    const char* text;
    int pos;
    uint16_t value;
  } cases[] = {
      {"12x", 3, 0},       {" 5", 0, 5},        {"5 ", 2, 0}, {"", 1, 0},
      {"65535", 0, 65535}, {"$FFFF", 0, 65535}, {"0", 0, 0},  {"65536", 1, 0},
      {"-1", 1, 0},        {"$FFFFFFFF", 1, 0}, {"+8", 0, 8},
  };
  for (const Case& c : cases) {
    uint16_t value = 999;
    EXPECT_EQ(strToWord(c.text, &value), c.pos) << "'" << c.text << "'";
    EXPECT_EQ(value, c.value) << "'" << c.text << "'";
  }
}

// A ";" separates words yet stays in front of a word that directly follows it: "a;b" has ";b" as
// word 2, but in "a ; b" the blank after it makes word 2 plain "b". A ";" with no word behind it
// yields nothing, and word 0 is empty.
TEST(ExtractWord, SeparatorsAndSemicolonPrefix) {
  const std::string intl = "\x01INTL 2:5020/52 2:5020/1";
  struct Case {
    std::string text;
    int n;
    const char* expected;
  } cases[] = {
      {intl, 1, "\x01INTL"},  {intl, 2, "2:5020/52"}, {intl, 3, "2:5020/1"}, {intl, 4, ""},
      {"a ;b", 2, ";b"},      {"a;b", 2, ";b"},       {"a ; b", 2, "b"},     {"a b", 3, ""},
      {"  a\t\tb  ", 2, "b"}, {";a", 1, ";a"},        {"", 1, ""},           {" ; ", 1, ""},
      {"a b", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extractWord(c.text, c.n), c.expected) << "'" << c.text << "' " << c.n;
  }
}

TEST(AddBackslash, BothForms) {
  EXPECT_EQ(addBackslash(""), "");
  EXPECT_EQ(addBackslash("C:\\MAIL"), "C:\\MAIL\\");
  EXPECT_EQ(addBackslash("C:\\MAIL\\"), "C:\\MAIL\\");
  std::string path = "NET";
  addBackslashInPlace(path);
  EXPECT_EQ(path, "NET\\");
  // The second call must change nothing, since the path now ends in a backslash.
  addBackslashInPlace(path);
  EXPECT_EQ(path, "NET\\");
  std::string empty;
  addBackslashInPlace(empty);
  EXPECT_EQ(empty, "");
}

// Counting from 1 leaves 0 free to mean absent. In C:\A\B.TXT the backslashes are at 3 and 5, and
// the last one wins.
TEST(LastCharPos, OneBasedOrZero) {
  EXPECT_EQ(lastCharPos('\\', "C:\\A\\B.TXT"), 5u);
  EXPECT_EQ(lastCharPos('/', "C:\\A\\B.TXT"), 0u);
  EXPECT_EQ(lastCharPos('a', "a"), 1u);
  EXPECT_EQ(lastCharPos('a', ""), 0u);
}

}  // namespace
}  // namespace support
