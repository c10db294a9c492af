// EzycomTextReader: the text of the message being read, loaded whole from
// the board's text file by a read window (or a buffer of its own for a text
// longer than the window) and handed out by byte, by line and by run from
// the shared in-memory text. It is apart from the base because it knows
// nothing of records or the lock: only a text's place and length and where
// a reader of it stops (the first NUL).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "files/read_window.h"
#include "files/shared_file.h"
#include "support/memory_text.h"

namespace ezycom {

class EzycomTextReader {
 public:
  // A text longer than the window is read into a buffer of its own.
  static constexpr std::size_t kWindowSize = 32 * 1024;

  EzycomTextReader();

  // Drops the text held and loads the one of `length` bytes at `start` of
  // `file`, as much of it as the file holds; 0, kStatusTextOutside or the
  // failed read's status (the text is then empty).
  int16_t load(files::SharedFile& file, int64_t start, int64_t length);
  // No text (the window stays good: texts are only appended).
  void clear() { text_.clear(); }
  // No text and no window: the board's files were rewritten.
  void forget();

  uint8_t readChar() { return text_.readChar(); }
  bool ended() const { return text_.ended(); }
  std::string_view readLine(uint16_t maxLen) { return text_.readLine(maxLen); }
  std::span<const std::string_view> readLines(uint16_t maxLen) { return text_.readLines(maxLen); }
  std::string_view readRun() { return text_.readRun(); }
  // Whether the line last read was cut at its length.
  bool wrapped() const { return text_.wrapped(); }
  std::size_t position() const { return text_.position(); }
  void setPosition(std::size_t pos) { text_.setPosition(pos); }

 private:
  files::ReadWindow window_;
  std::string ownText_;  // a text longer than the window
  // The text up to its first NUL, in the window or in ownText_.
  support::MemoryText text_{support::kLettersOnly};
};

}  // namespace ezycom
