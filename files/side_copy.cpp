/*
 * Moves bytes between open files through bounded buffers, where a short read counts as a failure.
 * SideWriter gathers pieces in memory until 262144 bytes are held, so its last append must be
 * followed by flush().
 */
#include "files/side_copy.h"

#include <algorithm>

namespace files {

// REQUIRES: n >= 0, since the buffer is sized from it. 150000 bytes go as 65536, 65536 and 18928.
bool copyRange(SharedFile& from, int64_t at, int64_t n, SharedFile& to, int64_t toAt) {
  std::vector<uint8_t> buf(static_cast<std::size_t>(std::min<int64_t>(n, kSideCopyChunk)));
  for (int64_t done = 0; done < n;) {
    const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(n - done, kSideCopyChunk));
    std::size_t got = 0;
    if (!from.readAtRetry(at + done, buf.data(), want, &got) || got != want) return false;
    if (!to.writeAtRetry(toAt + done, buf.data(), want)) return false;
    done += static_cast<int64_t>(want);
  }
  return true;
}

bool copyOver(SharedFile& from, SharedFile& to) {
  const int64_t size = from.size();
  // Truncating after the copy cuts off what a longer `to` held past `size`.
  if (size < 0 || !copyRange(from, 0, size, to, 0) || !to.truncate(size)) return false;
  to.flushFile();
  return true;
}

bool SideWriter::append(const uint8_t* bytes, std::size_t n) {
  buf_.insert(buf_.end(), bytes, bytes + n);
  return buf_.size() < kSideCopyChunk * 4 || flush();
}

bool SideWriter::appendFrom(SharedFile& from, int64_t at, int64_t n) {
  uint8_t buf[16384];
  for (int64_t done = 0; done < n;) {
    const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(n - done, sizeof buf));
    std::size_t got = 0;
    if (!from.readAtRetry(at + done, buf, want, &got) || got != want || !append(buf, want))
      return false;
    done += static_cast<int64_t>(want);
  }
  return true;
}

// Even a failed write empties the buffer and moves at_ on, so a later call can answer true: heed
// the first false.
bool SideWriter::flush() {
  if (buf_.empty()) return true;
  const bool ok = file_->writeAtRetry(at_, buf_.data(), buf_.size());
  at_ += static_cast<int64_t>(buf_.size());
  buf_.clear();
  return ok;
}

}  // namespace files
