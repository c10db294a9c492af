// Copies between shared files for the jobs that write a base's new
// contents beside it and then over it (pack, renumber): in chunks, so that
// memory stays bounded whatever a base holds, and gathered into large
// writes, since a write per header and per text was most of a pack's time.
#pragma once

#include <cstdint>
#include <vector>

#include "files/shared_file.h"

namespace files {

inline constexpr std::size_t kSideCopyChunk = 64 << 10;

// Writes `n` bytes of `from` at `at` to `to` at `toAt`. False when a read
// comes short or a step fails (the files' statuses say why).
bool copyRange(SharedFile& from, int64_t at, int64_t n, SharedFile& to, int64_t toAt);

// Makes the open file `to` hold exactly the bytes of the open file `from`,
// written over it in place (its descriptors and locks stay), and flushed.
bool copyOver(SharedFile& from, SharedFile& to);

// What goes to a side file, appended from its start.
class SideWriter {
 public:
  explicit SideWriter(SharedFile* file) : file_(file) {}
  bool append(const uint8_t* bytes, std::size_t n);
  // Appends `n` bytes of `from` at `at`.
  bool appendFrom(SharedFile& from, int64_t at, int64_t n);
  bool flush();
  // Bytes appended so far, written or not.
  int64_t size() const { return at_ + static_cast<int64_t>(buf_.size()); }

 private:
  SharedFile* file_;
  std::vector<uint8_t> buf_;
  int64_t at_ = 0;
};

}  // namespace files
