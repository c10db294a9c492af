// An open file over a Win32 handle: share modes and region locks, and
// where they differ from POSIX.
//
// Share modes are real. The sharing nibble of a mode becomes CreateFileW's
// share flags: mode 0x22 lets others only read, so any other open for
// writing (ours or another program's) fails with a sharing violation,
// status 5, which the callers retry; 0x40 and 0x42 let others read and
// write. Every open also shares delete, so that a file open here can be
// deleted or replaced by name, as on POSIX.
//
// Region locks are mandatory. LockFileEx keeps other handles not only from
// their own locks on the bytes but from reading and writing them: a read
// of a locked JAM or Squish header, or an Ezycom count entry, answers
// ERROR_LOCK_VIOLATION, status 33, until the holder unlocks, and the files
// layer retries such a read within its bounded retries. The handle that
// holds a lock reads and writes through it. A lock belongs to the handle
// (the File), as an open-file-description lock does on Linux. Two locks of
// one handle on the same bytes do not merge as POSIX ones do, and an
// unlock must name exactly what was locked: the File keeps the ranges it
// holds, so that locking bytes it holds already is a success and an unlock
// of part of a range leaves the rest locked, as on POSIX. A read-only
// handle takes a shared lock, which keeps every exclusive one off the
// bytes, as a POSIX read lock does.
//
// Positions: every transfer names its offset (an OVERLAPPED on a
// synchronous handle), and the File keeps the current position itself, so
// that readAt and writeAt leave it where it was.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32_internal.h"

namespace platform::win32 {

namespace {

constexpr DWORD kMaxTransfer = 1u << 30;

OVERLAPPED at(uint64_t pos) {
  OVERLAPPED ov = {};
  ov.Offset = static_cast<DWORD>(pos & 0xFFFFFFFFu);
  ov.OffsetHigh = static_cast<DWORD>(pos >> 32);
  return ov;
}

struct Range {
  int64_t offset;
  int64_t length;
  int64_t end() const { return offset + length; }
};

class Win32File final : public File {
 public:
  Win32File(HANDLE h, bool writable, bool append) : h_(h), writable_(writable), append_(append) {}
  ~Win32File() override { close(); }

  // A read that fails part way (a locked range) leaves the position where
  // it was, so that the caller's retry reads the same bytes again.
  int16_t read(uint8_t* buf, std::size_t n, std::size_t* got) override {
    int16_t st = readAt(pos_, buf, n, got);
    if (st != kStatusOk) {
      *got = 0;
      return st;
    }
    pos_ += static_cast<int64_t>(*got);
    return st;
  }

  int16_t write(const uint8_t* buf, std::size_t n) override {
    if (append_) return appendAll(buf, n);
    int16_t st = writeAll(pos_, buf, n);
    if (st == kStatusOk) pos_ += static_cast<int64_t>(n);
    return st;
  }

  int16_t readAt(int64_t pos, uint8_t* buf, std::size_t n, std::size_t* got) override {
    *got = 0;
    while (*got < n) {
      std::size_t step = 0;
      int16_t st = readOnce(pos + static_cast<int64_t>(*got), buf + *got, n - *got, &step);
      if (st != kStatusOk) return st;
      if (step == 0) break;
      *got += step;
    }
    return kStatusOk;
  }

  int16_t readAtOnce(int64_t pos, uint8_t* buf, std::size_t n, std::size_t* got) override {
    *got = 0;
    return readOnce(pos, buf, n, got);
  }

  int16_t writeAt(int64_t pos, const uint8_t* buf, std::size_t n) override {
    if (append_) return appendAll(buf, n);
    return writeAll(pos, buf, n);
  }

  int16_t seek(int64_t pos) override {
    if (h_ == INVALID_HANDLE_VALUE) return kStatusBadHandle;
    if (pos < 0) return 87;
    pos_ = pos;
    return kStatusOk;
  }

  int16_t size(int64_t* out) override {
    if (h_ == INVALID_HANDLE_VALUE) return kStatusBadHandle;
    LARGE_INTEGER li;
    if (!GetFileSizeEx(h_, &li)) return lastStatus();
    *out = li.QuadPart;
    return kStatusOk;
  }

  int16_t truncate(int64_t size) override {
    if (h_ == INVALID_HANDLE_VALUE) return kStatusBadHandle;
    FILE_END_OF_FILE_INFO info;
    info.EndOfFile.QuadPart = size;
    if (!SetFileInformationByHandle(h_, FileEndOfFileInfo, &info, sizeof info)) {
      return lastStatus();
    }
    return kStatusOk;
  }

  int16_t lockRegion(int64_t offset, int64_t length) override {
    if (h_ == INVALID_HANDLE_VALUE) return kStatusBadHandle;
    if (length <= 0) return kStatusOk;
    for (const Range& r : held_) {
      if (r.offset <= offset && offset + length <= r.end()) return kStatusOk;
    }
    int16_t st = lockOnce({offset, length});
    if (st == kStatusOk) held_.push_back({offset, length});
    return st;
  }

  int16_t unlockRegion(int64_t offset, int64_t length) override {
    if (h_ == INVALID_HANDLE_VALUE) return kStatusBadHandle;
    if (length <= 0) return kStatusOk;
    const Range gone{offset, length};
    int16_t result = kStatusOk;
    std::vector<Range> kept;
    for (const Range& r : held_) {
      if (r.end() <= gone.offset || gone.end() <= r.offset) {
        kept.push_back(r);
        continue;
      }
      int16_t st = unlockOnce(r);
      if (st != kStatusOk) {
        result = st;
        kept.push_back(r);
        continue;
      }
      // What lies outside the unlocked bytes stays locked, as on POSIX.
      // Nothing of this handle's could take those bytes meanwhile; another
      // program could, and then that part is lost, which the status tells.
      const Range pieces[2] = {{r.offset, gone.offset - r.offset},
                               {gone.end(), r.end() - gone.end()}};
      for (const Range& piece : pieces) {
        if (piece.length <= 0) continue;
        st = lockOnce(piece);
        if (st == kStatusOk) {
          kept.push_back(piece);
        } else {
          result = st;
        }
      }
    }
    held_.swap(kept);
    return result;
  }

  // Windows makes no unnamed files (Env::createUnnamed answers 1), so
  // there is nothing to name here: the default stays.

  // A read-only handle has nothing to flush, and FlushFileBuffers refuses
  // it; fsync of a read-only descriptor succeeds on POSIX.
  int16_t sync() override {
    if (h_ == INVALID_HANDLE_VALUE) return kStatusBadHandle;
    if (!writable_) return kStatusOk;
    return FlushFileBuffers(h_) ? kStatusOk : lastStatus();
  }

  // Closing the handle releases its locks.
  int16_t close() override {
    if (h_ == INVALID_HANDLE_VALUE) return kStatusOk;
    BOOL ok = CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    held_.clear();
    return ok ? kStatusOk : lastStatus();
  }

 private:
  // A read at an offset past the end answers ERROR_HANDLE_EOF: no error,
  // nothing read.
  int16_t readOnce(int64_t pos, uint8_t* buf, std::size_t n, std::size_t* got) {
    *got = 0;
    if (h_ == INVALID_HANDLE_VALUE) return kStatusBadHandle;
    if (n == 0) return kStatusOk;
    OVERLAPPED ov = at(static_cast<uint64_t>(pos));
    DWORD done = 0;
    DWORD ask = static_cast<DWORD>(std::min<std::size_t>(n, kMaxTransfer));
    if (!ReadFile(h_, buf, ask, &done, &ov)) {
      DWORD err = GetLastError();
      if (err == ERROR_HANDLE_EOF) return kStatusOk;
      return statusFromError(err);
    }
    *got = done;
    return kStatusOk;
  }

  int16_t writeAll(int64_t pos, const uint8_t* buf, std::size_t n) {
    if (h_ == INVALID_HANDLE_VALUE) return kStatusBadHandle;
    std::size_t done = 0;
    while (done < n) {
      OVERLAPPED ov = at(static_cast<uint64_t>(pos) + done);
      DWORD w = 0;
      DWORD ask = static_cast<DWORD>(std::min<std::size_t>(n - done, kMaxTransfer));
      if (!WriteFile(h_, buf + done, ask, &w, &ov)) return lastStatus();
      if (w == 0) return kStatusDiskFull;
      done += w;
    }
    return kStatusOk;
  }

  // An offset of all ones asks the system to write at the end of the file
  // as it is then, in one step, as O_APPEND does: two programs appending
  // to one log never overwrite each other's lines.
  int16_t appendAll(const uint8_t* buf, std::size_t n) {
    if (h_ == INVALID_HANDLE_VALUE) return kStatusBadHandle;
    std::size_t done = 0;
    while (done < n) {
      OVERLAPPED ov = {};
      ov.Offset = 0xFFFFFFFFu;
      ov.OffsetHigh = 0xFFFFFFFFu;
      DWORD w = 0;
      DWORD ask = static_cast<DWORD>(std::min<std::size_t>(n - done, kMaxTransfer));
      if (!WriteFile(h_, buf + done, ask, &w, &ov)) return lastStatus();
      if (w == 0) return kStatusDiskFull;
      done += w;
    }
    int64_t end = 0;
    if (size(&end) == kStatusOk) pos_ = end;
    return kStatusOk;
  }

  int16_t lockOnce(const Range& r) {
    OVERLAPPED ov = at(static_cast<uint64_t>(r.offset));
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (writable_ ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    uint64_t len = static_cast<uint64_t>(r.length);
    if (!LockFileEx(h_, flags, 0, static_cast<DWORD>(len & 0xFFFFFFFFu),
                    static_cast<DWORD>(len >> 32), &ov)) {
      return lockStatusFromError(GetLastError());
    }
    return kStatusOk;
  }

  int16_t unlockOnce(const Range& r) {
    OVERLAPPED ov = at(static_cast<uint64_t>(r.offset));
    uint64_t len = static_cast<uint64_t>(r.length);
    if (!UnlockFileEx(h_, 0, static_cast<DWORD>(len & 0xFFFFFFFFu), static_cast<DWORD>(len >> 32),
                      &ov)) {
      DWORD err = GetLastError();
      return err == ERROR_NOT_LOCKED ? kStatusOk : lockStatusFromError(err);
    }
    return kStatusOk;
  }

  HANDLE h_;
  bool writable_;
  bool append_;
  int64_t pos_ = 0;
  std::vector<Range> held_;
};

DWORD shareOf(uint8_t mode) {
  DWORD share = FILE_SHARE_DELETE;
  switch (mode & 0xF0) {
    case 0x10: break;                                      // deny read and write
    case 0x20: share |= FILE_SHARE_READ; break;            // deny write
    case 0x30: share |= FILE_SHARE_WRITE; break;           // deny read
    default: share |= FILE_SHARE_READ | FILE_SHARE_WRITE;  // deny none, compatibility
  }
  return share;
}

bool isDirectoryNative(const std::wstring& wide) {
  DWORD attr = GetFileAttributesW(wide.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

int16_t openNative(const std::string& native, uint8_t mode, DWORD disposition, OpenKind kind,
                   bool truncate, bool append, std::unique_ptr<File>* out, int64_t* size) {
  out->reset();
  if (size) *size = -1;
  if (native.empty()) return kStatusFileNotFound;
  DWORD access;
  switch (mode & 0x0F) {
    case 0: access = GENERIC_READ; break;
    case 1: access = GENERIC_WRITE; break;
    default: access = GENERIC_READ | GENERIC_WRITE; break;
  }
  if (append) access = GENERIC_READ | GENERIC_WRITE;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  if (kind == OpenKind::kExactFile) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  const std::wstring wide = widePath(native);
  HANDLE h = CreateFileW(wide.c_str(), access, shareOf(mode), nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    // A directory refuses to open as a file with "access denied".
    if (err == ERROR_ACCESS_DENIED && kind != OpenKind::kAny && isDirectoryNative(wide)) {
      return kStatusNotRegular;
    }
    return statusFromError(err);
  }
  if (kind != OpenKind::kAny) {
    // A device name ("NUL", "COM1") opens the device in any directory.
    BY_HANDLE_FILE_INFORMATION info;
    bool regular = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                   (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (regular && kind == OpenKind::kExactFile &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      CloseHandle(h);
      return kStatusPathNotFound;  // a link, as O_NOFOLLOW refuses it
    }
    if (!regular) {
      CloseHandle(h);
      return kStatusNotRegular;
    }
  }
  auto file = std::make_unique<Win32File>(h, access != GENERIC_READ, append);
  if (truncate) {
    int16_t st = file->truncate(0);
    if (st != kStatusOk) return st;
  }
  if (size) {
    int64_t got = -1;
    if (file->size(&got) == kStatusOk) *size = got;
  }
  *out = std::move(file);
  return kStatusOk;
}

}  // namespace platform::win32
