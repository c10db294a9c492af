// The text of a Squish message as a reader sees it: the frame's control
// information handed out as kludge lines (byte 1 and the kludge, each
// ending in CR) ahead of the text proper, and a line reader over both.
//
// Positions count bytes from the first byte of the text (0); the kludge
// lines lie at the negative positions before it. The text ends at its
// first NUL or at its last byte. Lines follow the rules of the default
// line reader of msgarea/message_area.h, with one difference: the byte
// 0x8D is kept, for in code page 866 it is the letter "Н" and Squish texts
// carry no soft line ends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/line_scan.h"

namespace squish {

class SquishTextCursor {
 public:
  // Starts over with a message: its control information and its text
  // (what lies after the control information in the frame). A message
  // without control information is read where its text lies: the caller
  // keeps those bytes unchanged until the next load or clear.
  void load(std::string_view ctrl, std::string_view text);
  void clear();

  // Back to the first byte; clears the end-of-text state and the wrap mark.
  void rewind();
  // Next byte; 0 and the end-of-text state at the end.
  uint8_t readChar();
  // The bytes readChar would give up to the end, at once (empty at the end).
  std::string_view readRun() {
    if (pos_ >= end_) {
      ended_ = true;
      return std::string_view();
    }
    std::string_view run(data_ + pos_, end_ - pos_);
    pos_ = end_;
    return run;
  }
  bool ended() const { return ended_; }
  // Next line of at most maxLen bytes (255 at most). The view is valid
  // until the next call on this cursor. Most lines are one run of bytes
  // ended by CR within the limit after a line that was not wrapped: they
  // are handed out here, where they lie; the rules take all others.
  std::string_view readLine(uint16_t maxLen) {
    if (pos_ < end_ && !ended_ && (!wrapped_ || data_[pos_] != ' ')) {
      const std::size_t room =
          std::min<std::size_t>(end_ - pos_, std::min<std::size_t>(maxLen, kMaxLine));
      // The text holds no NUL before its end: the byte found is CR or LF.
      const std::size_t k = lineBytes_.find(pos_, room);
      if (k < room && data_[pos_ + k] == '\r') {
        std::string_view line(data_ + pos_, k);
        pos_ += k + 1;
        wrapped_ = false;
        return line;
      }
    }
    return readLineByRules(maxLen);
  }
  bool lastLineWrapped() const { return wrapped_; }
  void clearWrapped() { wrapped_ = false; }

  int32_t position() const;
  // A position outside the bytes is held at the nearer end.
  void setPosition(int32_t pos);
  // Bytes up to the end of the text, kludge lines included.
  std::size_t size() const { return end_; }

 private:
  static constexpr std::size_t kMaxLine = 255;
  std::string_view readLineByRules(uint16_t maxLen);

  const char* data_ = "";  // kludge lines, then the text: bytes_ or the caller's
  std::string bytes_;
  std::size_t kludges_ = 0;  // bytes of the kludge lines
  std::size_t end_ = 0;
  support::LineByteMap lineBytes_;  // of data_[0, end_), made at load
  std::size_t pos_ = 0;
  bool ended_ = false;
  bool wrapped_ = false;
  std::string line_;  // a line that is not one run of bytes_
};

}  // namespace squish
