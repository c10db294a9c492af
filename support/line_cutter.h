// Cutting a message text into lines: the one set of rules every format's
// line reader follows, over blocks of bytes wherever the format keeps them
// (a text in memory, a read window, a block read for the line).
//
// The rules: CR ends a line; LF and NUL are dropped, and so is 0x8D where
// the format takes it for a soft line end (elsewhere it is the code page
// 866 letter it is); a line takes at most `width` bytes, and a full line is
// cut after its last blank, the rest of the word starting the next line
// (without a blank, at the byte that did not fit); the one leading blank of
// a line after a cut one is dropped; a line the text's end meets is all the
// bytes it took. A line may run over several blocks: it is fed block by
// block until it is done.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/line_batch.h"
#include "support/line_scan.h"

namespace support {

// Where formats differ in cutting lines.
struct LineRules {
  bool softCrEndsLine = false;  // 0x8D is dropped as a soft line end
  std::size_t width = 255;      // the longest line, whatever a caller asks
};

inline constexpr LineRules kLettersOnly{false, 255};  // 0x8D is a letter
inline constexpr LineRules kWithSoftCr{true, 255};    // 0x8D is dropped

// The bytes of one block and, optionally, the map of their line bytes (made
// by LineByteMap::build, or buildWithSoftCr for rules that drop 0x8D):
// `mapAt` is where `data` starts in the mapped block.
struct LineBlock {
  const uint8_t* data = nullptr;
  std::size_t size = 0;
  const LineByteMap* map = nullptr;
  std::size_t mapAt = 0;
};

// One line being cut. Usage: start, then take blocks until one answers
// true; then line, used, wrapped and endedByCr tell the result.
class LineCutter {
 public:
  // A new line of at most maxLen bytes (held to the rules' width) after a
  // line that was cut (`continuation`) or not.
  void start(const LineRules& rules, std::size_t maxLen, bool continuation) {
    softCr_ = rules.softCrEndsLine;
    limit_ = maxLen < rules.width ? maxLen : rules.width;
    continuation_ = continuation;
    len_ = 0;
    direct_ = nullptr;
    breakLen_ = 0;
    breakUsed_ = 0;
    fed_ = 0;
    used_ = 0;
    wrapped_ = true;
    endedByCr_ = false;
    cutAtBlank_ = false;
  }
  // Cuts on with the next block of the text; `last`: the text (or what
  // the line may read) ends with it. True when the line is done; false when
  // the block ran out first, and the next block is wanted (the line taken
  // so far is kept here: the block need not stay).
  bool take(const LineBlock& block, bool last);
  // The fast case of start and take at once: a line that lies whole in the
  // block, ends with its CR within the limit and begins with no blank to
  // drop, is found with one look at the map. True when it was such a line
  // (then line, used, wrapped and endedByCr tell it as take would).
  bool takeWhole(const LineRules& rules, std::size_t maxLen, bool continuation,
                 const LineBlock& block) {
    if (block.size == 0 || (continuation && block.data[0] == ' ')) return false;
    const std::size_t limit = maxLen < rules.width ? maxLen : rules.width;
    const std::size_t room = block.size < limit ? block.size : limit;
    const std::size_t k = block.map != nullptr   ? block.map->find(block.mapAt, room)
                          : rules.softCrEndsLine ? findLineByteOrSoftCr(block.data, room)
                                                 : findLineByte(block.data, room);
    if (k >= room || block.data[k] != '\r') return false;
    direct_ = block.data;
    len_ = k;
    used_ = k + 1;
    wrapped_ = false;
    endedByCr_ = true;
    cutAtBlank_ = false;
    return true;
  }

  // The line: in the last block taken, or in the cutter's own room. Valid
  // until the next start, take or takeWhole, and while that block stays.
  std::string_view line() const {
    return std::string_view(reinterpret_cast<const char*>(direct_ != nullptr ? direct_ : room_),
                            len_);
  }
  // Whether line() lies in the last block taken (else in the cutter).
  bool lineInBlock() const { return direct_ != nullptr; }
  // Bytes of the blocks, from the line's start, that the line used up:
  // where the next line begins.
  std::size_t used() const { return used_; }
  // Whether the line was cut (full, or the end met it) rather than ended by
  // its CR.
  bool wrapped() const { return wrapped_; }
  bool endedByCr() const { return endedByCr_; }
  // While a line is fed: bytes fed so far, and, when the last blank taken
  // lies there, the bytes up to just after it (0: no blank taken). A reader
  // that counts positions in its own way notes the position at each.
  std::size_t fed() const { return fed_; }
  std::size_t breakUsed() const { return breakUsed_; }
  // Whether a full line went back to just after its last blank.
  bool cutAtBlank() const { return cutAtBlank_; }

 private:
  void keep();

  bool softCr_ = false;
  std::size_t limit_ = 0;
  bool continuation_ = false;
  std::size_t len_ = 0;              // bytes taken
  const uint8_t* direct_ = nullptr;  // the taken bytes, while they lie in one block
  std::size_t breakLen_ = 0;         // bytes taken up to the last blank
  std::size_t breakUsed_ = 0;        // bytes fed up to just after it
  std::size_t fed_ = 0;              // bytes of the blocks before the current one
  std::size_t used_ = 0;
  bool wrapped_ = true;
  bool endedByCr_ = false;
  bool cutAtBlank_ = false;
  uint8_t room_[256];
};

// The lines at the block's start that takeWhole would take one after the
// other (each whole in the block, ended by its CR within the limit, the
// first not beginning with the blank a continuation drops), into `batch`
// until it is full: the bytes they used. The map's marks are taken in
// order, each line's end the lowest one left. REQUIRES: block.map.
inline std::size_t cutWholeLines(const LineRules& rules, std::size_t maxLen, bool continuation,
                                 const LineBlock& block, LineBatch* batch) {
  const std::size_t limit = maxLen < rules.width ? maxLen : rules.width;
  const uint8_t* p = block.data;
  const std::size_t n = block.size;
  if (n == 0 || (continuation && p[0] == ' ')) return 0;
  const uint64_t* words = block.map->words();
  const std::size_t from = block.mapAt;
  std::size_t word = from / 64;
  uint64_t bits = words[word] & (~uint64_t{0} << (from % 64));
  std::size_t at = 0;
  while (!batch->full()) {
    while (bits == 0) {
      if (++word * 64 >= from + n) return at;
      bits = words[word];
    }
    const std::size_t end = word * 64 + static_cast<std::size_t>(std::countr_zero(bits)) - from;
    if (end >= n || end - at >= limit || p[end] != '\r') break;
    batch->add(std::string_view(reinterpret_cast<const char*>(p + at), end - at));
    at = end + 1;
    bits &= bits - 1;
  }
  return at;
}

}  // namespace support
