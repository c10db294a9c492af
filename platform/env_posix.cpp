// The POSIX Env: DOS-style operations over Linux system calls.
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

#include "platform/env.h"
#include "platform/posix_internal.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace platform {
namespace posix {

// How errno values reach the callers, which test DOS status numbers:
//
//   ENOENT                         2  file not found (3 when the directory
//                                     is missing: decided by the caller)
//   ENOTDIR ENAMETOOLONG ELOOP     3  path not found
//   EMFILE ENFILE                  4  too many open files
//   EACCES EPERM EROFS EISDIR      5  access denied; DOS also answers 5 for
//   ETXTBSY EBUSY ENOTEMPTY           a directory, a read-only file or a
//                                     busy name; callers retry 5
//   EBADF                          6  invalid handle
//   ENOMEM                         8  not enough memory
//   EXDEV                         17  not the same device
//   EAGAIN EDEADLK                33  lock violation
//   EEXIST                        80  file exists
//   EINVAL                        87  invalid parameter
//   ENOSPC EDQUOT EFBIG          101  disk full
//   anything else (EIO ...)      100  disk error
//
// Region locks answer EACCES or EAGAIN for a lock held elsewhere, so they go
// through lockStatusFromErrno, where both mean 33.
int16_t statusFromErrno(int err) {
  switch (err) {
    case 0: return kStatusOk;
    case ENOENT: return kStatusFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kStatusPathNotFound;
    case EMFILE:
    case ENFILE: return kStatusTooManyOpen;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    case ENOTEMPTY: return kStatusAccessDenied;
    case EBADF: return kStatusBadHandle;
    case ENOMEM: return kStatusNoMemory;
    case EXDEV: return 17;
    case EAGAIN:
    case EDEADLK: return kStatusLockViolation;
    case EEXIST: return kStatusFileExists;
    case EINVAL: return 87;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kStatusDiskFull;
    default: return kStatusDiskError;
  }
}

int16_t lockStatusFromErrno(int err) {
  switch (err) {
    case EACCES:
    case EAGAIN:
    case EDEADLK: return kStatusLockViolation;
    // No lock support in this file system (some network mounts): the
    // callers treat that as a platform without locking.
    case ENOLCK:
    case EOPNOTSUPP: return kStatusUnsupported;
    default: return statusFromErrno(err);
  }
}

}  // namespace posix

namespace {

using posix::resolve;
using posix::statusFromErrno;

// ENOENT means "file not found" only when the directory is there.
int16_t notFoundStatus(const std::string& native) {
  std::string::size_type slash = native.find_last_of('/');
  if (slash == std::string::npos) return kStatusFileNotFound;
  std::string dir = slash == 0 ? std::string("/") : native.substr(0, slash);
  struct stat st;
  if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kStatusFileNotFound;
  return kStatusPathNotFound;
}

int16_t pathStatus(const std::string& native, int err) {
  return err == ENOENT ? notFoundStatus(native) : statusFromErrno(err);
}

// Bytes of the OS random source not handed out yet. A forked child would
// hand out its parent's next bytes again, and two processes drawing the
// same names collide on every create; so the child starts with an empty
// pool.
struct RandomPool {
  std::array<uint8_t, 256> bytes{};
  std::size_t used = 256;
};

RandomPool& randomPool() {
  static RandomPool* pool = [] {
    pthread_atfork(nullptr, nullptr, [] { randomPool().used = randomPool().bytes.size(); });
    return new RandomPool;  // never destroyed: names may be drawn at exit
  }();
  return *pool;
}

class PosixEnv final : public Env {
 public:
  std::string resolvePath(std::string_view path) override { return resolve(path); }

  int16_t openFile(std::string_view path, uint8_t mode, std::unique_ptr<File>* out) override {
    std::string native = resolve(path);
    int16_t st = posix::openNative(native, mode, 0, false, out);
    if (st == kStatusFileNotFound) st = notFoundStatus(native);
    return st;
  }

  // O_NONBLOCK lets the open of a FIFO return at once (the look at what it
  // opened then refuses it); on a regular file the flag changes nothing.
  int16_t openRegular(std::string_view path, uint8_t mode, std::unique_ptr<File>* out) override {
    std::string native = resolve(path);
    int16_t st = posix::openNative(native, mode, O_NONBLOCK, false, out, nullptr, true,
                                   /*regularOnly=*/true);
    if (st == kStatusFileNotFound) st = notFoundStatus(native);
    return st;
  }

  // O_APPEND makes "seek to the end, write" one step in the kernel; a seek
  // once at open would let a second run writing the same log at the same
  // time overwrite our lines, or we its.
  int16_t openAppend(std::string_view path, std::unique_ptr<File>* out) override {
    std::string native = resolve(path);
    int16_t st = posix::openNative(native, kModeReadWriteShared, O_CREAT | O_APPEND, false, out);
    if (st == kStatusFileNotFound) st = kStatusPathNotFound;
    return st;
  }

  int16_t createFile(std::string_view path, uint8_t mode, bool exclusive,
                     std::unique_ptr<File>* out) override {
    std::string native = resolve(path);
    // Read+write whatever the access nibble says; the file is new.
    uint8_t rwMode = static_cast<uint8_t>((mode & 0xF0) | 0x02);
    int16_t st =
        posix::openNative(native, rwMode, O_CREAT | (exclusive ? O_EXCL : 0), !exclusive, out);
    // A missing component of the path is the only way create meets ENOENT.
    if (st == kStatusFileNotFound) st = kStatusPathNotFound;
    return st;
  }

  int16_t findFiles(std::string_view pattern, uint8_t attrMask, bool wantSize,
                    std::vector<DirEntry>* out) override {
    return posix::findNative(pattern, attrMask, wantSize, out);
  }

  int16_t listRegularFiles(std::string_view native,
                           const std::function<void(std::string_view)>& each) override {
    return posix::listRegularNative(native, each);
  }

  int16_t removeFile(std::string_view path) override {
    std::string native = resolve(path);
    if (unlink(native.c_str()) != 0) return pathStatus(native, errno);
    return kStatusOk;
  }

  // The *.MSG writer picks a free number and renames its temporary file to
  // it; a second writer may have taken the number meanwhile, and a plain
  // rename(2) would silently destroy that message. Resolving `to` first
  // also finds "2.MSG" when "2.msg" is asked for, so a case variant counts
  // as taken too.
  int16_t renameNoReplace(std::string_view from, std::string_view to) override {
    return renameNative(resolve(from), resolve(to));
  }

  static int16_t renameNative(const std::string& src, const std::string& dst) {
    if (syscall(SYS_renameat2, AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) ==
        0) {
      return kStatusOk;
    }
    int err = errno;
    if (err != ENOSYS && err != EINVAL) return pathStatus(src, err);
    // Kernel or file system without RENAME_NOREPLACE: link(2) refuses an
    // existing target just as atomically; the source name goes afterwards.
    if (link(src.c_str(), dst.c_str()) != 0) return pathStatus(src, errno);
    if (unlink(src.c_str()) != 0) {
      int unlinkErr = errno;
      unlink(dst.c_str());
      return statusFromErrno(unlinkErr);
    }
    return kStatusOk;
  }

  int16_t renameReplace(std::string_view from, std::string_view to) override {
    std::string src = resolve(from);
    std::string dst = resolve(to);
    if (rename(src.c_str(), dst.c_str()) != 0) return pathStatus(src, errno);
    return kStatusOk;
  }

  int16_t makeDirectory(std::string_view path) override {
    std::string native = resolve(path);
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    if (mkdir(native.c_str(), 0777) != 0) {
      return errno == ENOENT ? kStatusPathNotFound : statusFromErrno(errno);
    }
    return kStatusOk;
  }

  bool isDirectory(std::string_view path) override {
    std::string native = resolve(path);
    if (native.empty()) return false;
    struct stat st;
    return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  int16_t clearAttributes(std::string_view path) override {
    std::string native = resolve(path);
    struct stat st;
    if (stat(native.c_str(), &st) != 0) return pathStatus(native, errno);
    if ((st.st_mode & S_IWUSR) == 0 && chmod(native.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) {
      return statusFromErrno(errno);
    }
    return kStatusOk;
  }

  int64_t modificationTime(std::string_view path) override {
    std::string native = resolve(path);
    struct stat st;
    if (stat(native.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }

  // A rename is durable only when the directory that holds the names is.
  int16_t syncDirectory(std::string_view path) override {
    std::string native = resolve(path);
    // assign(1, '.') rather than = ".": GCC 12 at -O2 sees a false overlap
    // in the literal copy (-Wrestrict) and the build treats it as an error.
    if (native.empty()) native.assign(1, '.');
    int fd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? kStatusPathNotFound : statusFromErrno(errno);
    int16_t st = fsync(fd) == 0 ? kStatusOk : statusFromErrno(errno);
    ::close(fd);
    return st;
  }

  int16_t openExact(std::string_view native, uint8_t mode, std::unique_ptr<File>* out,
                    int64_t* size) override {
    // A FIFO named like a message would block a plain open until a writer
    // came; a symbolic link could lead the robot's marks to a file outside
    // the directory. So the open never waits and never follows a link, and
    // what it opened counts only when it is a regular file.
    std::string path(native);
    int16_t st = posix::openNative(path, mode, O_NOFOLLOW | O_NONBLOCK, false, out, size, true,
                                   /*regularOnly=*/true);
    if (st == kStatusNotRegular) return kStatusFileNotFound;
    if (st == kStatusFileNotFound) st = notFoundStatus(path);
    return st;
  }

  int16_t openForReadingExact(std::string_view native, uint8_t mode,
                              std::unique_ptr<File>* out) override {
    std::string path(native);
    int16_t st = posix::openNative(path, static_cast<uint8_t>(mode & 0xF0), O_NOFOLLOW | O_NONBLOCK,
                                   false, out, nullptr, /*statAtOpen=*/false);
    if (st == kStatusFileNotFound) st = notFoundStatus(path);
    return st;
  }

  int16_t createExact(std::string_view native, std::unique_ptr<File>* out) override {
    // An exclusive create makes a new regular file or fails: no look at
    // what it opened is needed.
    int16_t st = posix::openNative(std::string(native), kModeReadWriteShared, O_CREAT | O_EXCL,
                                   false, out, nullptr, /*statAtOpen=*/false);
    if (st == kStatusFileNotFound) st = kStatusPathNotFound;
    return st;
  }

  int16_t createUnnamed(std::string_view native, std::unique_ptr<File>* out) override {
    return posix::createUnnamedNative(std::string(native), out);
  }

  int16_t renameExactNoReplace(std::string_view from, std::string_view to) override {
    return renameNative(std::string(from), std::string(to));
  }

  int16_t removeExact(std::string_view native) override {
    std::string path(native);
    if (unlink(path.c_str()) != 0) return pathStatus(path, errno);
    return kStatusOk;
  }

  bool existsExact(std::string_view native) override {
    std::string path(native);
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }

  int64_t modificationTimeExact(std::string_view native) override {
    std::string path(native);
    struct stat st;
    if (stat(path.empty() ? "." : path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }

  bool sameEntryExact(std::string_view a, std::string_view b) override {
    std::string pa(a.empty() ? "." : a), pb(b.empty() ? "." : b);
    struct stat sa, sb;
    if (stat(pa.c_str(), &sa) != 0 || stat(pb.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }

  int16_t fileAccessExact(std::string_view native, FileAccess* out) override {
    *out = FileAccess();
    std::string path(native);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return pathStatus(path, errno);
    out->mode = static_cast<uint32_t>(st.st_mode & 07777);
    out->owner = static_cast<int64_t>(st.st_uid);
    out->group = static_cast<int64_t>(st.st_gid);
    return kStatusOk;
  }

  // Owner first: chown clears the set-user and set-group bits, which the
  // mode then puts back. A plain user cannot give a file away; it can still
  // hand it to one of its own groups, so the group alone is tried next.
  int16_t setFileAccessExact(std::string_view native, const FileAccess& access) override {
    std::string path(native);
    if (access.owner >= 0 || access.group >= 0) {
      uid_t uid = access.owner >= 0 ? static_cast<uid_t>(access.owner) : static_cast<uid_t>(-1);
      gid_t gid = access.group >= 0 ? static_cast<gid_t>(access.group) : static_cast<gid_t>(-1);
      bool given = chown(path.c_str(), uid, gid) == 0;
      if (!given && gid != static_cast<gid_t>(-1)) {
        given = chown(path.c_str(), static_cast<uid_t>(-1), gid) == 0;
      }
      (void)given;  // what is not ours to give stays this process's own
    }
    if (chmod(path.c_str(), static_cast<mode_t>(access.mode & 07777)) != 0) {
      return pathStatus(path, errno);
    }
    return kStatusOk;
  }

  int64_t fileChangedExact(std::string_view native) override {
    std::string path(native);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  }

  int64_t fileClockNow() override {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }

  LocalTime localTime() override {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    localtime_r(&ts.tv_sec, &tm);
    LocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second stays in its minute
    t.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
    t.utcOffsetMinutes = static_cast<int>(tm.tm_gmtoff / 60);
    return t;
  }

  bool environmentValue(std::string_view name, std::string* value) override {
    const char* found = std::getenv(std::string(name).c_str());
    if (found == nullptr) return false;
    *value = found;
    return true;
  }

  uint32_t millisecondsSinceMidnight() override {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    localtime_r(&ts.tv_sec, &tm);
    int second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    return static_cast<uint32_t>((tm.tm_hour * 3600 + tm.tm_min * 60 + second) * 1000 +
                                 ts.tv_nsec / 1000000);
  }

  void sleepMs(uint32_t ms) override {
    struct timespec left;
    left.tv_sec = ms / 1000;
    left.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

  void seedRandom(uint32_t seed) override { random_.seed(seed); }

  uint32_t randomBelow(uint32_t n) override {
    if (n == 0) return 0;
    return static_cast<uint32_t>(random_() % n);
  }

  // A name is drawn for every new message, so the source's bytes come from
  // a pool: one getrandom(2) per 32 names. getrandom blocks only until the
  // kernel's pool is first filled at boot; it may give fewer bytes than
  // asked and be interrupted.
  int16_t randomBytes(uint8_t* buf, std::size_t n) override {
    RandomPool& pool = randomPool();
    while (n > 0) {
      if (pool.used == pool.bytes.size()) {
        std::size_t got = 0;
        while (got < pool.bytes.size()) {
          ssize_t r = getrandom(pool.bytes.data() + got, pool.bytes.size() - got, 0);
          if (r < 0 && errno == EINTR) continue;
          if (r < 0) return statusFromErrno(errno);
          got += static_cast<std::size_t>(r);
        }
        pool.used = 0;
      }
      std::size_t take = std::min(n, pool.bytes.size() - pool.used);
      std::memcpy(buf, pool.bytes.data() + pool.used, take);
      pool.used += take;
      buf += take;
      n -= take;
    }
    return kStatusOk;
  }

 private:
  std::mt19937 random_{static_cast<uint32_t>(time(nullptr))};
};

}  // namespace

Env* Env::posix() {
  // Never destroyed: files may still be closed from static destructors.
  static Env* env = new PosixEnv;
  return env;
}

}  // namespace platform
