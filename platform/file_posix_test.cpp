/*
 * Checks the POSIX side of the Env and File interfaces against real files in a temporary
 * directory: the errno tables, opening and creating, renames, unnamed files, random bytes, region
 * locks and the deny-write mode. Calls go through env(), and most file tests start from the
 * fixture's base.dat. Lock tests need a rival, which is either a second File in this process, a
 * short-lived child run by inChild, or a HoldingChild that keeps its lock until released. Child
 * processes report through exit codes or pipes, because a failed EXPECT in a child would not reach
 * the parent's test result.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>

#include "platform/env.h"
#include "platform/posix_internal.h"
#include "tests/testing/test_util.h"

namespace platform {
namespace {

using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

Env* env() { return Env::posix(); }

// Returns null after a failed open: EXPECT records the failure but does not stop the test, so a
// caller should assert on the pointer before using it.
std::unique_ptr<File> openOk(const std::string& path, uint8_t mode) {
  std::unique_ptr<File> f;
  EXPECT_EQ(env()->openFile(path, mode, &f), kStatusOk) << path;
  return f;
}

// Runs `child` in a forked process and returns its exit code. The child
// only makes system calls and leaves with _exit.
int inChild(const std::function<int()>& child) {
  pid_t pid = fork();
  // _exit runs no destructors and flushes no stdio, so the child neither tears down its copies of
  // the parent's objects nor prints buffered output twice. The exit code holds 8 bits, enough for
  // the statuses compared here, such as 5 and 33.
  if (pid == 0) _exit(child());
  int status = 0;
  // The child inherits the parent's descriptors, and an OFD lock lasts until the last copy of its
  // descriptor is closed. Waiting here means that no child still shares a lock when the test goes
  // on.
  waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which matches no status that a test expects.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child that holds something until the parent says so: it reports on
// `ready`, then waits for a byte on `go`.
class HoldingChild {
 public:
  // Returns in the parent once the child has run `take` and reported, so whatever it takes is
  // already held when the next statement of the test runs.
  explicit HoldingChild(const std::function<int()>& take) {
    if (pipe(ready_) != 0 || pipe(go_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      int rc = take();
      // The result travels as a single byte, so `take` must return a small non-negative number.
      char b = static_cast<char>(rc);
      if (write(ready_[1], &b, 1) != 1) _exit(99);
      // The child blocks here with its descriptors open, which is what keeps its locks alive; the
      // exit that follows drops them.
      if (read(go_[0], &b, 1) != 1) _exit(98);
      _exit(0);
    }
    char b = 0;
    taken_ = read(ready_[0], &b, 1) == 1 ? b : -1;
  }
  // Covers a test that leaves early through a failed ASSERT, so that the child does not stay
  // blocked on the pipe.
  ~HoldingChild() { release(); }
  int taken() const { return taken_; }
  // May be called again: pid_ becomes -1 after the first call, so the destructor does nothing
  // after an explicit release.
  void release() {
    if (pid_ <= 0) return;
    char b = 1;
    // If the byte cannot be delivered the child would wait on, and waitpid with it, so it is
    // killed instead.
    if (write(go_[1], &b, 1) != 1) kill(pid_, SIGKILL);
    // Locks go when the process has ended, not when the byte is sent. Reaping the child first lets
    // the caller expect a free range as soon as release returns.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    for (int fd : {ready_[0], ready_[1], go_[0], go_[1]}) close(fd);
  }

 private:
  // In both pipes index 0 is the read end and 1 the write end: ready_ runs from child to parent,
  // go_ from parent to child.
  int ready_[2] = {-1, -1};
  int go_[2] = {-1, -1};
  pid_t pid_ = -1;
  // What `take` returned in the child, or -1 if no report was read.
  int taken_ = -1;
};

class FilePosix : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.str() + "/base.dat";
    writeFile(path_, std::string(1000, 'x'));
  }
  TempDir dir_;
  std::string path_;
};

// The expected statuses are plain numbers, so the values themselves are pinned. EACCES shows why
// locks have a table of their own: it is 5 for an ordinary call but a lock violation for a lock
// request.
TEST(StatusFromErrno, OneTable) {
  struct Case {
    int err;
    int16_t status;
  } cases[] = {
      {0, 0},       {ENOENT, 2},  {ENOTDIR, 3},  {ENAMETOOLONG, 3}, {EMFILE, 4}, {EACCES, 5},
      {EPERM, 5},   {EISDIR, 5},  {EBADF, 6},    {ENOMEM, 8},       {EXDEV, 17}, {EAGAIN, 33},
      {EEXIST, 80}, {EINVAL, 87}, {ENOSPC, 101}, {EIO, 100},
  };
  for (const Case& c : cases) EXPECT_EQ(posix::statusFromErrno(c.err), c.status) << c.err;
  // A lock held elsewhere answers EACCES or EAGAIN; no locks at all is 1.
  EXPECT_EQ(posix::lockStatusFromErrno(EACCES), kStatusLockViolation);
  EXPECT_EQ(posix::lockStatusFromErrno(EAGAIN), kStatusLockViolation);
  // On this answer openNative opens a deny-write file without its guard instead of failing.
  EXPECT_EQ(posix::lockStatusFromErrno(ENOLCK), kStatusUnsupported);
  EXPECT_EQ(posix::lockStatusFromErrno(EBADF), kStatusBadHandle);
}

// The errno table has one status for ENOENT, yet a missing file and a missing directory must come
// out differently here, so openFile has to tell them apart itself. The second row needs both the
// backslash and the letter case resolved.
TEST_F(FilePosix, OpenStatuses) {
  std::unique_ptr<File> f;
  struct Case {
    std::string path;
    int16_t status;
  } cases[] = {
      {path_, kStatusOk},
      {dir_.str() + "\\BASE.DAT", kStatusOk},
      {dir_.str() + "/missing.dat", kStatusFileNotFound},
      {dir_.str() + "/nodir/base.dat", kStatusPathNotFound},
      {dir_.str() + "/base.dat/inner", kStatusPathNotFound},
      {dir_.str(), kStatusAccessDenied},  // a directory is no file
      {"", kStatusFileNotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(env()->openFile(c.path, kModeReadShared, &f), c.status) << c.path;
    // `f` still holds the File of the last successful row, so this also checks that a failed open
    // clears it.
    EXPECT_EQ(f != nullptr, c.status == kStatusOk) << c.path;
  }
}

TEST_F(FilePosix, ReadWriteSeekSizeTruncate) {
  std::unique_ptr<File> f = openOk(path_, kModeReadWriteShared);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->seek(998), kStatusOk);
  // Starting at 998, the four bytes replace the last two x's and add two more: 998 + 4 = 1002.
  ASSERT_EQ(f->write(reinterpret_cast<const uint8_t*>("abcd"), 4), kStatusOk);
  int64_t size = 0;
  ASSERT_EQ(f->size(&size), kStatusOk);
  EXPECT_EQ(size, 1002);
  uint8_t buf[10];
  std::size_t got = 0;
  ASSERT_EQ(f->seek(996), kStatusOk);
  // From 996 there are 6 bytes left of the 10 asked for. Reaching the end is no error; the count
  // in `got` tells the caller.
  ASSERT_EQ(f->read(buf, sizeof buf, &got), kStatusOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "xxabcd");  // short at the end
  ASSERT_EQ(f->truncate(10), kStatusOk);
  ASSERT_EQ(f->close(), kStatusOk);
  EXPECT_EQ(f->read(buf, 1, &got), kStatusBadHandle);
  EXPECT_EQ(readFile(path_), std::string(10, 'x'));
}

TEST_F(FilePosix, ReadOnlyModeRefusesWrites) {
  std::unique_ptr<File> f = openOk(path_, kModeReadShared);
  ASSERT_TRUE(f);
  EXPECT_NE(f->write(reinterpret_cast<const uint8_t*>("a"), 1), kStatusOk);
  EXPECT_EQ(readFile(path_), std::string(1000, 'x'));
}

TEST_F(FilePosix, CreateExclusiveAndTruncating) {
  std::unique_ptr<File> f;
  EXPECT_EQ(env()->createFile(path_, kModeReadWriteShared, true, &f), kStatusFileExists);
  // A case variant is the same name.
  EXPECT_EQ(env()->createFile(dir_.str() + "/BASE.DAT", kModeReadWriteShared, true, &f),
            kStatusFileExists);
  // The refused creates must leave the content alone, not just return the status.
  EXPECT_EQ(readFile(path_).size(), 1000u);
  EXPECT_EQ(env()->createFile(dir_.str() + "/nodir/x", kModeReadWriteShared, true, &f),
            kStatusPathNotFound);
  ASSERT_EQ(env()->createFile(dir_.str() + "/New.Dat", kModeReadWriteShared, true, &f), kStatusOk);
  f.reset();
  // With the exclusive flag false an existing file is accepted and emptied.
  ASSERT_EQ(env()->createFile(path_, kModeReadWriteShared, false, &f), kStatusOk);
  f.reset();
  EXPECT_EQ(readFile(path_), "");
}

TEST_F(FilePosix, AppendGoesToTheEndEveryTime) {
  std::unique_ptr<File> a, b;
  const std::string log = dir_.str() + "/Log.txt";
  ASSERT_EQ(env()->openAppend(log, &a), kStatusOk);  // created
  ASSERT_EQ(env()->openAppend(dir_.str() + "/LOG.TXT", &b), kStatusOk);
  // The two handles write in turn at 0, 5 and 10. With ordinary file positions b would start at 0
  // and overwrite "one".
  ASSERT_EQ(a->write(reinterpret_cast<const uint8_t*>("one\r\n"), 5), kStatusOk);
  ASSERT_EQ(b->write(reinterpret_cast<const uint8_t*>("two\r\n"), 5), kStatusOk);
  ASSERT_EQ(a->write(reinterpret_cast<const uint8_t*>("three\r\n"), 7), kStatusOk);
  a.reset();
  b.reset();
  EXPECT_EQ(readFile(log), "one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(env()->openAppend(dir_.str() + "/nodir/log", &a), kStatusPathNotFound);
}

TEST_F(FilePosix, RenameNoReplaceRefusesAnExistingTarget) {
  const std::string other = dir_.str() + "/2.MSG";
  writeFile(other, "second writer's message");
  const std::string temp = dir_.str() + "/abcdefgh";
  writeFile(temp, "ours");
  EXPECT_EQ(env()->renameNoReplace(temp, other), kStatusFileExists);
  // On a case-sensitive file system a plain rename to 2.msg would succeed beside 2.MSG, so the
  // refusal depends on matching names without regard to case.
  EXPECT_EQ(env()->renameNoReplace(temp, dir_.str() + "\\2.msg"), kStatusFileExists);
  EXPECT_EQ(readFile(other), "second writer's message");
  EXPECT_EQ(readFile(temp), "ours");
  EXPECT_EQ(env()->renameNoReplace(temp, dir_.str() + "/3.Msg"), kStatusOk);
  EXPECT_EQ(readFile(dir_.str() + "/3.Msg"), "ours");
  EXPECT_FALSE(testutil::fs::exists(temp));
  EXPECT_EQ(env()->renameNoReplace(temp, dir_.str() + "/4.Msg"), kStatusFileNotFound);
  // renameReplace is the one that overwrites.
  EXPECT_EQ(env()->renameReplace(dir_.str() + "/3.MSG", other), kStatusOk);
  EXPECT_EQ(readFile(other), "ours");
}

// An unnamed file is nowhere in the directory until its link, which puts
// it there whole and never replaces a name; the name then is the file.
TEST_F(FilePosix, AnUnnamedFileAppearsWholeUnderAFreeNameOnly) {
  std::unique_ptr<File> f;
  const int16_t made = env()->createUnnamed(dir_.str() + "/", &f);
  if (made == kStatusUnsupported) GTEST_SKIP() << "no unnamed files on this file system";
  ASSERT_EQ(made, kStatusOk);
  const std::string bytes = "a whole message";
  ASSERT_EQ(f->writeAt(0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), kStatusOk);
  int entries = 0;
  for (const auto& e : testutil::fs::directory_iterator(dir_.path())) entries += e.exists();
  EXPECT_EQ(entries, 1);  // base.dat alone
  const std::string other = dir_.str() + "/2.msg";
  writeFile(other, "another writer's message");
  // linkat fails on an existing name and leaves the descriptor as it was, so the same File can be
  // linked under another name next.
  EXPECT_EQ(f->linkAs(other), kStatusFileExists);
  EXPECT_EQ(readFile(other), "another writer's message");
  EXPECT_EQ(f->linkAs(dir_.str() + "/3.msg"), kStatusOk);
  EXPECT_EQ(readFile(dir_.str() + "/3.msg"), bytes);
  EXPECT_EQ(f->close(), kStatusOk);
  EXPECT_EQ(readFile(dir_.str() + "/3.msg"), bytes);
  EXPECT_EQ(env()->createUnnamed(dir_.str() + "/missing/", &f), kStatusPathNotFound);
}

TEST_F(FilePosix, RemoveClearAttributesAndSyncDirectory) {
  const std::string ro = dir_.str() + "/ro.msg";
  writeFile(ro, "x");
  chmod(ro.c_str(), 0444);
  EXPECT_EQ(env()->clearAttributes(dir_.str() + "/RO.MSG"), kStatusOk);
  struct stat st;
  ASSERT_EQ(stat(ro.c_str(), &st), 0);
  // The owner's write bit is enough; the other mode bits are left open.
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  EXPECT_EQ(env()->removeFile(dir_.str() + "/RO.MSG"), kStatusOk);
  EXPECT_EQ(env()->removeFile(ro), kStatusFileNotFound);
  EXPECT_EQ(env()->removeFile(dir_.str() + "/nodir/x"), kStatusPathNotFound);
  EXPECT_EQ(env()->syncDirectory(dir_.str() + "\\"), kStatusOk);
  EXPECT_EQ(env()->syncDirectory(dir_.str() + "/nodir"), kStatusPathNotFound);
  // A directory has a modification time here, whereas fileChangedExact answers -1 for one.
  EXPECT_GT(env()->modificationTime(dir_.str()), 0);
  EXPECT_EQ(env()->modificationTime(dir_.str() + "/nodir"), -1);
}

// The source's bytes come from a pool; a forked child must not hand out
// the bytes its parent hands out next (two writers would draw the same
// temporary names and collide on every create).
TEST(RandomBytes, AForkedChildDrawsOtherBytes) {
  // Drawn before the fork so that a pool is already filled when the process splits. Otherwise
  // parent and child would each fill their own and the test would prove nothing.
  std::array<uint8_t, 8> first{}, parentNext{}, childNext{};
  ASSERT_EQ(env()->randomBytes(first.data(), first.size()), kStatusOk);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    std::array<uint8_t, 8> mine{};
    bool ok = env()->randomBytes(mine.data(), mine.size()) == kStatusOk &&
              write(fds[1], mine.data(), mine.size()) == static_cast<ssize_t>(mine.size());
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Reading after the child has exited works because its 8 bytes fit in the pipe's buffer.
  ASSERT_EQ(read(fds[0], childNext.data(), childNext.size()),
            static_cast<ssize_t>(childNext.size()));
  close(fds[0]);
  close(fds[1]);
  ASSERT_EQ(env()->randomBytes(parentNext.data(), parentNext.size()), kStatusOk);
  EXPECT_NE(childNext, parentNext);
  EXPECT_NE(first, parentNext);
}

// --- Region locks -------------------------------------------------------

TEST_F(FilePosix, TwoOpenFilesOfOneProcessConflict) {
  std::unique_ptr<File> a = openOk(path_, kModeReadWriteShared);
  std::unique_ptr<File> b = openOk(path_, kModeReadWriteShared);
  ASSERT_TRUE(a && b);
  // a holds bytes 100 to 149. The refused rows each touch that range, 149+1 at its last byte and
  // 0+101 at its first, while 150+10 and 0+100 are direct neighbours.
  ASSERT_EQ(a->lockRegion(100, 50), kStatusOk);
  struct Case {
    int64_t offset, length;
    int16_t status;
  } cases[] = {
      {100, 50, kStatusLockViolation},
      {149, 1, kStatusLockViolation},
      {0, 101, kStatusLockViolation},
      {150, 10, kStatusOk},
      {0, 100, kStatusOk},
      {5000, 1, kStatusOk},  // beyond the end of the file
  };
  for (const Case& c : cases) {
    EXPECT_EQ(b->lockRegion(c.offset, c.length), c.status) << c.offset << "+" << c.length;
    if (c.status == kStatusOk) {
      EXPECT_EQ(b->unlockRegion(c.offset, c.length), kStatusOk);
    }
  }
  EXPECT_EQ(a->lockRegion(100, 50), kStatusOk);  // a holder may lock again
  ASSERT_EQ(a->unlockRegion(100, 50), kStatusOk);
  EXPECT_EQ(b->lockRegion(100, 50), kStatusOk);
  // Closing the holder gives the lock back.
  a = openOk(path_, kModeReadWriteShared);
  // b now holds 100 to 149, so byte 120 is refused until b is closed.
  EXPECT_EQ(a->lockRegion(120, 1), kStatusLockViolation);
  b.reset();
  EXPECT_EQ(a->lockRegion(120, 1), kStatusOk);
}

TEST_F(FilePosix, ClosingAnotherDescriptorKeepsTheLock) {
  std::unique_ptr<File> holder = openOk(path_, kModeReadWriteShared);
  ASSERT_TRUE(holder);
  ASSERT_EQ(holder->lockRegion(0, 10), kStatusOk);
  // The same file read by name and closed again, as the formats do with an
  // index while the area holds it: a classic POSIX lock would be gone now.
  openOk(path_, kModeReadShared).reset();
  openOk(dir_.str() + "/BASE.DAT", kModeReadWriteShared)->close();
  // The child must open the file anew: through the inherited descriptor it would share the
  // holder's lock and meet no conflict.
  int child = inChild([&]() -> int {
    std::unique_ptr<File> f;
    // 90 marks a failed open, so it cannot be taken for a lock status.
    if (Env::posix()->openFile(path_, kModeReadWriteShared, &f) != kStatusOk) return 90;
    return f->lockRegion(5, 1);
  });
  EXPECT_EQ(child, kStatusLockViolation);
}

TEST_F(FilePosix, OtherProcessesConflictBothWays) {
  std::unique_ptr<File> ours = openOk(path_, kModeReadWriteShared);
  ASSERT_TRUE(ours);
  {
    // Another program's classic POSIX record lock on the same bytes.
    HoldingChild other([&] {
      int fd = open(path_.c_str(), O_RDWR);
      struct flock fl = {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = 200;
      fl.l_len = 100;
      return fcntl(fd, F_SETLK, &fl) == 0 ? 0 : 1;
    });
    ASSERT_EQ(other.taken(), 0);
    // The child holds 200 to 299, so 250 is refused and 300 is the first free byte.
    EXPECT_EQ(ours->lockRegion(250, 10), kStatusLockViolation);
    EXPECT_EQ(ours->lockRegion(300, 10), kStatusOk);
    other.release();
    EXPECT_EQ(ours->lockRegion(250, 10), kStatusOk);
  }
  // And our lock stops their classic lock and their OFD lock.
  int classic = inChild([&] {
    int fd = open(path_.c_str(), O_RDWR);
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 255;
    fl.l_len = 1;
    // 0 means the lock was granted, 1 that it was refused as a conflict, 2 that something else
    // failed.
    if (fcntl(fd, F_SETLK, &fl) == 0) return 0;
    return errno == EAGAIN || errno == EACCES ? 1 : 2;
  });
  EXPECT_EQ(classic, 1);
  int ofd = inChild([&]() -> int {
    std::unique_ptr<File> f;
    if (Env::posix()->openFile(path_, kModeReadWriteShared, &f) != kStatusOk) return 90;
    return f->lockRegion(250, 1);
  });
  EXPECT_EQ(ofd, kStatusLockViolation);
}

TEST_F(FilePosix, ReadOnlyOpenStillKeepsWritersOff) {
  std::unique_ptr<File> reader = openOk(path_, kModeReadShared);
  std::unique_ptr<File> writer = openOk(path_, kModeReadWriteShared);
  ASSERT_TRUE(reader && writer);
  // A read-only File takes a read lock, which still conflicts with the write lock that the writer
  // asks for on byte 2.
  ASSERT_EQ(reader->lockRegion(0, 4), kStatusOk);
  EXPECT_EQ(writer->lockRegion(2, 1), kStatusLockViolation);
  ASSERT_EQ(reader->unlockRegion(0, 4), kStatusOk);
  EXPECT_EQ(writer->lockRegion(2, 1), kStatusOk);
}

// --- Share mode 0x22 ----------------------------------------------------

TEST_F(FilePosix, DenyWriteOpenersWaitForEachOther) {
  std::unique_ptr<File> first = openOk(path_, kModeReadWriteDenyWrite);
  ASSERT_TRUE(first);
  std::unique_ptr<File> second;
  // The conflict arises on the guard byte, and openNative turns that lock violation into the
  // sharing status.
  EXPECT_EQ(env()->openFile(dir_.str() + "/Base.Dat", kModeReadWriteDenyWrite, &second),
            kStatusAccessDenied);
  EXPECT_FALSE(second);
  // In another process too.
  int child = inChild([&] {
    std::unique_ptr<File> f;
    return Env::posix()->openFile(path_, kModeReadWriteDenyWrite, &f);
  });
  EXPECT_EQ(child, kStatusAccessDenied);
  // Other modes are not stopped, and the guard is no lock on the data.
  std::unique_ptr<File> shared = openOk(path_, kModeReadWriteShared);
  ASSERT_TRUE(shared);
  // The guard sits at kShareGuardOffset, far past these 1000 bytes, so the whole content can still
  // be locked.
  EXPECT_EQ(shared->lockRegion(0, 1000), kStatusOk);
  shared.reset();
  // A create in the deny-write mode must not empty a file held that way.
  EXPECT_EQ(env()->createFile(path_, kModeReadWriteDenyWrite, false, &second), kStatusAccessDenied);
  // Holds because openNative can truncate after taking the guard; O_TRUNC would empty the file at
  // open, before the conflict is noticed.
  EXPECT_EQ(readFile(path_).size(), 1000u);
  first.reset();
  EXPECT_EQ(env()->openFile(path_, kModeReadWriteDenyWrite, &second), kStatusOk);
}

TEST_F(FilePosix, DenyWriteHeldByAnotherProcessUntilItCloses) {
  HoldingChild other([&] {
    // A local pointer would close the file when the lambda returns, dropping the guard before the
    // child has even reported.
    static std::unique_ptr<File> held;  // lives until the child exits
    return Env::posix()->openFile(path_, kModeReadWriteDenyWrite, &held);
  });
  ASSERT_EQ(other.taken(), kStatusOk);
  std::unique_ptr<File> f;
  EXPECT_EQ(env()->openFile(path_, kModeReadWriteDenyWrite, &f), kStatusAccessDenied);
  other.release();
  EXPECT_EQ(env()->openFile(path_, kModeReadWriteDenyWrite, &f), kStatusOk);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// Paths are compared by the entry they lead to, not by their text, so a dot, a symlink and a
// detour through ".." all match. An absent path gives false.
TEST(EnvPosix, SameEntryByAnySpelling) {
  TempDir dir;
  std::filesystem::create_directories(dir / "news");
  std::filesystem::create_directory_symlink(dir / "news", dir / "link");
  std::filesystem::create_directories(dir / "other");
  const std::string news = (dir / "news").string();
  EXPECT_TRUE(env()->sameEntryExact(news, news + "/."));
  EXPECT_TRUE(env()->sameEntryExact(news, (dir / "link").string()));
  EXPECT_TRUE(env()->sameEntryExact(news, (dir / "other" / ".." / "news").string()));
  EXPECT_FALSE(env()->sameEntryExact(news, (dir / "other").string()));
  EXPECT_FALSE(env()->sameEntryExact(news, (dir / "absent").string()));
}

TEST(EnvPosix, FileClockNowIsTheClockOfModificationTimes) {
  TempDir dir;
  // The two clock readings bracket the write, so the file's stamp must fall between them, give or
  // take the tolerance below. A clock other than the one behind the stamps could drift outside it.
  const int64_t before = env()->fileClockNow();
  writeFile(dir / "fresh", "x");
  const int64_t stamp = env()->fileChangedExact((dir / "fresh").string());
  EXPECT_EQ(env()->fileChangedExact(dir.str()), -1);  // a directory is no file
  EXPECT_EQ(env()->fileChangedExact((dir / "absent").string()), -1);
  const int64_t after = env()->fileClockNow();
  // File systems stamp at their own granularity (a tick of the kernel).
  EXPECT_LE(before - 20000000, stamp);
  EXPECT_LE(stamp, after + 20000000);
}

}  // namespace
}  // namespace platform
