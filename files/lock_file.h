// LockFile: one process at a time for a whole job, held on a file of its
// own.
//
// The lock is an open-file-description lock on the file's first byte (see
// platform/file_posix.cpp): it stays while this object holds the file open,
// whatever other descriptors of that file the process opens and closes, it
// conflicts with a second LockFile of the same process as with another
// process, and it goes with the process on any end, a kill too, so a
// crashed run never leaves a stale lock behind. The file itself is never
// emptied or removed: removing it while another process waits on it would
// let a third one lock a new file of the same name.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/env.h"

namespace files {

class LockFile {
 public:
  LockFile() = default;
  ~LockFile() { release(); }
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Opens the file at the DOS path `path` (created when missing) and takes
  // the lock, trying again every kLockRetryDelayMs until `waitMs` have
  // passed. 0 when held (also where the platform has no locks); 33 when
  // another holder kept it all that time; otherwise the status of the open.
  int16_t acquire(std::string_view path, uint32_t waitMs);
  bool held() const { return file_ != nullptr; }
  // Gives the lock up (closes the file).
  void release();

 private:
  std::unique_ptr<platform::File> file_;
};

}  // namespace files
