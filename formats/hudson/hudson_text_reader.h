// HudsonTextReader: the text of the message being read. Its blocks are
// read from msgtxt.bbs when the text is first asked for (through a read
// window for texts that lie close together, straight into the buffer for a
// longer one), their used bytes moved together up to the first NUL, and
// the lines handed out by the shared in-memory reader.
//
// It is apart from HudsonArea so that the buffers of a read (which keep the
// size of the largest message read) and the reading position live beside
// the one loader that fills them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "files/read_window.h"
#include "files/shared_file.h"
#include "formats/hudson/hudson_files.h"
#include "support/memory_text.h"

namespace hudson {

class HudsonTextReader {
 public:
  // A read window over msgtxt.bbs: a walk reads texts that lie close
  // together. A new walk or search reads them afresh.
  static constexpr std::size_t kTextWindow = 64 * 1024;

  HudsonTextReader();
  HudsonTextReader(const HudsonTextReader&) = delete;
  HudsonTextReader& operator=(const HudsonTextReader&) = delete;

  // Whether the text of the header read from `record` is loaded.
  bool holds(int64_t record) const { return record_ == record; }
  // The text of `header`, read from `record` (-1: none, an empty text).
  void load(files::SharedFile& texts, int64_t record, const MsgHeader& header);
  // No text: the next load reads one.
  void forget() {
    record_ = -1;
    text_.clear();
  }
  // The text stays readable, but the next ask loads it afresh.
  void reloadLater() { record_ = -1; }
  void forgetWindow() { window_.clear(); }

  uint8_t readChar() { return text_.readChar(); }
  bool ended() const { return text_.ended(); }
  std::string_view readLine(uint16_t maxLen) { return text_.readLine(maxLen); }
  std::span<const std::string_view> readLines(uint16_t maxLen) { return text_.readLines(maxLen); }
  std::string_view readRun() { return text_.readRun(); }
  // Whether the last line handed out was cut at maxLen.
  bool wrapped() const { return text_.wrapped(); }
  std::size_t position() const { return text_.position(); }
  void setPosition(std::size_t pos) { text_.setPosition(pos); }
  void rewind() { text_.rewind(); }
  support::MemoryText& text() { return text_; }

 private:
  files::ReadWindow window_;
  // The blocks are read into blocks_ and their used bytes moved together
  // there; the buffer keeps the size of the largest message read.
  std::vector<uint8_t> blocks_;
  support::MemoryText text_{support::kWithSoftCr};  // over blocks_
  int64_t record_ = -1;                             // whose text blocks_ holds
};

}  // namespace hudson
