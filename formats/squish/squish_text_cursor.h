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
  // (what lies after the control information in the frame), which is read
  // where it lies: the caller keeps those bytes unchanged until the next
  // load or clear.
  void load(std::string_view ctrl, std::string_view text);
  void clear();

  // Back to the first byte; clears the end-of-text state and the wrap mark.
  void rewind() {
    kludges_.rewind();
    text_.rewind();
  }
  // Next byte; 0 and the end-of-text state at the end.
  uint8_t readChar() { return inKludges() ? kludges_.readChar() : text_.readChar(); }
  // The bytes readChar would give next, as far as the kludge lines or the
  // text go (empty at the end).
  std::string_view readRun() { return inKludges() ? kludges_.readRun() : text_.readRun(); }
  bool ended() const { return text_.ended(); }
  // Next line of at most `limit` bytes. *wrapped is set to whether it was
  // cut (or ended by the end of the text); whether the line before was is
  // the cursor's own to remember (load, clear and rewind drop it), so the
  // value passed in is not read. The view is valid until the next call on
  // this cursor.
  std::string_view readLine(std::size_t limit, bool* wrapped) {
    std::string_view line;
    if (!inKludges()) {
      line = text_.readLine(limit);
    } else {
      line = kludges_.readLine(limit);
      leftKludges();
    }
    *wrapped = lastLineWrapped();
    return line;
  }
  // The lines readLine gives next, several at once (support::MemoryText).
  std::span<const std::string_view> readLines(std::size_t limit, bool* wrapped) {
    std::span<const std::string_view> lines;
    if (!inKludges()) {
      lines = text_.readLines(limit);
    } else {
      lines = kludges_.readLines(limit, true);
      leftKludges();
    }
    *wrapped = lastLineWrapped();
    return lines;
  }

  int64_t position() const;
  // A position outside the bytes is held at the nearer end.
  void setPosition(int64_t pos);
  // Bytes up to the end of the text, kludge lines included.
  std::size_t size() const { return kludges_.size() + text_.size(); }

 private:
  // Every kludge line ends with its CR: no line runs from the kludge lines
  // into the text, which is read as a text of its own after them.
  bool inKludges() const { return kludges_.position() < kludges_.size(); }
  bool lastLineWrapped() const { return inKludges() ? kludges_.wrapped() : text_.wrapped(); }
  void leftKludges() {
    if (!inKludges()) text_.clearWrapped();
  }

  std::string bytes_;  // the kludge lines
  support::MemoryText kludges_{support::kLettersOnly};
  support::MemoryText text_{support::kLettersOnly};
};

}  // namespace squish
