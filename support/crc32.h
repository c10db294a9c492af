// CRC-32 (ISO 3309 / IEEE 802.3, reflected, polynomial 0xEDB88320), the
// one-byte step only: callers choose start value, case folding and inversion.
#pragma once

#include <cstdint>

namespace support {

uint32_t crc32Update(uint8_t byte, uint32_t reg);

}  // namespace support
