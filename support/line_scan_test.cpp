#include "support/line_scan.h"

#include <gtest/gtest.h>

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
        EXPECT_EQ(findLineByteOrSoftCr(text.data(), n), plainSoft) << n << " " << at << " " << int(b);
      }
    }
  }
}

}  // namespace
}  // namespace support
