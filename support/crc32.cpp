#include "support/crc32.h"

#include <array>

namespace support {

namespace {

// Built by the compiler: one shared table, ready before the first call and
// never rebuilt, with nothing to guard.
constexpr std::array<uint32_t, 256> makeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    table[i] = r;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = makeTable();
static_assert(kTable[1] == 0x77073096u && kTable[255] == 0x2D02EF8Du);

}  // namespace

uint32_t crc32Update(uint8_t byte, uint32_t reg) {
  return kTable[(reg ^ byte) & 0xFF] ^ (reg >> 8);
}

}  // namespace support
