// SquishTextReader: the text of the message being read. It knows where the
// current message's frame lies and reads its control information and text
// the first time they are asked for (through the base's read window, or
// whole for a text larger than the window), then serves bytes, runs and
// lines from its cursor (squish_text_cursor.h). Kept apart from the area
// so that what is read of a text (the cursor, the copy of a large one) is
// held, and dropped when the current message changes, in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "formats/squish/squish_files.h"
#include "formats/squish/squish_text_cursor.h"

namespace squish {

class SquishBase;

class SquishTextReader {
 public:
  // REQUIRES: `base` outlives the reader.
  explicit SquishTextReader(SquishBase* base) : base_(base) {}
  SquishTextReader(const SquishTextReader&) = delete;
  SquishTextReader& operator=(const SquishTextReader&) = delete;

  // No current message: an empty text.
  void clear() {
    offset_ = 0;
    frame_ = FrameHeader();
    loaded_ = false;
    cursor_.clear();
  }
  // The text of the frame at `offset`, read on first use.
  void show(uint32_t offset, const FrameHeader& frame) {
    offset_ = offset;
    frame_ = frame;
    loaded_ = false;
  }

  void rewind() {
    ensure();
    cursor_.rewind();
  }
  uint8_t readChar() {
    ensure();
    return cursor_.readChar();
  }
  bool ended() {
    ensure();
    return cursor_.ended();
  }
  std::string_view readRun() {
    ensure();
    return cursor_.readRun();
  }
  // As SquishTextCursor's.
  std::string_view readLine(std::size_t limit, bool* wrapped) {
    ensure();
    return cursor_.readLine(limit, wrapped);
  }
  std::span<const std::string_view> readLines(std::size_t limit, bool* wrapped) {
    ensure();
    return cursor_.readLines(limit, wrapped);
  }
  int64_t position() {
    ensure();
    return cursor_.position();
  }
  void setPosition(int64_t pos) {
    ensure();
    cursor_.setPosition(pos);
  }

 private:
  void ensure() {
    if (!loaded_) load();
  }
  void load();

  SquishBase* const base_;
  uint32_t offset_ = 0;
  FrameHeader frame_;
  bool loaded_ = false;  // the cursor holds the text of frame_
  SquishTextCursor cursor_;
  std::vector<uint8_t> bigText_;  // a message larger than the window
};

}  // namespace squish
