#include "support/crc32.h"

#include <gtest/gtest.h>

#include <string_view>

#include "support/strings.h"

namespace support {
namespace {

uint32_t crcOf(std::string_view text, uint32_t start = 0xFFFFFFFFu) {
  uint32_t reg = start;
  for (char c : text) reg = crc32Update(static_cast<uint8_t>(c), reg);
  return reg;
}

TEST(Crc32, CheckValue) {
  EXPECT_EQ(crcOf("123456789"), 0x340BC6D9u);
  EXPECT_EQ(~crcOf("123456789"), 0xCBF43926u);
  // Asked again, the same answer.
  EXPECT_EQ(crcOf("123456789"), 0x340BC6D9u);
  EXPECT_EQ(crcOf(""), 0xFFFFFFFFu);
}

TEST(Crc32, TableEntries) {
  // From a zero register the step returns the table entry of the byte.
  EXPECT_EQ(crc32Update(0, 0), 0u);
  EXPECT_EQ(crc32Update(1, 0), 0x77073096u);
  EXPECT_EQ(crc32Update(255, 0), 0x2D02EF8Du);
  EXPECT_EQ(crc32Update(128, 0), 0xEDB88320u);
}

TEST(Crc32, NameHashFoldsLatinCaseOnly) {
  auto lowered = [](std::string_view name) {
    uint32_t reg = 0xFFFFFFFFu;
    for (char c : name) reg = crc32Update(lowerCaseChar(static_cast<uint8_t>(c)), reg);
    return reg;
  };
  EXPECT_EQ(lowered("Sysop Name"), lowered("SYSOP NAME"));
  EXPECT_EQ(lowered("Sysop Name"), crcOf("sysop name"));
  // Cyrillic "Иван" and "иван" in code page 866 hash differently.
  EXPECT_NE(lowered("\x88\xA2\xA0\xAD"), lowered("\xA8\xA2\xA0\xAD"));
}

}  // namespace
}  // namespace support
