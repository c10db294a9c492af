/*
 * Turns status numbers into words, and adds the path of the file when the status matches the last
 * recorded file failure. withIoCause builds on ioFailureText, which builds on statusText.
 */
#include "files/status_text.h"

#include "files/base_lock.h"
#include "files/shared_file.h"
#include "platform/env.h"

namespace files {

std::string statusText(int16_t status) {
  switch (status) {
    case platform::kStatusOk: return "done";
    case platform::kStatusUnsupported: return "not supported here";
    case platform::kStatusFileNotFound: return "file not found";
    case platform::kStatusPathNotFound: return "directory not found";
    case platform::kStatusTooManyOpen: return "too many open files";
    // Sharing conflicts are retried before anything reports them: what is
    // left is a file this user may not open so.
    case platform::kStatusAccessDenied: return "permission denied";
    case platform::kStatusBadHandle: return "file not open";
    case platform::kStatusNoMemory: return "out of memory";
    case platform::kStatusNotRegular: return "not a regular file";
    case platform::kStatusFileExists: return "file exists";
    case platform::kStatusLockViolation: return "locked by another program";
    case platform::kStatusDiskFull: return "disk full";
    case platform::kStatusDiskError: return "disk error";
    case kStatusLockNotHeld: return "the base lock is not held";
    default: return "status " + std::to_string(status);
  }
}

// The path is added only when `status` equals the last recorded failure; otherwise it could name a
// file that had nothing to do with this one.
std::string ioFailureText(int16_t status) {
  std::string text = statusText(status);
  if (status != platform::kStatusOk && status == lastIoError() && !lastIoErrorFile().empty()) {
    text += ": " + lastIoErrorFile();
  }
  return text;
}

// Call it before another file step can change the last failure. With none recorded, `words` comes
// back unchanged.
std::string withIoCause(std::string words) {
  const int16_t cause = lastIoError();
  if (cause != platform::kStatusOk) words += ": " + ioFailureText(cause);
  return words;
}

}  // namespace files
