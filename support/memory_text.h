// A message text that lies whole in memory, as a reader is handed it: byte
// by byte, in runs, and cut into lines by the rules of line_cutter.h. The
// formats that read a text whole (Squish, Hudson, Ezycom) keep it in one.
//
// Positions count bytes from the first byte (0) to the size. The text is
// the caller's bytes, which stay unchanged until the next show or clear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "support/line_batch.h"
#include "support/line_cutter.h"
#include "support/line_scan.h"

namespace support {

class MemoryText {
 public:
  explicit MemoryText(const LineRules& rules) : rules_(rules) {}
  MemoryText(const MemoryText&) = delete;
  MemoryText& operator=(const MemoryText&) = delete;

  // Starts over with the text data[0, size).
  void show(const uint8_t* data, std::size_t size);
  void clear() { show(nullptr, 0); }

  // Back to the first byte; clears the end-of-text state and the wrap mark.
  void rewind() {
    pos_ = 0;
    ended_ = false;
    wrapped_ = false;
  }
  // Next byte; 0 and the end-of-text state at the end.
  uint8_t readChar() {
    if (pos_ < size_) return data_[pos_++];
    ended_ = true;
    return 0;
  }
  // The bytes readChar would give up to the end, at once (empty at the end).
  std::string_view readRun();
  // Next line of at most maxLen bytes; at the end an empty line. Valid
  // until the next call on this text. Most lines are one run ended by CR
  // within the limit: they are handed out here, where they lie.
  std::string_view readLine(std::size_t maxLen) {
    if (!ended_ && pos_ < size_) {
      const LineBlock rest = blockAt(pos_);
      if (cutter_.takeWhole(rules_, maxLen, wrapped_, rest)) {
        pos_ += cutter_.used();
        wrapped_ = false;
        return cutter_.line();
      }
    }
    return readLineByRules(maxLen);
  }
  // The lines `while (!ended()) readLine(maxLen)` gives next, at most
  // LineBatch::kMaxLines of them (none at the end): valid until the next
  // call on this text. `partOfMore`: the bytes are a part that another
  // follows, so the batch stops at their last byte, before the empty line
  // that would end a whole text.
  std::span<const std::string_view> readLines(std::size_t maxLen, bool partOfMore = false);

  bool ended() const { return ended_; }
  bool wrapped() const { return wrapped_; }
  void clearWrapped() { wrapped_ = false; }
  std::size_t position() const { return pos_; }
  // A position past the end is held at the end.
  void setPosition(std::size_t pos) { pos_ = pos < size_ ? pos : size_; }
  std::size_t size() const { return size_; }
  const uint8_t* data() const { return data_; }
  // The map of the text's line bytes, made at its first use.
  const LineByteMap& lineMap() {
    if (!mapped_) makeMap();
    return map_;
  }

 private:
  LineBlock blockAt(std::size_t pos) {
    return LineBlock{data_ + pos, size_ - pos, &lineMap(), pos};
  }
  void makeMap();
  std::string_view readLineByRules(std::size_t maxLen);

  const LineRules rules_;
  const uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
  bool ended_ = false;
  bool wrapped_ = false;
  LineByteMap map_;
  bool mapped_ = false;
  LineCutter cutter_;
  LineBatch batch_;
};

}  // namespace support
