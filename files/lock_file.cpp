/*
 * Locks one byte of a file and holds the lock by keeping the file open. The open handle moves into
 * file_ only after the lock is taken, so a non-null file_ is all that held() needs to test.
 */
#include "files/lock_file.h"

#include "files/shared_file.h"

namespace files {

namespace {

using platform::Env;
using platform::kStatusFileExists;
using platform::kStatusLockViolation;
using platform::kStatusOk;
using platform::kStatusUnsupported;

// The existing file, or a new one; a file another process created between
// the two steps is opened, never emptied.
int16_t openOrCreate(std::string_view path, std::unique_ptr<platform::File>* out) {
  Env* env = Env::current();
  int16_t status = env->openFile(path, platform::kModeReadWriteShared, out);
  if (status != platform::kStatusFileNotFound) return status;
  status = env->createFile(path, platform::kModeReadWriteShared, true, out);
  if (status != kStatusFileExists) return status;
  return env->openFile(path, platform::kModeReadWriteShared, out);
}

}  // namespace

int16_t LockFile::acquire(std::string_view path, uint32_t waitMs) {
  // A lock this object already holds is given up first, even if the new attempt then fails.
  release();
  std::unique_ptr<platform::File> file;
  int16_t status = openOrCreate(path, &file);
  if (status != kStatusOk) return status;
  // The first try comes before any delay, so a waitMs of 0 still tries once.
  const uint32_t tries = waitMs / kLockRetryDelayMs + 1;
  status = kStatusLockViolation;
  for (uint32_t i = 0; i < tries && status == kStatusLockViolation; ++i) {
    if (i > 0) delayMs(kLockRetryDelayMs);
    status = file->lockRegion(0, 1);
  }
  if (status == kStatusUnsupported) status = kStatusOk;
  if (status == kStatusOk) file_ = std::move(file);
  return status;
}

void LockFile::release() {
  if (file_) file_->close();
  file_.reset();
}

}  // namespace files
