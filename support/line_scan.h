// Finding where a text line ends, for every format's line reader.
//
// Most of what a walk through a message base costs is looking for the byte
// that ends a line: the scan goes sixteen bytes at a time where the machine
// allows, eight elsewhere. Message texts mix kinds of line bytes: JAM,
// Squish and the others end lines with CR (some writers add LF), end the
// text with NUL; a *.MSG text also has the soft carriage return 0x8D, which
// other formats keep as the code page 866 letter it is there.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace support {

inline constexpr uint8_t kSoftCr = 0x8D;

// Index of the first CR, LF or NUL in p[0, n); n when there is none.
std::size_t findLineByte(const uint8_t* p, std::size_t n);
// Index of the first CR, LF, NUL or 0x8D in p[0, n); n when there is none.
std::size_t findLineByteOrSoftCr(const uint8_t* p, std::size_t n);

// Where the CR, LF and NUL bytes of a whole block lie, found in one pass:
// a reader of many short lines then finds each end with a bit search
// instead of a scan per line, whose start and stop cost more than the scan.
class LineByteMap {
 public:
  // Marks the line bytes of p[0, n); the bytes need not stay.
  void build(const uint8_t* p, std::size_t n);
  // The same with the soft carriage return 0x8D marked too (*.MSG).
  void buildWithSoftCr(const uint8_t* p, std::size_t n);
  void clear() { size_ = 0; }
  // The marks, one bit a byte, 64 to a word, the lowest bit first; one
  // word more than the block needs, so that a reader may look one past.
  const uint64_t* words() const { return bits_.data(); }
  // Index of the first line byte in [from, from + room) of the block,
  // counted from `from`; `room` when there is none. REQUIRES:
  // from + room <= the n of build.
  // Inline: a walk asks it once per line.
  std::size_t find(std::size_t from, std::size_t room) const {
    const std::size_t end = from + room;
    std::size_t word = from / 64;
    uint64_t bits = bits_[word] & (~uint64_t{0} << (from % 64));
    for (;;) {
      if (bits != 0) {
        const std::size_t at = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        return at < end ? at - from : room;
      }
      if (++word * 64 >= end) return room;
      bits = bits_[word];
    }
  }

 private:
  template <bool kWithSoftCr>
  void mark(const uint8_t* p, std::size_t n);

  std::vector<uint64_t> bits_;
  std::size_t size_ = 0;
};

}  // namespace support
