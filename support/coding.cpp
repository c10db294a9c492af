/*
 * Converts between text and the raw bytes of two field layouts, one ended by NUL and one led by a
 * length byte. The string readers copy what the view readers find, so the bounds are worked out
 * once per layout. A view stays good only as long as the field's own bytes do.
 */
#include "support/coding.h"

#include <cstring>

namespace support {

std::string fixedToString(const uint8_t* field, std::size_t size) {
  return std::string(fixedToView(field, size));
}

std::string_view fixedToView(const uint8_t* field, std::size_t size) {
  const void* nul = std::memchr(field, 0, size);
  std::size_t len = nul ? static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - field) : size;
  return std::string_view(reinterpret_cast<const char*>(field), len);
}

void stringToFixed(std::string_view text, std::size_t size, uint8_t* field) {
  if (size == 0) return;
  std::size_t len = text.size() < size ? text.size() : size - 1;
  // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
  if (len > 0) std::memcpy(field, text.data(), len);
  field[len] = 0;
}

std::string prefixedToString(const uint8_t* field, std::size_t capacity) {
  return std::string(prefixedView(field, capacity));
}

std::string_view prefixedView(const uint8_t* field, std::size_t capacity) {
  std::size_t len = field[0] < capacity ? field[0] : capacity;
  return std::string_view(reinterpret_cast<const char*>(field + 1), len);
}

void stringToPrefixed(std::string_view text, std::size_t capacity, uint8_t* field) {
  if (capacity > 255) capacity = 255;
  std::size_t len = text.size() < capacity ? text.size() : capacity;
  field[0] = static_cast<uint8_t>(len);
  if (len > 0) std::memcpy(field + 1, text.data(), len);
  std::memset(field + 1 + len, 0, capacity - len);
}

}  // namespace support
