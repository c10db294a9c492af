// CRC-32 (ISO 3309 / IEEE 802.3, reflected, polynomial 0xEDB88320), the
// one-byte step only: callers choose start value, case folding and inversion.
#pragma once

#include <cstdint>
#include <string_view>

namespace support {

uint32_t crc32Update(uint8_t byte, uint32_t reg);

// The register after `text`, each byte first put through `fold`, from
// 0xFFFFFFFF and not inverted: the recipient-name CRC of the formats that
// index names by it, each format with the case folding its readers use.
template <typename Fold>
uint32_t crc32Folded(std::string_view text, Fold fold) {
  uint32_t reg = 0xFFFFFFFF;
  for (char c : text) reg = crc32Update(fold(static_cast<uint8_t>(c)), reg);
  return reg;
}

}  // namespace support
