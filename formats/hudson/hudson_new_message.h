// HudsonNewMessage: the message being written, from startMessage to its
// store: its text with the rules of a write (a text no longer than a header
// can describe, the CR that ends an unfinished last line, the points of a
// netmail in control lines), and the bytes the store writes for it (the
// text blocks and the three records).
//
// It is apart from HudsonArea so that what a write collects is cleared in
// one place (startMessage, a store, a read header) and the front does not
// carry a second text beside the one being read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/hudson/hudson_files.h"

namespace hudson {

class HudsonNewMessage {
 public:
  // The longest text a header can describe.
  static constexpr std::size_t kMaxText = 65535 * kBlockText;

  // What the store writes, made from the finished message and its header
  // (valid until the next bytesFor or discard).
  struct Bytes {
    std::string_view blocks;
    std::array<uint8_t, kHeaderSize> header{};
    std::array<uint8_t, kToIdxSize> name{};
    std::array<uint8_t, kIdxSize> number{};
  };

  bool writing() const { return writing_; }
  void start();
  void discard();

  // Ignored unless writing; a text past kMaxText is cut there and the
  // store refuses it.
  void writeText(std::string_view text);
  void writeChar(uint8_t c);
  void writeLine(std::string_view text);
  // Netmail points travel in control lines: the header has no room for
  // them. Nothing for another kind of area or point 0.
  void writePoint(uint8_t areaKind, const char* keyword, uint16_t point);

  std::size_t size() const { return text_.size(); }
  // The CR of an unfinished last line; then whether the text was cut and
  // how many blocks it takes.
  void finish();
  bool overflowed() const { return overflow_; }
  uint16_t blockCount() const { return static_cast<uint16_t>(blocksFor(text_.size())); }
  Bytes bytesFor(const MsgHeader& header);

 private:
  bool writing_ = false;
  std::string text_;
  std::string blocks_;  // text_ as text blocks, while it is stored
  bool lastWasCr_ = true;
  bool overflow_ = false;
};

}  // namespace hudson
