/*
 * Runs the shared-file helpers against real files in a temporary directory, with failures scripted
 * in between. A FaultEnv makes itself the current Env and wraps what it opens in a FaultFile; both
 * consult one Faults record, which a test fills with statuses and then reads back for call counts,
 * write sizes and pauses. Sleeps are counted instead of slept, so a lock that fails 150 times
 * costs no 15 seconds. Order matters: a file carries the script only when it was opened while the
 * FaultEnv was installed. The last I/O status is global, so it is checked before another file step
 * replaces it.
 */
#include "files/shared_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "tests/testing/forwarding_env.h"
#include "tests/testing/test_util.h"

namespace files {
namespace {

using platform::Env;
using platform::File;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

// A scripted answer: the first `times` calls get `status`, later ones go
// through to the real file system.
struct Fault {
  int times = 0;
  int16_t status = 0;
  // Counts scripted and passed-through calls alike. Assigning a fresh {times, status} to a Fault
  // sets this back to 0, so a test can script a fault after set-up calls have already been made.
  int calls = 0;
  // True when the call must fail with *out; false leaves *out unset and the caller goes on to the
  // real file. With {2, 5}, calls 1 and 2 answer 5, call 3 passes, and calls ends at 3.
  bool take(int16_t* out) {
    ++calls;
    if (calls > times) return false;
    *out = status;
    return true;
  }
};

// The script and the record of one FaultEnv, shared by pointer with the files it opens. writeSizes
// lists only writes that got past the script, so a scripted failure leaves no entry.
struct Faults {
  Fault open, read, write, lock;
  std::vector<std::size_t> writeSizes;
  int sleeps = 0;
  uint64_t sleptMs = 0;
  std::function<void()> onSleep;
};

// Owns the real file but only borrows the Faults. Scripted calls are answered before the real file
// is touched, so its position does not move and a retry starts from the same place. close() must
// keep off f_, because a SharedFile may outlive the FaultEnv that opened it.
class FaultFile final : public File {
 public:
  FaultFile(std::unique_ptr<File> real, Faults* f) : real_(std::move(real)), f_(f) {}
  int16_t read(uint8_t* buf, std::size_t n, std::size_t* got) override {
    int16_t st;
    if (f_->read.take(&st)) {
      *got = 0;
      return st;
    }
    return real_->read(buf, n, got);
  }
  int16_t write(const uint8_t* buf, std::size_t n) override {
    int16_t st;
    if (f_->write.take(&st)) return st;
    f_->writeSizes.push_back(n);
    return real_->write(buf, n);
  }
  int16_t seek(int64_t pos) override { return real_->seek(pos); }
  int16_t size(int64_t* out) override { return real_->size(out); }
  int16_t truncate(int64_t size) override { return real_->truncate(size); }
  int16_t lockRegion(int64_t offset, int64_t length) override {
    int16_t st;
    if (f_->lock.take(&st)) return st;
    return real_->lockRegion(offset, length);
  }
  int16_t unlockRegion(int64_t offset, int64_t length) override {
    return real_->unlockRegion(offset, length);
  }
  int16_t sync() override { return real_->sync(); }
  int16_t close() override { return real_->close(); }

 private:
  std::unique_ptr<File> real_;
  Faults* f_;
};

// The real Env with scripted faults and a clock that does not sleep.
class FaultEnv final : public testutil::ForwardingEnv {
 public:
  Faults faults;
  FaultEnv() : ForwardingEnv(Env::posix()) { previous_ = Env::install(this); }
  // Puts back the Env that install returned in the constructor, as null when it was the posix one.
  // Nested FaultEnvs must therefore end in reverse order of their making.
  ~FaultEnv() override { Env::install(previous_ == Env::posix() ? nullptr : previous_); }

  int16_t openFile(std::string_view p, uint8_t mode, std::unique_ptr<File>* out) override {
    int16_t st;
    if (faults.open.take(&st)) return st;
    return wrap(base_->openFile(p, mode, out), out);
  }
  // Appending and creating take no scripted faults, but their files are wrapped, so later reads,
  // writes and locks on them still follow the script.
  int16_t openAppend(std::string_view p, std::unique_ptr<File>* out) override {
    return wrap(base_->openAppend(p, out), out);
  }
  int16_t createFile(std::string_view p, uint8_t mode, bool exclusive,
                     std::unique_ptr<File>* out) override {
    return wrap(base_->createFile(p, mode, exclusive, out), out);
  }
  void sleepMs(uint32_t ms) override {
    ++faults.sleeps;
    faults.sleptMs += ms;
    // onSleep runs after the count has gone up, so a hook that looks at sleeps sees the number of
    // the pause it is in.
    if (faults.onSleep) faults.onSleep();
  }

 private:
  // The real file is moved into the wrapper before *out is assigned, so ownership passes through
  // without a gap. On a failed status *out stays as the base call left it.
  int16_t wrap(int16_t st, std::unique_ptr<File>* out) {
    if (st == platform::kStatusOk) *out = std::make_unique<FaultFile>(std::move(*out), &faults);
    return st;
  }
  Env* previous_;
};

// The file has a mixed-case name, so a test that asks for BASE.DAT also covers the lookup in
// another letter case. Its ten bytes each spell their own offset, which makes a read or write at a
// wrong position visible.
class SharedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.str() + "/Base.Dat";
    writeFile(path_, "0123456789");
  }
  TempDir dir_;
  std::string path_;
};

TEST_F(SharedFileTest, OpenRetriesSharingConflicts) {
  struct Case {
    int times;
    int16_t status;
    bool ok;
    int16_t last;
    int calls;
  } cases[] = {
      {0, 5, true, 0, 1},      {1, 5, true, 0, 2},
      {149, 5, true, 0, 150},   // the 150th attempt still counts
      {150, 5, false, 5, 150},  // and is the last one
      {1, 2, false, 2, 1},      // anything but 5 ends the loop at once
      {3, 100, false, 100, 1},
  };
  for (const Case& c : cases) {
    // A new FaultEnv for each case starts the call and sleep counts at zero.
    FaultEnv env;
    env.faults.open = {c.times, c.status};
    SharedFile f;
    ASSERT_TRUE(f.bindFile(dir_.str() + "\\BASE.DAT"));
    EXPECT_EQ(f.openRetry(platform::kModeReadWriteShared), c.ok) << c.times << "/" << c.status;
    EXPECT_EQ(lastIoError(), c.last) << c.times << "/" << c.status;
    EXPECT_EQ(env.faults.open.calls, c.calls) << c.times << "/" << c.status;
    EXPECT_EQ(f.isOpen(), c.ok);
    EXPECT_EQ(env.faults.sleeps, 0);  // sharing retries do not pause
  }
}

TEST_F(SharedFileTest, ReadAndWriteRetrySharingConflictsAndLockedBytes) {
  struct Case {
    bool reading;
    int times;
    int16_t status;
    bool ok;
    int calls;
  } cases[] = {
      {true, 149, 5, true, 150},
      {true, 150, 5, false, 150},
      {true, 1, 6, false, 1},
      // Bytes locked elsewhere (Windows): waited for, a pause before each new try.
      {true, 3, 33, true, 4},
      {true, 150, 33, false, 150},
      // The writes come last: they change the file the reads expect.
      {false, 149, 5, true, 150},
      {false, 150, 5, false, 150},
      {false, 1, 101, false, 1},
      {false, 3, 33, true, 4},
  };
  for (const Case& c : cases) {
    FaultEnv env;
    SharedFile f;
    f.bindFile(path_);
    ASSERT_TRUE(f.openRetry(platform::kModeReadWriteShared));
    // Filled with letters that the file does not hold, so the later comparison with "0123" passes
    // only if the read really delivered bytes.
    uint8_t buf[4] = {'a', 'b', 'c', 'd'};
    std::size_t got = 0;
    bool ok;
    if (c.reading) {
      env.faults.read = {c.times, c.status};
      ok = f.blockReadRetry(buf, 4, &got);
      EXPECT_EQ(env.faults.read.calls, c.calls);
    } else {
      env.faults.write = {c.times, c.status};
      ok = f.blockWriteRetry(buf, 4);
      EXPECT_EQ(env.faults.write.calls, c.calls);
    }
    EXPECT_EQ(ok, c.ok) << c.reading << " " << c.times;
    EXPECT_EQ(lastIoError(), c.ok ? 0 : c.status);
    // A transfer pauses before each new attempt, not after the last one: 3 refusals give 4 calls
    // and 3 pauses, and 150 refusals give 149 pauses. lockRegion differs, pausing after the 150th
    // refusal too.
    const int pauses = c.status == 33 ? c.calls - 1 : 0;
    EXPECT_EQ(env.faults.sleeps, pauses) << c.reading << " " << c.times << "/" << c.status;
    if (c.reading && c.ok) {
      EXPECT_EQ(std::string(buf, buf + got), "0123");
    }
  }
}

TEST_F(SharedFileTest, LockRetriesWithPauses) {
  struct Case {
    int times;
    int16_t status;
    int16_t result;
    int sleeps;
  } cases[] = {
      {0, 33, 0, 0},     {3, 33, 0, 3},
      {149, 33, 0, 149}, {150, 33, 33, 150},  // 150 attempts, a pause after each: 15 s
      {1, 1, 0, 0},                           // no locking here: success
      {1, 6, 6, 0},                           // other failures are not retried
  };
  for (const Case& c : cases) {
    FaultEnv env;
    SharedFile f;
    f.bindFile(path_);
    ASSERT_TRUE(f.openRetry(platform::kModeReadWriteShared));
    // Scripted after the open so that only lockRegion meets it. Status 1 ends the loop at once and
    // is turned into success, while 6 ends it and is returned as it is.
    env.faults.lock = {c.times, c.status};
    EXPECT_EQ(f.lockRegion(0, 4), c.result) << c.times << "/" << c.status;
    EXPECT_EQ(env.faults.sleeps, c.sleeps);
    EXPECT_EQ(env.faults.sleptMs, 100u * static_cast<unsigned>(c.sleeps));
  }
}

// Two real holders of one file: the second waits for the first.
TEST_F(SharedFileTest, LockWaitsForTheHolder) {
  FaultEnv env;
  SharedFile holder, waiter;
  holder.bindFile(path_);
  // The other spelling reaches the same file, so the conflict below arises from the file itself,
  // not from equal names.
  waiter.bindFile(dir_.str() + "/BASE.DAT");
  ASSERT_TRUE(holder.openRetry(platform::kModeReadWriteShared));
  ASSERT_TRUE(waiter.openRetry(platform::kModeReadWriteShared));
  // Locks bytes 2 to 4. The waiter asks for byte 4 alone, so the two ranges overlap by a single
  // byte.
  ASSERT_EQ(holder.lockRegion(2, 3), 0);
  EXPECT_EQ(waiter.lockRegion(4, 1), platform::kStatusLockViolation);
  EXPECT_EQ(env.faults.sleeps, 150);
  // The holder lets go during the fourth pause.
  env.faults.sleeps = 0;
  // Called from inside the waiter's own lockRegion, during its pause. Attempts 1 to 4 are refused,
  // the fourth pause frees the range, and attempt 5 succeeds, which leaves the count at 4.
  env.faults.onSleep = [&] {
    if (env.faults.sleeps == 4) holder.unlockRegion(2, 3);
  };
  EXPECT_EQ(waiter.lockRegion(4, 1), 0);
  EXPECT_EQ(env.faults.sleeps, 4);
  EXPECT_EQ(waiter.unlockRegion(4, 1), 0);
}

// Mode 0x22: the second deny-write opener meets status 5, retried, and
// gets the file once the first has closed it.
TEST_F(SharedFileTest, DenyWriteOpenWaitsForTheOtherWriter) {
  SharedFile first, second;
  first.bindFile(path_);
  second.bindFile(path_);
  ASSERT_TRUE(first.openRetry(platform::kModeReadWriteDenyWrite));
  // Uses up its 150 attempts on the real Env; this stays quick because status 5 is retried without
  // a pause.
  EXPECT_FALSE(second.openRetry(platform::kModeReadWriteDenyWrite));
  EXPECT_EQ(lastIoError(), platform::kStatusAccessDenied);
  {
    FaultEnv env;
    env.faults.open = {2, platform::kStatusAccessDenied};  // two more conflicts
    // Must come before the second open: the third attempt is the one that reaches the real file
    // system, and it would be refused while the first file is still held.
    first.close();
    EXPECT_TRUE(second.openRetry(platform::kModeReadWriteDenyWrite));
    EXPECT_EQ(env.faults.open.calls, 3);
  }
  // The second file is still open here although its FaultEnv is gone; from now on it may only be
  // closed, since a read, write or lock would use the ended Faults record.
  EXPECT_EQ(lastIoError(), 0);
}

TEST_F(SharedFileTest, AppendsNeverOverwriteEachOther) {
  SharedFile a, b;
  a.bindFile(dir_.str() + "/FAST.IDX");  // missing: created
  b.bindFile(dir_.str() + "/fast.idx");  // the same file in another case
  ASSERT_TRUE(a.openAppendRetry());
  ASSERT_TRUE(b.openAppendRetry());
  const uint8_t one[] = {'1', '1'}, two[] = {'2', '2'};
  ASSERT_TRUE(a.blockWriteRetry(one, 2));
  ASSERT_TRUE(b.blockWriteRetry(two, 2));  // its own position was 0
  ASSERT_TRUE(a.blockWriteRetry(one, 2));
  // With ordinary positions the second file would write over offset 0 and the first would go on at
  // offset 2, giving "2211". Appending puts each record at the end as it is at that moment.
  EXPECT_EQ(readFile(dir_.str() + "/FAST.IDX"), "112211");
}

TEST_F(SharedFileTest, ReadFileBlock) {
  uint8_t buf[100];
  std::memset(buf, '#', sizeof buf);
  std::size_t got = 0;
  EXPECT_EQ(readFileBlock(dir_.str() + "/missing", buf, 10, 0, &got), kStatusNoSuchFile);
  EXPECT_EQ(buf[0], '#');
  // More than the file holds: no error, the rest of the buffer untouched.
  EXPECT_EQ(readFileBlock(dir_.str() + "\\base.dat", buf, 100, 0, &got), 0);
  EXPECT_EQ(got, 10u);
  // Eleven bytes are compared so that the first byte past the data shows the fill character still
  // in place.
  EXPECT_EQ(std::string(buf, buf + 11), "0123456789#");
  EXPECT_EQ(readFileBlock(path_, buf, 3, 7, &got), 0);
  EXPECT_EQ(std::string(buf, buf + 3), "789");
  // The existence check leaves directories out of its search mask, so the answer comes before an
  // open is tried. The call also covers the default null `got`.
  EXPECT_EQ(readFileBlock(dir_.str(), buf, 3), kStatusNoSuchFile);  // a directory
}

TEST_F(SharedFileTest, WriteFileBlock) {
  const std::string fresh = dir_.str() + "/New.Idx";
  // The null buffer is never handed on: the file is created by the open step, and the write is
  // skipped for a count of 0.
  EXPECT_EQ(writeFileBlock(fresh, nullptr, 0), 0);  // count 0: an empty file
  EXPECT_EQ(readFile(fresh), "");
  EXPECT_EQ(writeFileBlock(dir_.str() + "/BASE.DAT", reinterpret_cast<const uint8_t*>("ab"), 2, 3),
            0);
  EXPECT_EQ(readFile(path_), "012ab56789");
  // The create fails because the parent is missing, and that status is returned without trying the
  // open.
  EXPECT_EQ(writeFileBlock(dir_.str() + "/nodir/x", reinterpret_cast<const uint8_t*>("a"), 1),
            platform::kStatusPathNotFound);
  {
    FaultEnv env;
    // One fault is enough to show that a full disk is not retried: a second attempt would pass
    // through and the result would be 0.
    env.faults.write = {1, platform::kStatusDiskFull};
    EXPECT_EQ(writeFileBlock(path_, reinterpret_cast<const uint8_t*>("zz"), 2), 101);
  }
}

TEST_F(SharedFileTest, ExtendFileWritesChunks) {
  struct Case {
    std::string start;
    int64_t target;
    std::vector<std::size_t> writes;
    std::size_t size;
  } cases[] = {
      {"", 20000, {8000, 8000, 4000}, 20000},
      {std::string(9000, 'a'), 5000, {}, 9000},  // never shortens
      {std::string(100, 'a'), 8100, {8000}, 8100},
      {std::string(100, 'a'), 8101, {8000, 1}, 8101},
  };
  for (const Case& c : cases) {
    const std::string name = dir_.str() + "/grow.dat";
    writeFile(name, c.start);
    FaultEnv env;
    EXPECT_EQ(extendFile(dir_.str() + "/GROW.DAT", c.target), 0);
    // Whole chunks are written while more than 8000 bytes are lacking, then the rest in one write.
    // From 100 to 8100 exactly 8000 are lacking, so the final write takes them all; to 8101 one
    // chunk goes first and 1 byte remains.
    EXPECT_EQ(env.faults.writeSizes, c.writes) << c.target;
    std::string bytes = readFile(name);
    EXPECT_EQ(bytes.size(), c.size);
    EXPECT_EQ(bytes.substr(0, c.start.size()), c.start);
    // Looks for a nonzero byte after the original content; finding none means that the growth is
    // zeros only. Where nothing was added, the search starts at the end and finds none either.
    EXPECT_EQ(bytes.find_first_not_of('\0', c.start.size()), std::string::npos);
  }
  // A missing file is created.
  EXPECT_EQ(extendFile(dir_.str() + "/made.dat", 10), 0);
  EXPECT_EQ(readFile(dir_.str() + "/made.dat"), std::string(10, '\0'));
}

TEST_F(SharedFileTest, NamesAndDirectories) {
  writeFile(dir_ / ".Hidden", "h");
  testutil::fs::create_directory(dir_ / "Sub");
  EXPECT_TRUE(fileExists(dir_.str() + "\\BASE.DAT"));
  EXPECT_TRUE(fileExists(dir_.str() + "/.hidden"));
  EXPECT_FALSE(fileExists(dir_.str() + "/sub"));  // a directory is no file
  EXPECT_FALSE(fileExists(dir_.str() + "/missing"));
  EXPECT_EQ(fileSizeByName(dir_.str() + "/base.dat"), 10);
  // The size lookup accepts any attribute, unlike fileExists, so it finds the directory and
  // reports its size as 0; -1 is kept for a name that matches nothing.
  EXPECT_EQ(fileSizeByName(dir_.str() + "/SUB"), 0);
  EXPECT_EQ(fileSizeByName(dir_.str() + "/missing"), -1);
  EXPECT_TRUE(dirExists(dir_.str() + "\\SUB"));
  EXPECT_TRUE(dirExists(dir_.str() + "/Sub/"));
  EXPECT_TRUE(dirExists("C:"));  // a bare drive
  EXPECT_TRUE(dirExists(""));    // the current directory
  EXPECT_FALSE(dirExists(dir_.str() + "/base.dat"));
  EXPECT_FALSE(dirExists(dir_.str() + "/missing"));
}

TEST_F(SharedFileTest, MakeDirPath) {
  EXPECT_TRUE(makeDirPath(dir_.str() + "\\A\\B"));
  EXPECT_TRUE(testutil::fs::is_directory(dir_ / "A" / "B"));
  EXPECT_TRUE(makeDirPath(dir_.str() + "/a/b/C/"));  // A exists as "A"
  EXPECT_TRUE(testutil::fs::is_directory(dir_ / "A" / "B" / "C"));
  // Statuses of the single directory creations are ignored; the result is whether the whole path
  // exists as a directory at the end.
  EXPECT_FALSE(makeDirPath(dir_.str() + "/base.dat/x"));  // under a file
  EXPECT_TRUE(makeDirPath("C:\\"));
  // Paths longer than the system's strings are taken whole.
  std::string deep = dir_.str();
  while (deep.size() < 300) deep += "/abcdefghij";
  EXPECT_TRUE(makeDirPath(deep));
  EXPECT_TRUE(dirExists(deep));
  // A path cut at 255 characters would be the same for both names and would wrongly answer true
  // here.
  EXPECT_FALSE(dirExists(deep + "x"));
}

TEST_F(SharedFileTest, UniqueFileName) {
  FaultEnv env;
  env.seedRandom(42);
  std::string first = uniqueFileName(dir_.str());
  // Nine more characters than the directory: one added separator and eight letters.
  ASSERT_EQ(first.size(), dir_.str().size() + 9);
  EXPECT_EQ(first.substr(0, dir_.str().size() + 1), dir_.str() + "\\");
  for (char c : first.substr(dir_.str().size() + 1)) EXPECT_TRUE(c >= 'a' && c <= 'z') << c;
  // When that name is taken (in any case) the next draw is used.
  std::string taken = first.substr(dir_.str().size() + 1);
  for (char& c : taken) c = static_cast<char>(c - 32);
  writeFile(dir_ / taken, "");
  // The same seed draws the first name again, which now exists in capitals, so the loop has to go
  // on to the next eight letters.
  env.seedRandom(42);
  std::string second = uniqueFileName(dir_.str() + "/");
  EXPECT_EQ(second.substr(0, dir_.str().size() + 1), dir_.str() + "/");
  EXPECT_NE(second.substr(dir_.str().size() + 1), first.substr(dir_.str().size() + 1));
  // Only a name is returned and no file is made, so nothing reserves it for the caller.
  EXPECT_FALSE(testutil::fs::exists(env.resolvePath(second)));
}

TEST_F(SharedFileTest, DirectorySearchWalksSortedEntries) {
  // Created in the opposite order to the one expected, so the result cannot merely reflect the
  // order of creation.
  writeFile(dir_ / "2.MSG", "");
  writeFile(dir_ / "1.msg", "");
  DirectorySearch s;
  std::vector<std::string> names;
  // entry() may be read only while findFirst or findNext has just returned true; after the last
  // entry the index stands past the end.
  for (bool more = s.findFirst(dir_.str() + "\\*.MSG", 0); more; more = s.findNext()) {
    names.push_back(s.entry().name);
  }
  s.endSearch();
  EXPECT_EQ(names, (std::vector<std::string>{"1.msg", "2.MSG"}));
  EXPECT_FALSE(s.findFirst(dir_.str() + "\\*.BBS", platform::kAttrAny));
}

TEST_F(SharedFileTest, DeleteFileForceClearsReadOnly) {
  const std::string ro = dir_.str() + "/ro.dat";
  writeFile(ro, "x");
  testutil::fs::permissions(ro, testutil::fs::perms::owner_read);
  EXPECT_EQ(deleteFile(dir_.str() + "/RO.DAT", true), 0);
  EXPECT_FALSE(testutil::fs::exists(ro));
  EXPECT_EQ(deleteFile(ro), platform::kStatusFileNotFound);
}

// The refusal is what keeps a message that another program stored under
// the same number: the name counts as taken in any letter case.
TEST_F(SharedFileTest, RenameNoReplaceRefusesAnExistingName) {
  writeFile(dir_ / "new.tmp", "new");
  for (const char* taken : {"Base.Dat", "BASE.DAT"}) {
    EXPECT_EQ(renameNoReplace(dir_.str() + "/new.tmp", dir_.str() + "/" + taken),
              platform::kStatusFileExists)
        << taken;
  }
  // The refused renames must leave both files alone: the old content is checked here, and the next
  // rename still needs new.tmp to exist.
  EXPECT_EQ(readFile(dir_ / "Base.Dat"), "0123456789");
  EXPECT_EQ(renameNoReplace(dir_.str() + "/new.tmp", dir_.str() + "/free.dat"), 0);
  EXPECT_EQ(readFile(dir_ / "free.dat"), "new");
  EXPECT_FALSE(testutil::fs::exists(dir_ / "new.tmp"));
  EXPECT_EQ(removeFile(dir_.str() + "/FREE.DAT"), 0);
  EXPECT_EQ(removeFile(dir_.str() + "/free.dat"), platform::kStatusFileNotFound);
}

TEST(DirectoryOf, KeepsTheSeparatorAndTheDrive) {
  // The cut falls after the last separator of either kind. Without one, only a drive prefix is
  // kept, so "C:users.lst" gives "C:" while a bare name gives an empty string.
  const std::pair<const char*, const char*> kCases[] = {
      {"users.lst", ""},           {"C:users.lst", "C:"},   {"dir\\users.lst", "dir\\"},
      {"/a/b/users.lst", "/a/b/"}, {"a/b\\c.lst", "a/b\\"}, {"C:\\BASE", "C:\\"},
  };
  for (const auto& [path, dir] : kCases) EXPECT_EQ(directoryOf(path), dir) << path;
}

TEST_F(SharedFileTest, DirectoryStampMovesWithTheEntries) {
  // Far back first: the clock may not have ticked since the set-up's file.
  // (The C runtime of Windows sets no time of a directory; its clock steps
  // by 100 ns there.)
#ifndef _WIN32
  testutil::fs::last_write_time(dir_.path(), testutil::fs::file_time_type());
#endif
  const int64_t before = directoryStamp(dir_.str());
  EXPECT_GE(before, 0);
  EXPECT_EQ(directoryStamp(dir_.str() + "/missing"), -1);
  // The exact form skips the name lookup, so it is given the resolved path and must then report
  // the same time.
  EXPECT_EQ(directoryStampExact(resolvePath(dir_.str())), before);
  writeFile(dir_ / "more.dat", "");
  EXPECT_NE(directoryStamp(dir_.str()), before);
}

TEST(Delay, SleepsThroughThePlatform) {
  FaultEnv env;
  delayMs(250);
  EXPECT_EQ(env.faults.sleeps, 1);
  EXPECT_EQ(env.faults.sleptMs, 250u);
  // A day has 24 * 60 * 60 * 1000 = 86400000 milliseconds, so a clock counted from midnight stays
  // below that.
  EXPECT_LT(millisecondClock(), 86400000u);
}

}  // namespace
}  // namespace files
