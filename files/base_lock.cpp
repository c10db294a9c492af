/*
 * A depth count folds nested takes into one region lock; the range and the owner's hooks are
 * touched only between depth 0 and 1.
 */
#include "files/base_lock.h"

namespace files {

int16_t BaseLock::take() {
  if (depth_ > 0) {
    ++depth_;
    return platform::kStatusOk;
  }
  if (file_ == nullptr || !file_->isOpen()) return platform::kStatusBadHandle;
  int16_t status = file_->lockRegion(offset_, length_);
  if (status != platform::kStatusOk) return status;
  // Counted before the owner is asked, so held() is already true inside lockTaken.
  depth_ = 1;
  status = owner_ != nullptr ? owner_->lockTaken() : platform::kStatusOk;
  if (status != platform::kStatusOk) {
    depth_ = 0;
    file_->unlockRegion(offset_, length_);
  }
  return status;
}

int16_t BaseLock::release() {
  if (depth_ == 0) return kStatusLockNotHeld;
  if (--depth_ > 0) return platform::kStatusOk;
  int16_t status = owner_ != nullptr ? owner_->lockReleasing() : platform::kStatusOk;
  int16_t unlocked = file_->unlockRegion(offset_, length_);
  // A failed write back outranks a failed unlock.
  return status != platform::kStatusOk ? status : unlocked;
}

}  // namespace files
