// What the Win32 layer does where Windows differs from POSIX: real share
// modes, mandatory region locks, replacing and deleting open files, names
// in UTF-16 and the DOS attributes. Runs in the Windows build (under wine).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/win32_internal.h"
#include "tests/testing/test_util.h"

namespace platform {
namespace {

using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

class Win32EnvTest : public ::testing::Test {
 protected:
  std::unique_ptr<File> open(const std::string& name, uint8_t mode) {
    std::unique_ptr<File> f;
    status_ = env_->openFile(path(name), mode, &f);
    return f;
  }
  std::string path(const std::string& name) { return dir_.str() + "\\" + name; }
  static std::string readAll(File& f) {
    uint8_t buf[64];
    std::size_t got = 0;
    return f.readAt(0, buf, sizeof buf, &got) == kStatusOk
               ? std::string(reinterpret_cast<char*>(buf), got)
               : std::string("<failed>");
  }

  TempDir dir_;
  Env* env_ = Env::current();
  int16_t status_ = -1;
};

// 0x22 is a real deny-write: every other open for writing is refused with
// the sharing conflict the callers retry, reading still works, and the
// mode cannot be had while another handle writes.
TEST_F(Win32EnvTest, DenyWriteRefusesEveryOtherWriter) {
  writeFile(dir_ / "base.dat", "0123456789");
  auto holder = open("base.dat", kModeReadWriteDenyWrite);
  ASSERT_EQ(status_, kStatusOk);
  EXPECT_EQ(open("base.dat", kModeReadWriteShared), nullptr);
  EXPECT_EQ(status_, kStatusAccessDenied);
  EXPECT_EQ(open("base.dat", kModeReadWriteDenyWrite), nullptr);
  EXPECT_EQ(status_, kStatusAccessDenied);
  auto reader = open("base.dat", kModeReadShared);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(readAll(*reader), "0123456789");
  holder.reset();
  auto writer = open("base.dat", kModeReadWriteShared);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(open("base.dat", kModeReadWriteDenyWrite), nullptr);  // a writer is there
  EXPECT_EQ(status_, kStatusAccessDenied);
}

// Locks belong to the handle; the handle's own ranges do not stack (a
// second lock of held bytes succeeds, an unlock of part keeps the rest),
// and another handle's reads of locked bytes fail with 33 where the system
// enforces the lock (Windows; wine locks only against other locks).
TEST_F(Win32EnvTest, RegionLocksBelongToTheHandleAndKeepOthersOff) {
  writeFile(dir_ / "base.jhr", "0123456789");
  auto a = open("base.jhr", kModeReadWriteShared);
  auto b = open("base.jhr", kModeReadWriteShared);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(a->lockRegion(0, 4), kStatusOk);
  EXPECT_EQ(a->lockRegion(0, 4), kStatusOk);  // held already
  EXPECT_EQ(a->lockRegion(1, 2), kStatusOk);  // inside what it holds
  EXPECT_EQ(b->lockRegion(3, 1), kStatusLockViolation);
  EXPECT_EQ(readAll(*a), "0123456789");  // the holder reads through its lock
  ASSERT_EQ(a->unlockRegion(0, 2), kStatusOk);
  EXPECT_EQ(b->lockRegion(0, 2), kStatusOk);
  EXPECT_EQ(b->lockRegion(2, 1), kStatusLockViolation);  // the rest stays a's
  EXPECT_EQ(b->unlockRegion(0, 2), kStatusOk);
  EXPECT_EQ(b->unlockRegion(0, 2), kStatusOk);  // nothing held: as on POSIX

  uint8_t buf[4];
  std::size_t got = 0;
  int16_t st = b->readAt(2, buf, 2, &got);
  EXPECT_EQ(b->readAt(6, buf, 4, &got), kStatusOk);  // unlocked bytes
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "6789");
  ASSERT_EQ(a->close(), kStatusOk);  // closing releases
  EXPECT_EQ(b->lockRegion(0, 10), kStatusOk);
  if (st == kStatusOk) GTEST_SKIP() << "this system does not enforce locks on reads (wine)";
  EXPECT_EQ(st, kStatusLockViolation);
}

// Every open shares delete: a file open here can be replaced and deleted
// by name, and the open handle keeps what it had.
TEST_F(Win32EnvTest, OpenFilesAreReplacedAndDeleted) {
  writeFile(dir_ / "users.lst", "old");
  writeFile(dir_ / "users.new", "new");
  auto held = open("users.lst", kModeReadWriteShared);
  ASSERT_NE(held, nullptr);
  ASSERT_EQ(env_->renameReplace(path("users.new"), path("USERS.LST")), kStatusOk);
  EXPECT_EQ(readFile(dir_ / "users.lst"), "new");
  EXPECT_FALSE(testutil::fs::exists(dir_ / "users.new"));
  EXPECT_EQ(readAll(*held), "old");
  auto again = open("users.lst", kModeReadShared);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(env_->removeFile(path("users.lst")), kStatusOk);
  again.reset();
  held.reset();
  EXPECT_FALSE(testutil::fs::exists(dir_ / "users.lst"));
  // Where the old file had to go under another name, it goes with the
  // last handle.
  EXPECT_FALSE(testutil::fs::exists(dir_ / "users.lst~gone"));
}

// The *.MSG store's promise: no unnamed files here, so it writes under a
// temporary name and renames without replacing, in any letter case.
TEST_F(Win32EnvTest, NoUnnamedFilesAndRenamesNeverReplace) {
  std::unique_ptr<File> f;
  EXPECT_EQ(env_->createUnnamed(dir_.str(), &f), kStatusUnsupported);
  EXPECT_EQ(f, nullptr);
  writeFile(dir_ / "2.msg", "theirs");
  writeFile(dir_ / "abcdefgh.tmp", "ours");
  EXPECT_EQ(env_->renameNoReplace(path("abcdefgh.tmp"), path("2.MSG")), kStatusFileExists);
  EXPECT_EQ(env_->renameExactNoReplace(env_->resolvePath(path("abcdefgh.tmp")),
                                       env_->resolvePath(path("2.msg"))),
            kStatusFileExists);
  EXPECT_EQ(readFile(dir_ / "2.msg"), "theirs");
  EXPECT_EQ(env_->renameNoReplace(path("abcdefgh.tmp"), path("3.MSG")), kStatusOk);
  EXPECT_EQ(readFile(dir_ / "3.MSG"), "ours");
}

// Paths: drives stay drives, both separators work, existing names come
// back as spelled on disk, and names are code page 866 on our side, UTF-16
// on the system's.
TEST_F(Win32EnvTest, PathsAndNames) {
  struct Case {
    const char* dos;
    const char* native;
  } cases[] = {
      {"C:\\FIDO\\NETMAIL\\", "C:/FIDO/NETMAIL/"},
      {"c:mail\\x", "c:mail/x"},
      {"\\\\server\\share\\a", "//server/share/a"},
      {"a//b\\\\c", "a/b/c"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(win32::resolve(c.dos), c.native) << c.dos;

  testutil::fs::create_directories(dir_ / "Echo");
  EXPECT_EQ(env_->resolvePath(dir_.str() + "\\ECHO\\new.jhr"), dir_.str() + "/Echo/new.jhr");

  const std::string cp866Name = "\xAD\xAE\xA2\xAE\xE1\xE2\xA8.txt";  // новости.txt
  std::unique_ptr<File> f;
  ASSERT_EQ(env_->createFile(path(cp866Name), kModeReadWriteShared, true, &f), kStatusOk);
  f.reset();
  EXPECT_TRUE(testutil::fs::exists(dir_.path() / testutil::fs::path(L"новости.txt")));
  std::vector<DirEntry> found;
  ASSERT_EQ(env_->findFiles(path("*.TXT"), kAttrAny, false, &found), kStatusOk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, cp866Name);
}

// Hidden, system and read-only are the file system's own attributes, and
// the search filters by them as DOS does.
TEST_F(Win32EnvTest, AttributesAreTheSystemsOwn) {
  writeFile(dir_ / "plain.msg", "p");
  writeFile(dir_ / "hidden.msg", "h");
  writeFile(dir_ / "system.msg", "s");
  writeFile(dir_ / "locked.msg", "r");
  auto set = [&](const char* name, DWORD attr) {
    ASSERT_TRUE(SetFileAttributesW((dir_.path() / name).wstring().c_str(), attr));
  };
  set("hidden.msg", FILE_ATTRIBUTE_HIDDEN);
  set("system.msg", FILE_ATTRIBUTE_SYSTEM);
  set("locked.msg", FILE_ATTRIBUTE_READONLY);
  auto names = [&](uint8_t mask) {
    std::vector<DirEntry> found;
    EXPECT_EQ(env_->findFiles(path("*.msg"), mask, true, &found), kStatusOk);
    std::vector<std::string> out;
    for (const DirEntry& e : found) out.push_back(e.name + ":" + std::to_string(e.attr));
    return out;
  };
  EXPECT_EQ(names(kAttrArchive), (std::vector<std::string>{"locked.msg:33", "plain.msg:32"}));
  EXPECT_EQ(names(kAttrAny), (std::vector<std::string>{"hidden.msg:34", "locked.msg:33",
                                                       "plain.msg:32", "system.msg:36"}));
  EXPECT_EQ(env_->clearAttributes(path("locked.msg")), kStatusOk);
  EXPECT_EQ(names(kAttrArchive).at(0), "locked.msg:32");
  set("hidden.msg", FILE_ATTRIBUTE_NORMAL);
  set("system.msg", FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace platform
