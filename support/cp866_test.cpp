/*
 * Checks the conversion between code page 866 and UTF-8 both ways. A round trip over the byte
 * values shows that the two directions agree; fixed pairs and exact byte strings then pin the
 * values themselves, which a round trip alone can't do. The last test feeds in characters the code
 * page lacks and broken UTF-8.
 */
#include "support/cp866.h"

#include <gtest/gtest.h>

#include <string>

namespace support {
namespace {

// This holds only while no code point stands twice in the table, as the reverse search returns the
// first match.
TEST(Cp866, EveryHighByteRoundTrips) {
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(cp866FromUtf8(cp866ToUtf8(one)), one) << b;
    EXPECT_EQ(unicodeToCp866(cp866ToUnicode(static_cast<uint8_t>(b))), b) << b;
  }
}

TEST(Cp866, TableLandmarks) {
  struct Case {
    uint8_t byte;
    char32_t cp;
  } cases[] = {
      {0x41, U'A'}, {0x80, U'А'}, {0x9F, U'Я'}, {0xA0, U'а'}, {0xAF, U'п'},      {0xB0, U'░'},
      {0xB3, U'│'}, {0xC4, U'─'}, {0xC9, U'╔'}, {0xDB, U'█'}, {0xDF, U'▀'},      {0xE0, U'р'},
      {0xEF, U'я'}, {0xF0, U'Ё'}, {0xF1, U'ё'}, {0xF2, U'Є'}, {0xF3, U'є'},      {0xF4, U'Ї'},
      {0xF5, U'ї'}, {0xF6, U'Ў'}, {0xF7, U'ў'}, {0xF8, U'°'}, {0xF9, U'∙'},      {0xFA, U'·'},
      {0xFB, U'√'}, {0xFC, U'№'}, {0xFD, U'¤'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp866ToUnicode(c.byte), c.cp) << int(c.byte);
    EXPECT_EQ(unicodeToCp866(c.cp), c.byte) << int(c.byte);
  }
}

TEST(Cp866, RussianTextToExactBytes) {
  EXPECT_EQ(cp866FromUtf8("Съешь же ещё этих мягких французских булок, да выпей чаю. ЁЖ!"),
            "\x91\xEA\xA5\xE8\xEC \xA6\xA5 \xA5\xE9\xF1 \xED\xE2\xA8\xE5 \xAC\xEF\xA3\xAA\xA8\xE5 "
            "\xE4\xE0\xA0\xAD\xE6\xE3\xA7\xE1\xAA\xA8\xE5 \xA1\xE3\xAB\xAE\xAA, \xA4\xA0 "
            "\xA2\xEB\xAF\xA5\xA9 \xE7\xA0\xEE. \xF0\x86!");
  // Every letter of the alphabet, both cases.
  const std::string upper = "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ";
  const std::string lower = "абвгдеёжзийклмнопрстуфхцчшщъыьэюя";
  std::string upperBytes, lowerBytes;
  for (int i = 0; i < 32; ++i) {
    upperBytes.push_back(static_cast<char>(0x80 + i));
    // Lower case lies in two runs: index 15 gives 0xAF, and index 16 jumps to 0xE0.
    lowerBytes.push_back(static_cast<char>(i < 16 ? 0xA0 + i : 0xE0 + i - 16));
  }
  // Ё comes after six letters but its byte lies outside the runs, so it is put in at offset 6.
  upperBytes.insert(6, 1, '\xF0');
  lowerBytes.insert(6, 1, '\xF1');
  EXPECT_EQ(cp866FromUtf8(upper), upperBytes);
  EXPECT_EQ(cp866FromUtf8(lower), lowerBytes);
  EXPECT_EQ(cp866ToUtf8(upperBytes + lowerBytes), upper + lower);
}

TEST(Cp866, UnknownAndMalformedInputBecomesQuestionMarks) {
  EXPECT_EQ(cp866FromUtf8("a€b"), "a?b");  // no euro sign in the code page
  EXPECT_EQ(cp866FromUtf8("x😀y"), "x?y");  // four-byte sequence
  EXPECT_EQ(cp866FromUtf8("ü"), "?");
  EXPECT_EQ(cp866FromUtf8("\x80z"), "?z");    // stray continuation byte
  EXPECT_EQ(cp866FromUtf8("\xD0"), "?");      // cut at the end
  EXPECT_EQ(cp866FromUtf8("\xD0z"), "?z");    // cut before a plain byte
  // The two bytes decode to 0, below the 0x80 that a two-byte form must reach, and together become
  // one question mark.
  EXPECT_EQ(cp866FromUtf8("\xC0\x80"), "?");  // overlong NUL
  EXPECT_EQ(cp866FromUtf8("\xFF"), "?");
  EXPECT_EQ(unicodeToCp866(0x1F600), '?');
  // The length 3 is given because a plain literal would end at the NUL.
  EXPECT_EQ(cp866FromUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

}  // namespace
}  // namespace support
