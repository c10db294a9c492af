// ReadWindow: a block of a file read once and served many times. A walk
// through a base reads headers and texts that lie close together; one read
// of a window answers many of them without a system call each.
//
// The window holds bytes[0, fill) of the file from `start` on. Nothing
// notices another program's change to those bytes until the next load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/shared_file.h"

namespace files {

struct ReadWindow {
  std::vector<uint8_t> bytes;  // its size is the most one load reads
  int64_t start = 0;
  std::size_t fill = 0;

  void clear() {
    start = 0;
    fill = 0;
  }
  // Whether [pos, pos + n) lies wholly in the window.
  bool covers(int64_t pos, std::size_t n) const {
    return pos >= start && pos - start + static_cast<int64_t>(n) <= static_cast<int64_t>(fill);
  }
  // Bytes at hand from pos on (0 when pos lies outside).
  std::size_t availableAt(int64_t pos) const {
    if (pos < start || pos - start >= static_cast<int64_t>(fill)) return 0;
    return fill - static_cast<std::size_t>(pos - start);
  }
  // REQUIRES: availableAt(pos) > 0.
  const uint8_t* at(int64_t pos) const { return bytes.data() + (pos - start); }
  // Reads up to bytes.size() bytes at `from` (0 when negative); the status
  // of the read, never 0 for a failed one. A failed load leaves it empty.
  int16_t load(SharedFile& file, int64_t from);
};

}  // namespace files
