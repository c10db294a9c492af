#include "support/line_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace support {
namespace {

// Each line byte at every place of texts long enough to pass through the
// sixteen-byte, eight-byte and single-byte steps, against a plain loop.
TEST(LineScan, AgreesWithAPlainLoopAtEveryPlace) {
  const std::vector<uint8_t> kBytes = {13, 10, 0, kSoftCr, ' ', 0x8C, 0x8E, 0xFF};
  for (std::size_t n : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 31u, 40u}) {
    for (std::size_t at = 0; at <= n; ++at) {
      for (uint8_t b : kBytes) {
        std::vector<uint8_t> text(n + 1, 'x');  // one guard byte past n, never looked at
        text[n] = 13;
        if (at < n) text[at] = b;
        std::size_t plain = n, plainSoft = n;
        for (std::size_t i = 0; i < n; ++i) {
          bool line = text[i] == 13 || text[i] == 10 || text[i] == 0;
          if (line && plain == n) plain = i;
          if ((line || text[i] == kSoftCr) && plainSoft == n) plainSoft = i;
        }
        EXPECT_EQ(findLineByte(text.data(), n), plain) << n << " " << at << " " << int(b);
        EXPECT_EQ(findLineByteOrSoftCr(text.data(), n), plainSoft)
            << n << " " << at << " " << int(b);
      }
    }
  }
}

// The map answers as the scan does, from every start and for every room,
// in a block that crosses several 64-byte words.
TEST(LineScan, TheMapAgreesWithTheScan) {
  std::mt19937 rng(7);
  std::vector<uint8_t> block(300);
  for (uint8_t& b : block) {
    const int r = static_cast<int>(rng() % 40);
    b = r == 0   ? 13
        : r == 1 ? 10
        : r == 2 ? 0
        : r == 3 ? kSoftCr
                 : static_cast<uint8_t>('a' + r % 26);
  }
  LineByteMap map, soft;
  for (std::size_t n : {std::size_t{0}, std::size_t{63}, std::size_t{64}, std::size_t{300}}) {
    map.build(block.data(), n);
    soft.buildWithSoftCr(block.data(), n);
    for (std::size_t from = 0; from <= n; ++from) {
      for (std::size_t room : {std::size_t{0}, std::size_t{1}, std::size_t{17}, n - from}) {
        if (from + room > n) continue;
        EXPECT_EQ(map.find(from, room), findLineByte(block.data() + from, room))
            << n << " " << from;
        EXPECT_EQ(soft.find(from, room), findLineByteOrSoftCr(block.data() + from, room))
            << n << " " << from;
      }
    }
  }
}

}  // namespace
}  // namespace support
