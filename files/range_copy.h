// Bytes moved from one shared file to another in chunks, for the jobs that
// rewrite a base beside the old one (pack, renumber): a text is never held
// whole, so memory stays bounded whatever the base holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/shared_file.h"

namespace files {

// Writes `n` bytes of `from` at `at` into `to` at `toAt`. False when a
// read comes short or a step fails (lastIoError tells why).
bool copyRange(SharedFile& from, int64_t at, int64_t n, SharedFile& to, int64_t toAt);

// Makes the open file `to` hold exactly the bytes of the open file `from`,
// written over it in place (its descriptors and locks stay), and flushed.
bool copyOver(SharedFile& from, SharedFile& to);

// What a job appends to a new file from its start, gathered into large
// writes: a write per record was most of a pack's time.
class AppendWriter {
 public:
  explicit AppendWriter(SharedFile* file) : file_(file) {}
  bool append(const uint8_t* bytes, std::size_t n);
  // Appends `n` bytes of `from` at `at`.
  bool appendFrom(SharedFile& from, int64_t at, int64_t n);
  bool flush();

 private:
  SharedFile* file_;
  std::vector<uint8_t> buf_;
  int64_t at_ = 0;
};

}  // namespace files
