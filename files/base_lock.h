// BaseLock: the update lock of a message base, one rule for every format.
//
// A base is locked by a byte range of one of its files (Hudson bytes 406
// and 407 of msginfo.bbs, JAM and Squish byte 0 of the header or data file,
// Ezycom's own ranges), as the other programs on the base lock it. Under
// the lock the base is ours to change; outside it nothing of it may be
// written.
//
// The rule: takes nest by counting. The first take locks the range (waiting
// as SharedFile::lockRegion waits) and then asks the owner to verify the
// base (BaseLock::Owner::lockTaken): re-read the counters, and mend what a
// writer that was killed half-way left behind where that is cheap to see
// (the file sizes against the counters, a torn record at a file's end). A
// failed verify gives the range back and fails the take: counters that
// could not be verified are never written. Every later take only counts.
// The last release asks the owner to write back what it changed under the
// lock (lockReleasing), then unlocks. A release without a take fails and
// changes nothing.
//
// Closing the locked file ends the lock with it (open-file-description
// locks); forget() tells the guard so without writing anything.
#pragma once

#include <cstdint>

#include "files/shared_file.h"

namespace files {

inline constexpr int16_t kStatusLockNotHeld = 158;  // a release without a take

class BaseLock {
 public:
  class Owner {
   public:
    virtual ~Owner() = default;
    // Under the fresh lock, before anything is changed: 0, or a status that
    // fails the take.
    virtual int16_t lockTaken() = 0;
    // Under the lock, just before its last release: 0, or the status of the
    // write back (the lock is released either way).
    virtual int16_t lockReleasing() = 0;
  };

  // The range of `file` that locks the base; `owner` is asked at the first
  // take and the last release. REQUIRES: the guard is not held.
  void bind(SharedFile* file, int64_t offset, int64_t length, Owner* owner) {
    file_ = file;
    offset_ = offset;
    length_ = length;
    owner_ = owner;
  }

  int16_t take();
  int16_t release();
  bool held() const { return depth_ > 0; }
  // The lock went with its file (closed) or is given up without writing
  // back; the guard counts no take afterwards.
  void forget() { depth_ = 0; }

  // Holds the lock for one change of the owner's, unless the take failed
  // (status() then says why). Releases in the destructor unless released.
  class Scope {
   public:
    explicit Scope(BaseLock& lock) : lock_(lock), status_(lock.take()) {}
    ~Scope() { release(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    int16_t status() const { return status_; }
    bool ok() const { return status_ == platform::kStatusOk; }
    // Releases now; the status of the release (0 when nothing was held).
    int16_t release() {
      if (!ok() || released_) return platform::kStatusOk;
      released_ = true;
      return lock_.release();
    }

   private:
    BaseLock& lock_;
    int16_t status_;
    bool released_ = false;
  };

 private:
  SharedFile* file_ = nullptr;
  int64_t offset_ = 0;
  int64_t length_ = 0;
  Owner* owner_ = nullptr;
  int depth_ = 0;
};

}  // namespace files
