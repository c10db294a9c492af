// The text of a Squish message as a reader sees it: the frame's control
// information handed out as kludge lines (byte 1 and the kludge, each
// ending in CR) ahead of the text proper, and a line reader over both.
//
// Positions count bytes from the first byte of the text (0); the kludge
// lines lie at the negative positions before it. The text ends at its
// first NUL or at its last byte. Lines are cut by the rules of
// support/line_cutter.h with 0x8D kept, for in code page 866 it is the
// letter "Н" and Squish texts carry no soft line ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/memory_text.h"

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
  void rewind() { text_.rewind(); }
  // Next byte; 0 and the end-of-text state at the end.
  uint8_t readChar() { return text_.readChar(); }
  // The bytes readChar would give up to the end, at once (empty at the end).
  std::string_view readRun() { return text_.readRun(); }
  bool ended() const { return text_.ended(); }
  // Next line of at most maxLen bytes (255 at most). The view is valid
  // until the next call on this cursor.
  std::string_view readLine(uint16_t maxLen) { return text_.readLine(maxLen); }
  // The lines readLine gives next, several at once (support::MemoryText).
  std::span<const std::string_view> readLines(uint16_t maxLen) { return text_.readLines(maxLen); }
  bool lastLineWrapped() const { return text_.wrapped(); }
  void clearWrapped() { text_.clearWrapped(); }

  int32_t position() const;
  // A position outside the bytes is held at the nearer end.
  void setPosition(int32_t pos);
  // Bytes up to the end of the text, kludge lines included.
  std::size_t size() const { return text_.size(); }

 private:
  std::string bytes_;        // the kludge lines and the text, when there are kludge lines
  std::size_t kludges_ = 0;  // bytes of the kludge lines
  support::MemoryText text_{support::kLettersOnly};
};

}  // namespace squish
