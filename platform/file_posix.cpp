// An open file over a POSIX descriptor: share modes and region locks.
//
// Region locks. Classic POSIX record locks (F_SETLK) belong to the process
// and the inode: closing ANY descriptor of the file drops every lock the
// process holds on it, and two descriptors of one process never conflict.
// The message bases open the same file several times (an index read by
// name while the area holds it open), so a classic lock would vanish
// behind the area's back. Open-file-description locks (F_OFD_SETLK) belong
// to the one open file: they stay until this File unlocks or closes, two
// Files of one process conflict like two programs would, and they still
// conflict with the classic locks that other FidoNet programs on Linux take
// on the same bytes. Every request is a single non-blocking attempt; the
// waiting policy (150 tries, 100 ms apart) belongs to the caller.
//
// Share modes. Linux has no deny-write open. Mode 0x22 ("read+write, others
// only read") is held by an OFD write lock on one byte at kShareGuardOffset,
// far beyond any data a message base can have, which only our deny-write
// opens request. A second deny-write open of the file therefore fails with
// status 5, the sharing conflict that the callers retry, until the first one
// closes; opens in the other modes are not stopped, just as the guard does
// not stop programs that know nothing of it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/posix_internal.h"

namespace platform::posix {

namespace {

constexpr off_t kShareGuardOffset = static_cast<off_t>(0x7FFFFFFF00000000LL);

// A positional read of what is no regular file: a FIFO answers ESPIPE, a
// directory EISDIR (which is no sharing conflict to retry).
int16_t readStatusFromErrno(int err) {
  return err == ESPIPE || err == EISDIR ? kStatusNotRegular : statusFromErrno(err);
}

int ofdLock(int fd, short type, off_t offset, off_t length) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  fl.l_pid = 0;  // required for OFD requests
  int rc;
  do {
    rc = fcntl(fd, F_OFD_SETLK, &fl);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

class PosixFile final : public File {
 public:
  PosixFile(int fd, bool writable) : fd_(fd), writable_(writable) {}
  ~PosixFile() override { close(); }

  int16_t read(uint8_t* buf, std::size_t n, std::size_t* got) override {
    *got = 0;
    if (fd_ < 0) return kStatusBadHandle;
    while (*got < n) {
      ssize_t r = ::read(fd_, buf + *got, n - *got);
      if (r < 0) {
        if (errno == EINTR) continue;
        return statusFromErrno(errno);
      }
      if (r == 0) break;
      *got += static_cast<std::size_t>(r);
    }
    return kStatusOk;
  }

  int16_t write(const uint8_t* buf, std::size_t n) override { return writeAll(-1, buf, n); }

  int16_t readAt(int64_t pos, uint8_t* buf, std::size_t n, std::size_t* got) override {
    *got = 0;
    if (fd_ < 0) return kStatusBadHandle;
    while (*got < n) {
      ssize_t r =
          ::pread(fd_, buf + *got, n - *got, static_cast<off_t>(pos) + static_cast<off_t>(*got));
      if (r < 0) {
        if (errno == EINTR) continue;
        return readStatusFromErrno(errno);
      }
      if (r == 0) break;
      *got += static_cast<std::size_t>(r);
    }
    return kStatusOk;
  }

  int16_t readAtOnce(int64_t pos, uint8_t* buf, std::size_t n, std::size_t* got) override {
    *got = 0;
    if (fd_ < 0) return kStatusBadHandle;
    ssize_t r;
    do {
      r = ::pread(fd_, buf, n, static_cast<off_t>(pos));
    } while (r < 0 && errno == EINTR);
    if (r < 0) return readStatusFromErrno(errno);
    *got = static_cast<std::size_t>(r);
    return kStatusOk;
  }

  int16_t writeAt(int64_t pos, const uint8_t* buf, std::size_t n) override {
    return writeAll(pos, buf, n);
  }

  int16_t seek(int64_t pos) override {
    if (fd_ < 0) return kStatusBadHandle;
    if (lseek(fd_, static_cast<off_t>(pos), SEEK_SET) < 0) return statusFromErrno(errno);
    return kStatusOk;
  }

  int16_t size(int64_t* out) override {
    if (fd_ < 0) return kStatusBadHandle;
    struct stat st;
    if (fstat(fd_, &st) != 0) return statusFromErrno(errno);
    *out = static_cast<int64_t>(st.st_size);
    return kStatusOk;
  }

  int16_t truncate(int64_t size) override {
    if (fd_ < 0) return kStatusBadHandle;
    int rc;
    do {
      rc = ftruncate(fd_, static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? kStatusOk : statusFromErrno(errno);
  }

  // A read-only descriptor cannot hold a write lock; its read lock still
  // keeps every writer's lock off the range.
  int16_t lockRegion(int64_t offset, int64_t length) override {
    if (fd_ < 0) return kStatusBadHandle;
    if (length <= 0) return kStatusOk;  // POSIX would read 0 as "to the end"
    if (ofdLock(fd_, writable_ ? F_WRLCK : F_RDLCK, offset, length) != 0) {
      return lockStatusFromErrno(errno);
    }
    return kStatusOk;
  }

  int16_t unlockRegion(int64_t offset, int64_t length) override {
    if (fd_ < 0) return kStatusBadHandle;
    if (length <= 0) return kStatusOk;
    if (ofdLock(fd_, F_UNLCK, offset, length) != 0) return lockStatusFromErrno(errno);
    return kStatusOk;
  }

  // linkat of the descriptor itself (AT_EMPTY_PATH) is for privileged
  // processes only; its name under /proc is open to every owner of the
  // descriptor, and createUnnamedNative makes sure /proc is there.
  int16_t linkAs(std::string_view native) override {
    if (fd_ < 0) return kStatusBadHandle;
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    const std::string target(native);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      return statusFromErrno(errno);
    }
    return kStatusOk;
  }

  int16_t sync() override {
    if (fd_ < 0) return kStatusBadHandle;
    int rc;
    do {
      rc = fsync(fd_);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? kStatusOk : statusFromErrno(errno);
  }

  // sync_file_range only queues the write-back: a file whose data is
  // already on its way when the first fsync commits the journal needs no
  // commit of its own. Where it is missing the fsyncs do it all.
  void startSync() override {
#ifdef SYNC_FILE_RANGE_WRITE
    if (fd_ >= 0) (void)sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  }

  // Closing the descriptor releases its OFD locks and the share guard.
  int16_t close() override {
    if (fd_ < 0) return kStatusOk;
    int rc = ::close(fd_);
    fd_ = -1;
    // After EINTR the descriptor is gone on Linux; retrying could close
    // another file's descriptor.
    return rc == 0 || errno == EINTR ? kStatusOk : statusFromErrno(errno);
  }

 private:
  // All n bytes, at `pos` or (pos < 0) at the current position; a write
  // that makes no progress means the disk is full.
  int16_t writeAll(int64_t pos, const uint8_t* buf, std::size_t n) {
    if (fd_ < 0) return kStatusBadHandle;
    std::size_t done = 0;
    while (done < n) {
      ssize_t w = pos < 0 ? ::write(fd_, buf + done, n - done)
                          : ::pwrite(fd_, buf + done, n - done,
                                     static_cast<off_t>(pos) + static_cast<off_t>(done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return statusFromErrno(errno);
      }
      if (w == 0) return kStatusDiskFull;
      done += static_cast<std::size_t>(w);
    }
    return kStatusOk;
  }

  int fd_;
  bool writable_;
};

}  // namespace

int16_t createUnnamedNative(const std::string& native, std::unique_ptr<File>* out) {
  out->reset();
  // Without /proc an unnamed file could never be given its name.
  static const bool procThere = access("/proc/self/fd", X_OK) == 0;
  if (!procThere) return kStatusUnsupported;
  const std::string dir = native.empty() ? std::string(".") : native;
  int fd;
  do {
    fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // What a kernel or file system without unnamed files answers.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return kStatusUnsupported;
    return errno == ENOENT ? kStatusPathNotFound : statusFromErrno(errno);
  }
  *out = std::make_unique<PosixFile>(fd, true);
  return kStatusOk;
}

int16_t openNative(const std::string& native, uint8_t mode, int flags, bool truncateAfterGuard,
                   std::unique_ptr<File>* out, int64_t* size, bool statAtOpen, bool regularOnly) {
  out->reset();
  if (size) *size = -1;
  int access;
  switch (mode & 0x0F) {
    case 0: access = O_RDONLY; break;
    case 1: access = O_WRONLY; break;
    default: access = O_RDWR; break;
  }
  bool denyWrite = (mode & 0xF0) == 0x20;
  if (denyWrite) access = O_RDWR;  // the guard is a write lock
  if (native.empty()) return kStatusFileNotFound;
  int fd;
  do {
    fd = open(native.c_str(), access | flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return statusFromErrno(errno);
  struct stat st;
  bool statted = (statAtOpen || regularOnly) && fstat(fd, &st) == 0;
  if (regularOnly && (!statted || !S_ISREG(st.st_mode))) {
    ::close(fd);
    return kStatusNotRegular;
  }
  if (statted && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return kStatusAccessDenied;
  }
  if (denyWrite && ofdLock(fd, F_WRLCK, kShareGuardOffset, 1) != 0) {
    int err = errno;
    ::close(fd);
    int16_t st16 = lockStatusFromErrno(err);
    if (st16 == kStatusLockViolation) return kStatusAccessDenied;  // held by another writer
    if (st16 != kStatusUnsupported) return st16;
    // Without locks in this file system the mode cannot be guarded.
    do {
      fd = open(native.c_str(), access | (flags & ~O_EXCL) | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return statusFromErrno(errno);
  }
  if (truncateAfterGuard && ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    return statusFromErrno(err);
  }
  if (size && statted) *size = truncateAfterGuard ? 0 : static_cast<int64_t>(st.st_size);
  *out = std::make_unique<PosixFile>(fd, access != O_RDONLY);
  return kStatusOk;
}

}  // namespace platform::posix
