/*
 * Checks the byte codec against literal bytes, so that a mistake made alike in writing and reading
 * can't cancel out. Integers must come out low byte first, and both text forms must cut long input
 * to fit. Each test fills its own local buffers, so they share no state.
 */
#include "support/coding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace support {
namespace {

TEST(Coding, LittleEndianRoundTrip) {
  uint8_t b[4];
  encodeFixed32(b, 0x12345678u);
  EXPECT_EQ(b[0], 0x78);
  EXPECT_EQ(b[3], 0x12);
  EXPECT_EQ(decodeFixed32(b), 0x12345678u);
  encodeFixed16(b, 0xBEEF);
  EXPECT_EQ(b[0], 0xEF);
  EXPECT_EQ(b[1], 0xBE);
  EXPECT_EQ(decodeFixed16(b), 0xBEEF);
  std::string rec;
  putFixed16(&rec, 0x0102);
  putFixed32(&rec, 0xFFFFFFFEu);
  // 0x0102 gives 02 01 and 0xFFFFFFFE gives FE FF FF FF, appended without a gap.
  EXPECT_EQ(rec, std::string("\x02\x01\xFE\xFF\xFF\xFF", 6));
}

TEST(Coding, StringToFixed) {
  uint8_t three[3] = {'x', 'x', 'x'};
  stringToFixed("abc", 3, three);
  EXPECT_EQ(std::memcmp(three, "ab\0", 3), 0);

  uint8_t five[5] = {'1', '2', '3', '4', '5'};
  stringToFixed("a", 5, five);
  // Only "a" and its NUL are written, so the old 3, 4 and 5 stay. The literal is split because
  // "\0345" would read as the octal escape \034 followed by 5.
  EXPECT_EQ(std::memcmp(five,
                        "a\0"
                        "345",
                        5),
            0);

  uint8_t exact[4] = {'1', '2', '3', '4'};
  stringToFixed("abcd", 4, exact);
  EXPECT_EQ(std::memcmp(exact, "abc\0", 4), 0);

  uint8_t one[1] = {'z'};
  stringToFixed("abc", 1, one);
  EXPECT_EQ(one[0], 0);

  // Size 0 leaves no room even for the NUL; the array has one byte so that a stray write would
  // show.
  uint8_t none[1] = {'z'};
  stringToFixed("abc", 0, none);
  EXPECT_EQ(none[0], 'z');
}

TEST(Coding, FixedToString) {
  const uint8_t withNul[4] = {'a', 'b', 0, 'x'};
  EXPECT_EQ(fixedToString(withNul, 4), "ab");
  const uint8_t full[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(fixedToString(full, 4), "abcd");
  const uint8_t empty[2] = {0, 'q'};
  EXPECT_EQ(fixedToString(empty, 2), "");
  // Round trip through a field that is too small keeps size-1 bytes.
  uint8_t field[6] = {};
  stringToFixed("Sysop Name", 6, field);
  EXPECT_EQ(fixedToString(field, 6), "Sysop");
}

TEST(Coding, PrefixedStrings) {
  uint8_t field[6];
  // The x filling proves that the two unused bytes are really set to 0.
  std::memset(field, 'x', sizeof field);
  stringToPrefixed("abc", 5, field);
  EXPECT_EQ(std::memcmp(field,
                        "\x03"
                        "abc\0\0",
                        6),
            0);
  EXPECT_EQ(prefixedToString(field, 5), "abc");
  // A text longer than the field keeps its first `capacity` bytes.
  stringToPrefixed("abcdefgh", 5, field);
  EXPECT_EQ(std::memcmp(field,
                        "\x05"
                        "abcde",
                        6),
            0);
  EXPECT_EQ(prefixedToString(field, 5), "abcde");
  // A length byte beyond the field reads no further than the field.
  field[0] = 200;
  EXPECT_EQ(prefixedToString(field, 5), "abcde");
  EXPECT_EQ(prefixedView(field, 5), "abcde");
  // The view must point just past the length byte, into the field itself, not at a copy.
  EXPECT_EQ(static_cast<const void*>(prefixedView(field, 5).data()), field + 1);
  stringToPrefixed("", 5, field);
  EXPECT_EQ(field[0], 0);
  EXPECT_EQ(prefixedToString(field, 5), "");
}

}  // namespace
}  // namespace support
