// MsgOpenHeader: the header of the message open in a MsgFileArea, read or
// new. Its fields live in the message file; this holds a copy of the 190
// bytes as the file holds them with our changes (so that the fields stay at
// hand when the text reader moves the file's window on), the addresses the
// control lines complete, and the date texts. The area owns it; its text
// reader and its new message work on the same one.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "formats/msg/buffered_file.h"
#include "formats/msg/msg_header.h"
#include "support/net_address.h"

namespace msgfmt {

struct MsgOpenHeader {
  // Whether the bytes [offset, offset + n) are in `bytes`.
  bool holds(const BufferedFile& file, int32_t offset, uint16_t n) const {
    return held && file.isOpen() && offset >= 0 && offset + n <= kHeaderSize;
  }

  // The byte at `offset` of the file: from the copy, the window, or a read.
  uint8_t byteAt(BufferedFile& file, int32_t offset) const {
    if (holds(file, offset, 1)) return bytes[static_cast<std::size_t>(offset)];
    uint8_t b = 0;
    uint16_t got = 0;
    const uint8_t* inWindow = nullptr;
    if (file.peek(offset, 1, &inWindow, &got)) return got == 1 ? *inWindow : 0;
    if (!file.isOpen() || !file.seekPos(offset)) return 0;
    if (!file.readBytes(&b, 1, &got) || got != 1) return 0;
    return b;
  }

  // Writes the bytes into the file and, where they fall, into the copy.
  void write(BufferedFile& file, int32_t offset, const uint8_t* data, uint16_t n) {
    if (!file.isOpen() || !file.seekPos(offset)) return;
    if (!file.writeBytes(data, n) || !held) return;
    for (int32_t i = std::max(offset, 0); i < std::min<int32_t>(offset + n, kHeaderSize); ++i) {
      bytes[static_cast<std::size_t>(i)] = data[i - offset];
    }
  }

  // The copy is taken from the window the open read at 0, when it holds
  // the whole header.
  void take(BufferedFile& file, bool open) {
    const uint8_t* head = nullptr;
    uint16_t got = 0;
    held = open && file.peek(0, kHeaderSize, &head, &got) && got == kHeaderSize;
    if (held) std::copy_n(head, kHeaderSize, bytes.begin());
  }

  std::array<uint8_t, kHeaderSize> bytes{};
  bool held = false;
  support::NetAddress dest;
  support::NetAddress orig;
  std::string dateText;
  std::string timeText;
};

}  // namespace msgfmt
