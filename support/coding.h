// The one byte codec: little-endian integers, fixed NUL-terminated text
// fields and length-prefixed text fields.
//
// Every record of every message-base format is read and written field by
// field through these functions, never by casting a struct onto the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/net_address.h"

namespace support {

inline void encodeFixed16(uint8_t* dst, uint16_t v) {
  dst[0] = static_cast<uint8_t>(v);
  dst[1] = static_cast<uint8_t>(v >> 8);
}
inline void encodeFixed32(uint8_t* dst, uint32_t v) {
  dst[0] = static_cast<uint8_t>(v);
  dst[1] = static_cast<uint8_t>(v >> 8);
  dst[2] = static_cast<uint8_t>(v >> 16);
  dst[3] = static_cast<uint8_t>(v >> 24);
}
inline uint16_t decodeFixed16(const uint8_t* src) {
  return static_cast<uint16_t>(src[0] | (src[1] << 8));
}
inline uint32_t decodeFixed32(const uint8_t* src) {
  return static_cast<uint32_t>(src[0]) | (static_cast<uint32_t>(src[1]) << 8) |
         (static_cast<uint32_t>(src[2]) << 16) | (static_cast<uint32_t>(src[3]) << 24);
}

// Appending forms, for records built in a std::string.
inline void putFixed16(std::string* dst, uint16_t v) {
  uint8_t b[2];
  encodeFixed16(b, v);
  dst->append(reinterpret_cast<const char*>(b), 2);
}
inline void putFixed32(std::string* dst, uint32_t v) {
  uint8_t b[4];
  encodeFixed32(b, v);
  dst->append(reinterpret_cast<const char*>(b), 4);
}

// The field's text up to its first NUL, or all `size` bytes when it has none.
std::string fixedToString(const uint8_t* field, std::size_t size);
// The same text as a view into the field.
std::string_view fixedToView(const uint8_t* field, std::size_t size);
// Writes the text and one NUL into the field; a text of `size` bytes or more
// keeps its first size-1 bytes so the field always ends in NUL. Bytes after
// the NUL are left as they were (clear the field first for a clean one).
void stringToFixed(std::string_view text, std::size_t size, uint8_t* field);

// A length-prefixed field of `capacity` text bytes (capacity + 1 bytes in
// all): one length byte, then the text. A length byte above the capacity
// (a damaged record) counts as the capacity.
std::string prefixedToString(const uint8_t* field, std::size_t capacity);
// The same text as a view into the field, for a reader that decodes many
// records into the same strings and would not allocate for each.
std::string_view prefixedView(const uint8_t* field, std::size_t capacity);
// Writes the first `capacity` bytes of the text (capacity at most 255) and
// its length; the unused bytes after it become 0, so that a record holds
// nothing of an earlier, longer text.
void stringToPrefixed(std::string_view text, std::size_t capacity, uint8_t* field);

// A 4D address as four 16-bit fields, zone, net, node, point: 8 bytes, the
// layout of the Squish and Ezycom message headers.
inline NetAddress decodeAddress4D(const uint8_t* src) {
  return NetAddress{decodeFixed16(src), decodeFixed16(src + 2), decodeFixed16(src + 4),
                    decodeFixed16(src + 6)};
}
inline void encodeAddress4D(const NetAddress& a, uint8_t* dst) {
  encodeFixed16(dst, a.zone);
  encodeFixed16(dst + 2, a.net);
  encodeFixed16(dst + 4, a.node);
  encodeFixed16(dst + 6, a.point);
}

}  // namespace support
