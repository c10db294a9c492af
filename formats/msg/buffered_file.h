// BufferedFile: random access to one file through a single in-memory window
// with write-back.
//
// The *.MSG area reads and writes its files almost byte by byte (every
// header field on its own, text one character at a time); the window turns
// that into a few whole-window reads and writes. A window is read from disk
// only when a read or a partial write needs it; a write that covers the
// whole window does not read it first; written bytes reach the disk when the
// window moves or the file closes.
//
// knownEnd bounds the file's data: the size at open, raised by every
// write-out. A position at or past it lies past the data, so writing there
// needs no read of the window.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "files/shared_file.h"

namespace msgfmt {

class BufferedFile final {
 public:
  explicit BufferedFile(uint16_t capacity);
  ~BufferedFile();  // closes an open file (written bytes go out)
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  // Opens the file with the share mode, creating it empty when missing.
  bool openFile(std::string_view name, uint8_t mode);
  // Writes out a dirty window, then closes. False (and still open) when the
  // write-out or the close failed.
  bool closeFile();
  // Up to n bytes at the position; fewer at the end of the data. False on a
  // platform error or when closed.
  bool readBytes(uint8_t* buf, uint16_t n, uint16_t* got);
  bool writeBytes(const uint8_t* buf, uint16_t n);
  bool seekPos(int32_t pos);
  bool flushWindow();
  bool loadWindow();
  // Size on disk (bytes still in the window not counted); 0 when closed.
  int32_t fileSize();
  int32_t currentPos() { return position_; }

  // Opens an existing file, or creates one that must not exist yet
  // (O_EXCL), through the exact doors of platform/env.h: `native` is a
  // resolved path spelled as on disk (a name the directory scan saw, or one
  // of our own making), so no case lookup reads the directory again. An
  // existing file opens only when it is a regular file under that very name
  // (no link followed, no FIFO waited for).
  bool openExact(std::string_view native, uint8_t mode);
  bool createExact(std::string_view native);
  // A new file without a name in the directory `nativeDir` (see
  // Env::createUnnamed): its status, 1 where there are none.
  int16_t createUnnamed(std::string_view nativeDir);
  // Writes out a dirty window, then gives the unnamed file its name, never
  // replacing one (lastIoError 80 when taken). The file stays open.
  bool linkAs(std::string_view native);
  // A window of `capacity` bytes instead of the one of construction, for a
  // new file that is written in one go (one write instead of one per
  // window); only while the window holds nothing, until the next open.
  void setWindowSize(uint16_t capacity);
  uint16_t windowSize() const { return static_cast<uint16_t>(capacity_); }
  // Takes over a file just created elsewhere (a TempFile's), empty, under
  // its native path. False when a file still open here would not close.
  bool adoptNew(std::string_view native, std::unique_ptr<platform::File> file);
  // Opens an existing file for reading, in the share mode of `writeMode`
  // but without write access, and reads the first window at once (a full
  // window asks for the size). Anything but a regular file under that very
  // name fails (lastIoError kStatusNotRegular for a FIFO or a directory, 3
  // for a link), without waiting. The first writeBytes opens the file
  // again with `writeMode` (once) before any byte changes; when
  // that fails the file stays read-only and the written bytes fail at their
  // write-out, as they would in a file that opened read-only. Most files are
  // only read, and a read-only open and close cost the kernel less.
  bool openForReading(std::string_view native, uint8_t writeMode);
  // The bytes from `pos` on as one readBytes there would give them (up to
  // n), straight from the window, when the window already holds them all;
  // false otherwise (nothing moves then either). The window and position
  // stay as they are.
  bool peek(int32_t pos, uint16_t n, const uint8_t** data, uint16_t* got) const {
    if (!isOpen_ || pos < windowStart_) return false;
    const int32_t windowEnd = windowStart_ + static_cast<int32_t>(validCount_);
    if (pos >= windowEnd) return false;
    // One turn of readBytes: the window holds all n bytes, or it reaches
    // the end of the data, where readBytes stops too.
    if (pos + n > windowEnd && windowEnd < knownEnd_) return false;
    *data = window_.data() + (pos - windowStart_);
    *got = static_cast<uint16_t>(std::min<int32_t>(n, windowEnd - pos));
    return true;
  }
  bool isOpen() const { return isOpen_; }
  // Lets go of the file without writing the window out: after a write-out
  // that failed, nothing of that file may be served as if it were another.
  void abandon();
  // The window as it stands: its bytes, where it starts in the file and
  // how many bytes are valid. `windowVersion` changes whenever any of them
  // may have changed, so a reader can keep what it learnt of the bytes
  // (where the lines end) until then.
  const uint8_t* windowBytes() const { return window_.data(); }
  int32_t windowStart() const { return windowStart_; }
  uint16_t windowCount() const { return validCount_; }
  uint64_t windowVersion() const { return version_; }
  // True once a write (or the write-out it needed) failed since the open:
  // the bytes in the file are no longer what the caller wrote, even where a
  // later write-out succeeds.
  bool writeFailed() const { return writeFailed_; }

 private:
  bool openBound(uint8_t mode);
  void resetWindow(int64_t size);
  void openForWriting();

  std::unique_ptr<files::SharedFile> file_ = std::make_unique<files::SharedFile>();
  // The mode of the write open that openForReading put off; 0 when none is
  // pending.
  uint8_t pendingWriteMode_ = 0;
  std::vector<uint8_t> window_;
  int32_t windowStart_ = 0;
  int32_t capacity_ = 0;
  int32_t baseCapacity_ = 0;
  uint16_t validCount_ = 0;
  int32_t knownEnd_ = 0;
  bool dirty_ = false;
  bool writeFailed_ = false;
  bool isOpen_ = false;
  int32_t position_ = 0;
  uint64_t version_ = 0;
  // The size on disk as far as this object has seen it: the size at open,
  // raised by every write-out. Reads and write-outs are positional, so no
  // seek is ever needed and fileSize costs no system call.
  int64_t diskSize_ = 0;
};

}  // namespace msgfmt
