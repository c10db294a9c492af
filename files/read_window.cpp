/*
 * Fills the window with one positioned read, emptied beforehand so that a failure leaves no old
 * bytes to serve.
 */
#include "files/read_window.h"

namespace files {

int16_t ReadWindow::load(SharedFile& file, int64_t from) {
  clear();
  std::size_t got = 0;
  if (from < 0) from = 0;
  if (!file.readAtRetry(from, bytes.data(), bytes.size(), &got)) {
    return lastIoErrorOr(platform::kStatusDiskError);
  }
  start = from;
  fill = got;
  return platform::kStatusOk;
}

}  // namespace files
