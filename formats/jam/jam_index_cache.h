// The JAM index cache: a run of up to 500 ".jdx" records around the one
// wanted, so that stepping forward and backward through a base rarely
// touches the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/shared_file.h"
#include "formats/jam/jam_files.h"

namespace jam {

class JamIndexCache {
 public:
  static constexpr std::size_t kCapacity = 500;
  // A reload starts this many records before the wanted one.
  static constexpr int64_t kBackStep = 30;

  JamIndexCache() : bytes_(kCapacity * kIndexRecordSize) {}

  void clear() {
    first_ = 0;
    count_ = 0;
  }
  bool contains(int64_t i) const {
    return i >= first_ && i < first_ + static_cast<int64_t>(count_);
  }
  // One past the last cached record: the index file held at least this many
  // records when the run was read.
  int64_t end() const { return first_ + static_cast<int64_t>(count_); }

  // Record i (from 0), reloading the run from `file` when i lies outside
  // it. False when the file has no record i; *status is the I/O status of a
  // reload (0 when none was needed or it succeeded).
  bool locate(files::SharedFile& file, int64_t i, IndexRecord* out, int16_t* status);

  // Changes the cached copy of record i (which must be cached) and writes
  // that one record back to the file; the status of the write.
  int16_t update(files::SharedFile& file, int64_t i, const IndexRecord& r);

 private:
  std::vector<uint8_t> bytes_;
  int64_t first_ = 0;
  std::size_t count_ = 0;
};

}  // namespace jam
