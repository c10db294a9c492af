/*
 * Gathers bytes in memory up to a limit, moves them to a temporary file when more arrive, and
 * finally copies the whole to a target file at a given offset. The location must be set before the
 * first spill, since the temporary file is created in its directory. A failed spill stays in
 * status_, and further content is refused until clear() resets it.
 */
#include "files/spill_buffer.h"

#include <algorithm>

namespace files {

using platform::kStatusDiskError;
using platform::kStatusOk;

SpillBuffer::SpillBuffer(std::size_t memoryLimit) : limit_(memoryLimit) { memory_.reserve(limit_); }

void SpillBuffer::setLocation(std::string_view targetPath) {
  location_ = std::string(targetPath);
  nativeDir_.clear();
}

int16_t SpillBuffer::append(std::string_view bytes) {
  while (!bytes.empty()) {
    // Checked before storing, so content that exactly fills the memory needs no temporary file.
    if (full()) spill();
    const std::size_t n = std::min(bytes.size(), room());
    push(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
  return status_;
}

int16_t SpillBuffer::spill() {
  // Dropping the bytes after a failure makes room again, so the loop in append still comes to its
  // end.
  if (status_ != kStatusOk) {
    memory_.clear();
    return status_;
  }
  if (!spill_.active()) {
    // The directory's native spelling, found once per location: the name is
    // shown to callers and removed later.
    if (nativeDir_.empty()) {
      std::string dir = directoryOf(location_);
      nativeDir_ = resolvePath(dir.empty() ? std::string_view(".") : std::string_view(dir));
      if (nativeDir_.empty() || nativeDir_.back() != '/') nativeDir_ += '/';
    }
    status_ = spill_.createIn(nativeDir_);
  }
  if (status_ == kStatusOk) {
    status_ = spill_.file()->writeAt(spilled_, reinterpret_cast<const uint8_t*>(memory_.data()),
                                     memory_.size());
    if (status_ == kStatusOk) spilled_ += static_cast<int64_t>(memory_.size());
  }
  memory_.clear();
  return status_;
}

// Once something has spilled, the rest in memory is spilled too, so the copy has one source in the
// right order. `scratch` must not be empty, because its size sets the step.
int16_t SpillBuffer::writeTo(SharedFile& file, int64_t offset, std::vector<uint8_t>* scratch) {
  if (status_ != kStatusOk) return status_;
  if (!spill_.active()) {
    if (memory_.empty()) return kStatusOk;
    if (!file.writeAtRetry(offset, reinterpret_cast<const uint8_t*>(memory_.data()),
                           memory_.size())) {
      return lastIoErrorOr(kStatusDiskError);
    }
    return kStatusOk;
  }
  int16_t status = memory_.empty() ? status_ : spill();
  int64_t done = 0;
  while (status == kStatusOk && done < spilled_) {
    std::size_t want = static_cast<std::size_t>(
        std::min<int64_t>(spilled_ - done, static_cast<int64_t>(scratch->size())));
    std::size_t got = 0;
    status = spill_.file()->readAt(done, scratch->data(), want, &got);
    if (status == kStatusOk && got != want) status = kStatusDiskError;
    if (status == kStatusOk && !file.writeAtRetry(offset + done, scratch->data(), got)) {
      status = lastIoErrorOr(kStatusDiskError);
    }
    done += static_cast<int64_t>(got);
  }
  return status;
}

void SpillBuffer::clear() {
  memory_.clear();
  spill_.discard();
  spilled_ = 0;
  status_ = kStatusOk;
}

}  // namespace files
