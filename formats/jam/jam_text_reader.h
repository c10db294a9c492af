// JamTextReader: the text of the message being read, as its reader is
// handed it: the kludge lines made from the header's subfields, then the
// ".jdt" bytes from the header's text offset on, through JamTextCursor.
//
// It is apart from the base because it only reads, through a window of its
// own, and apart from the new message because a message being written
// never reads here: the two share nothing but the text file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "files/shared_file.h"
#include "formats/jam/jam_text_cursor.h"

namespace jam {

class JamTextReader {
 public:
  // The read window over ".jdt": fixed memory, whatever the message.
  static constexpr std::size_t kWindowSize = 32 * 1024;
  // The window starts this far before the byte wanted, so that the step
  // back of readLine rarely reloads it.
  static constexpr int64_t kWindowBackStep = 80;
  static constexpr std::size_t kKludgeTextLimit = JamTextCursor::kKludgeTextLimit;

  // The text file, and where a failed read of it is reported (the area's
  // latest file status). REQUIRES: both outlive the reader.
  JamTextReader(files::SharedFile* textFile, int16_t* status);
  JamTextReader(const JamTextReader&) = delete;
  JamTextReader& operator=(const JamTextReader&) = delete;

  // The kludge lines of the message about to be started.
  void clearKludges() { cursor_.clearKludges(); }
  void addKludgeLine(const char* prefix, std::string_view data) {
    cursor_.appendKludgeLine(prefix, data);
  }
  // The text of [textOffset, textOffset + textLength) of the file after the
  // kludge lines, read from its first byte.
  void start(int64_t textOffset, int64_t textLength) { cursor_.start(textOffset, textLength); }

  bool ended() { return cursor_.ended(); }
  uint8_t readChar() { return cursor_.readChar(); }
  std::string_view readLine(uint16_t maxLen, bool* wrapped) {
    return cursor_.readLine(maxLen, wrapped);
  }
  std::span<const std::string_view> readLines(uint16_t maxLen, bool* wrapped) {
    return cursor_.readLines(maxLen, wrapped);
  }
  std::string_view readRun() { return cursor_.readRun(); }
  int64_t position() const { return cursor_.position(); }
  void setPosition(int64_t pos) { cursor_.setPosition(pos); }

  // The window's memory for a caller's copy (the text file changes under
  // it), and the window forgotten (another file, or the file changed).
  std::vector<uint8_t>* borrowWindow() { return cursor_.borrowWindow(); }
  void forgetWindow() { cursor_.forgetWindow(); }

 private:
  JamTextCursor cursor_{kWindowSize, kWindowBackStep};
};

}  // namespace jam
