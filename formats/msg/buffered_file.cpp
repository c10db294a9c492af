#include "formats/msg/buffered_file.h"

#include <algorithm>
#include <cstring>

#include "platform/env.h"

namespace msgfmt {

BufferedFile::BufferedFile(uint16_t capacity)
    : window_(capacity), capacity_(capacity), baseCapacity_(capacity) {}

void BufferedFile::setWindowSize(uint16_t capacity) {
  if (dirty_ || validCount_ != 0 || capacity == 0) return;
  if (window_.size() < capacity) window_.resize(capacity);
  capacity_ = capacity;
  ++version_;
}

BufferedFile::~BufferedFile() {
  if (isOpen_) closeFile();
}

// Every file opened or made anew starts with the window of construction.
void BufferedFile::resetWindow(int64_t size) {
  ++version_;
  capacity_ = baseCapacity_;
  pendingWriteMode_ = 0;
  position_ = 0;
  windowStart_ = 0;
  validCount_ = 0;
  dirty_ = false;
  writeFailed_ = false;
  diskSize_ = size > 0 ? size : 0;
  knownEnd_ = static_cast<int32_t>(diskSize_);
}

bool BufferedFile::openBound(uint8_t mode) {
  isOpen_ = file_->openRetry(mode);
  resetWindow(isOpen_ ? file_->size() : 0);
  return isOpen_;
}

bool BufferedFile::openFile(std::string_view name, uint8_t mode) {
  if (isOpen_ && !closeFile()) return false;
  if (!files::fileExists(name) && files::writeFileBlock(name, nullptr, 0) != 0) return false;
  if (!file_->bindFile(name)) return false;
  return openBound(mode);
}

bool BufferedFile::openExact(std::string_view native, uint8_t mode) {
  if (isOpen_ && !closeFile()) return false;
  int64_t size = -1;
  isOpen_ = file_->openExactRetry(native, mode, &size);
  // A platform that could not tell the size at the open is asked once.
  if (isOpen_ && size < 0) size = file_->size();
  resetWindow(isOpen_ ? size : 0);
  return isOpen_;
}

bool BufferedFile::openForReading(std::string_view native, uint8_t writeMode) {
  if (isOpen_ && !closeFile()) return false;
  const uint8_t readMode = static_cast<uint8_t>(writeMode & 0xF0);
  // No look at what opened: the read right after it fails for anything
  // but a regular file (kStatusNotRegular), and only a full window needs
  // the size.
  isOpen_ = file_->openForReadingExactRetry(native, readMode);
  resetWindow(0);
  if (!isOpen_) return false;
  std::size_t got = 0;
  if (!file_->readAtOnceRetry(0, window_.data(), static_cast<std::size_t>(capacity_), &got)) {
    // The read's status (lastIoError) is the open's answer.
    file_->close();
    isOpen_ = false;
    return false;
  }
  // A full window may not be the whole file: only then is the size asked.
  int64_t size = static_cast<int64_t>(got);
  if (got == static_cast<std::size_t>(capacity_)) size = std::max(file_->size(), size);
  resetWindow(size);
  validCount_ = static_cast<uint16_t>(got);
  pendingWriteMode_ = writeMode;
  return true;
}

void BufferedFile::openForWriting() {
  const uint8_t mode = pendingWriteMode_;
  pendingWriteMode_ = 0;
  auto writable = std::make_unique<files::SharedFile>();
  if (!writable->openExactRetry(file_->name(), mode, nullptr)) return;
  file_->close();
  file_ = std::move(writable);
}

bool BufferedFile::createExact(std::string_view native) {
  if (isOpen_ && !closeFile()) return false;
  isOpen_ = file_->createExact(native);
  resetWindow(0);
  return isOpen_;
}

int16_t BufferedFile::createUnnamed(std::string_view nativeDir) {
  // A file still open here that would not close: no new one may take its
  // place (and no other road be tried either).
  if (isOpen_ && !closeFile()) return platform::kStatusDiskError;
  const int16_t status = file_->createUnnamed(nativeDir);
  isOpen_ = status == platform::kStatusOk;
  resetWindow(0);
  return status;
}

bool BufferedFile::linkAs(std::string_view native) {
  files::clearIoError();
  if (!isOpen_ || (dirty_ && !flushWindow())) return false;
  return file_->linkAs(native);
}

bool BufferedFile::adoptNew(std::string_view native, std::unique_ptr<platform::File> file) {
  if (isOpen_ && !closeFile()) return false;
  file_->adopt(native, std::move(file));
  isOpen_ = true;
  resetWindow(0);
  return true;
}

bool BufferedFile::closeFile() {
  files::clearIoError();
  if (dirty_ && !flushWindow()) return false;
  if (!file_->close()) return false;
  isOpen_ = false;
  return true;
}

void BufferedFile::abandon() {
  if (isOpen_) file_->close();
  isOpen_ = false;
  resetWindow(0);
}

bool BufferedFile::seekPos(int32_t p) {
  if (!isOpen_) return false;
  if (p >= windowStart_ && p <= windowStart_ + static_cast<int32_t>(validCount_) - 1) {
    position_ = p;
    return true;
  }
  // A place in the window past the file's data: no read needed. Only when
  // the valid bytes reach the data's end, so that no byte of the file is
  // ever taken as a gap and written back as garbage.
  if (p >= windowStart_ && p <= windowStart_ + capacity_ - 1 && p >= knownEnd_ &&
      windowStart_ + static_cast<int32_t>(validCount_) >= knownEnd_) {
    position_ = p;
    if (p - windowStart_ > validCount_) {
      ++version_;
      // The gap holds whatever the window held before (another file's
      // bytes): it is written out as zeros, never as those.
      std::memset(window_.data() + validCount_, 0,
                  static_cast<std::size_t>(p - windowStart_ - validCount_));
      validCount_ = static_cast<uint16_t>(p - windowStart_);
    }
    return true;
  }
  bool ok = true;
  if (dirty_ && validCount_ > 0) ok = flushWindow();
  if (!ok) {
    writeFailed_ = true;
    return false;  // the window keeps its bytes for the next attempt
  }
  windowStart_ = p;
  position_ = p;
  validCount_ = 0;
  ++version_;
  return true;
}

bool BufferedFile::readBytes(uint8_t* buf, uint16_t n, uint16_t* got) {
  files::clearIoError();
  *got = 0;
  bool ok = seekPos(position_);
  // A read that runs over the end of the window while the data goes on
  // moves the window to start at the read. Continuing at the window's end
  // instead would leave the next line, which starts a little further on in
  // the old window, outside the new one, and every boundary would cost two
  // loads of the same bytes.
  const int32_t windowEnd = windowStart_ + static_cast<int32_t>(validCount_);
  if (ok && validCount_ > 0 && n <= capacity_ && position_ > windowStart_ &&
      position_ + n > windowEnd && windowEnd < knownEnd_) {
    if (dirty_ && !flushWindow()) return false;
    windowStart_ = position_;
    validCount_ = 0;
    ++version_;
  }
  while (*got < n && ok) {
    bool loaded = false;
    if (validCount_ == 0) {
      if (!loadWindow()) return false;
      loaded = true;
    }
    int32_t inWindow = static_cast<int32_t>(validCount_) - (position_ - windowStart_);
    int32_t k = std::min<int32_t>(n - *got, std::max<int32_t>(inWindow, 0));
    if (k > 0) std::memcpy(buf + *got, window_.data() + (position_ - windowStart_), k);
    *got = static_cast<uint16_t>(*got + k);
    ok = seekPos(position_ + k);
    if (position_ >= knownEnd_) break;  // the data has ended
    // A window that was just loaded and gave nothing means the file is
    // shorter than it was at open: stop rather than load it forever.
    if (k == 0 && loaded) break;
  }
  return ok;
}

bool BufferedFile::writeBytes(const uint8_t* buf, uint16_t n) {
  if (isOpen_ && pendingWriteMode_ != 0) openForWriting();
  int32_t done = 0;
  bool ok = isOpen_;
  while (done < n && ok) {
    int32_t k = n - done;
    int32_t offset = position_ - windowStart_;
    if (position_ >= knownEnd_ && offset + k > validCount_) {
      validCount_ = static_cast<uint16_t>(std::min(offset + k, capacity_));
    }
    k = std::min<int32_t>(k, static_cast<int32_t>(validCount_) - offset);
    ++version_;
    if (k > 0) {
      std::memcpy(window_.data() + offset, buf + done, k);
      done += k;
      dirty_ = true;
    } else {
      k = 0;
    }
    ok = seekPos(position_ + k);
    if (ok && validCount_ == 0) {
      if (position_ >= knownEnd_) {
        // Past the data: nothing of the file to keep, nothing to read (the
        // window is filled as the writes go; see the top of the loop).
      } else if (n - done < capacity_) {
        ok = loadWindow();  // the rest of the window must hold the file's bytes
      } else {
        validCount_ = static_cast<uint16_t>(capacity_);  // all of it will be overwritten
      }
    }
  }
  if (!ok) writeFailed_ = true;
  return ok;
}

bool BufferedFile::flushWindow() {
  files::clearIoError();
  bool ok = file_->writeAtRetry(windowStart_, window_.data(), validCount_);
  if (ok) {
    knownEnd_ = std::max(knownEnd_, windowStart_ + static_cast<int32_t>(validCount_));
    diskSize_ = std::max<int64_t>(diskSize_, windowStart_ + validCount_);
    dirty_ = false;
  }
  return ok;
}

bool BufferedFile::loadWindow() {
  files::clearIoError();
  if (dirty_ && !flushWindow()) return false;
  if (!isOpen_) return false;
  // Reading at or past the end gives no bytes, so no size query is needed
  // to tell an empty window from a full one. Before the end only the data is
  // asked for: bytes past knownEnd are never handed out, and a request that
  // runs past the end of the file costs a second read that finds nothing.
  std::size_t want = static_cast<std::size_t>(capacity_);
  if (windowStart_ < knownEnd_) want = std::min<std::size_t>(want, knownEnd_ - windowStart_);
  std::size_t got = 0;
  ++version_;
  bool ok = file_->readAtRetry(windowStart_, window_.data(), want, &got);
  if (!ok) {
    validCount_ = 0;
    return false;
  }
  validCount_ = static_cast<uint16_t>(got);
  return true;
}

int32_t BufferedFile::fileSize() { return isOpen_ ? static_cast<int32_t>(diskSize_) : 0; }

}  // namespace msgfmt
