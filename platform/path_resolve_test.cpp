#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/env.h"
#include "platform/posix_internal.h"
#include "tests/testing/test_util.h"

namespace platform {
namespace {

using testutil::TempDir;
using testutil::writeFile;

// The DOS spelling of a native absolute path: backslashes, upper case.
std::string dosUpper(const std::string& native) {
  std::string out = native;
  for (char& c : out) {
    if (c == '/') c = '\\';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

class PathResolve : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir_ / "Mail" / "NetMail" / "1.msg", "a");
    writeFile(dir_ / "Mail" / "NetMail" / "2.MSG", "b");
    // Three spellings of one name: the smallest byte string wins.
    writeFile(dir_ / "Dup" / "readme.txt", "1");
    writeFile(dir_ / "Dup" / "ReadMe.txt", "2");
    writeFile(dir_ / "Dup" / "README.TXT", "3");
    writeFile(dir_ / "News.Ctl", "c");
  }
  std::string resolve(const std::string& dos) { return Env::posix()->resolvePath(dos); }
  TempDir dir_;
};

TEST_F(PathResolve, FindsEveryComponentWhateverItsCase) {
  const std::string root = dir_.str();
  // The temporary directory itself is found in upper case too.
  const std::string up = dosUpper(root);
  struct Case {
    std::string dos;
    std::string native;
  } cases[] = {
      {root + "/Mail/NetMail/1.msg", root + "/Mail/NetMail/1.msg"},  // exact
      {up + "\\MAIL\\NETMAIL\\1.MSG", root + "/Mail/NetMail/1.msg"},
      {up + "\\mail\\netmail\\2.msg", root + "/Mail/NetMail/2.MSG"},
      {up + "/mail\\NetMail/2.Msg", root + "/Mail/NetMail/2.MSG"},  // both separators
      {up + "\\\\MAIL\\\\NETMAIL\\", root + "/Mail/NetMail/"},      // doubled, trailing
      {"C:" + up + "\\NEWS.CTL", root + "/News.Ctl"},               // drive = root
      {"d:" + root + "/news.ctl", root + "/News.Ctl"},
      // Several names differ only in case: the exact one when asked for,
      // otherwise always the same one.
      {up + "\\DUP\\ReadMe.txt", root + "/Dup/ReadMe.txt"},
      {up + "\\DUP\\readme.TXT", root + "/Dup/README.TXT"},
      {up + "\\DUP\\Readme.Txt", root + "/Dup/README.TXT"},
      // Missing components keep the spelling asked for, after the last
      // one that exists.
      {up + "\\MAIL\\NetMail\\3.MSG", root + "/Mail/NetMail/3.MSG"},
      {up + "\\MAIL\\New\\Sub\\x.Txt", root + "/Mail/New/Sub/x.Txt"},
      // "." and ".." pass through.
      {up + "\\MAIL\\.\\NETMAIL\\..\\NETMAIL\\1.MSG", root + "/Mail/./NetMail/../NetMail/1.msg"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve(c.dos), c.native) << c.dos;
}

TEST_F(PathResolve, DrivesAndRoots) {
  struct Case {
    const char* dos;
    const char* native;
  } cases[] = {
      {"", ""},     {"C:", "/"},         {"c:\\", "/"},     {"\\", "/"}, {"/", "/"},
      {"Z:/", "/"}, {"C:\\TMP", "/tmp"}, {"1:\\x", "1:/x"},  // only a letter makes a drive
  };
  for (const Case& c : cases) EXPECT_EQ(resolve(c.dos), c.native) << c.dos;
  // A bare drive names a directory; an empty name names nothing.
  EXPECT_TRUE(Env::posix()->isDirectory("C:"));
  EXPECT_TRUE(Env::posix()->isDirectory("c:\\"));
  EXPECT_FALSE(Env::posix()->isDirectory(""));
}

TEST_F(PathResolve, RelativePathsStartAtTheCurrentDirectory) {
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir_.str().c_str()), 0);
  std::string a = resolve("MAIL\\NETMAIL\\2.MSG");
  std::string b = resolve("news.ctl");
  std::string c = resolve("NEW.TXT");
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_EQ(a, "Mail/NetMail/2.MSG");
  EXPECT_EQ(b, "News.Ctl");
  EXPECT_EQ(c, "NEW.TXT");
}

TEST_F(PathResolve, LongPathsDeepTrees) {
  // Twenty levels of long mixed-case names: well beyond any DOS path.
  std::string native = dir_.str();
  for (int i = 0; i < 20; ++i) native += "/Level_" + std::to_string(i) + "_With_A_Long_Name";
  writeFile(native + "/Last.Msg", "x");
  ASSERT_GT(native.size(), 500u);
  EXPECT_EQ(resolve(dosUpper(native) + "\\LAST.MSG"), native + "/Last.Msg");
  EXPECT_EQ(resolve(dosUpper(native) + "\\NEW.MSG"), native + "/NEW.MSG");
}

// A directory that cannot be listed still yields names spelled exactly:
// the exact spelling never needs a directory read. Root lists everything,
// so as root the check runs in a child that gave up its rights.
TEST_F(PathResolve, ExactSpellingNeedsNoDirectoryRead) {
  std::string locked = dir_.str() + "/Mail/NetMail";
  ASSERT_EQ(chmod(locked.c_str(), 0311), 0);
  ASSERT_EQ(chmod(dir_.str().c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir_ / "Mail").c_str(), 0755), 0);
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    std::string exact = Env::posix()->resolvePath(locked + "/2.MSG");
    std::string other = Env::posix()->resolvePath(locked + "/2.msg");
    if (exact != locked + "/2.MSG") _exit(1);
    if (other != locked + "/2.msg") _exit(2);  // no listing, so no variant found
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  chmod(locked.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "could not drop root rights";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PathResolve, NewNamesKeepTheirSpellingAndAreFoundInAnyCase) {
  Env* env = Env::posix();
  std::unique_ptr<File> f;
  ASSERT_EQ(
      env->createFile(dir_.str() + "\\MAIL\\NETMAIL\\TeMp0001.Tmp", kModeReadWriteShared, true, &f),
      kStatusOk);
  f.reset();
  EXPECT_TRUE(testutil::fs::exists(dir_ / "Mail" / "NetMail" / "TeMp0001.Tmp"));
  EXPECT_EQ(env->openFile(dir_.str() + "/mail/netmail/temp0001.tmp", kModeReadShared, &f),
            kStatusOk);
  ASSERT_EQ(env->makeDirectory(dosUpper(dir_.str()) + "\\MAIL\\Archive\\"), kStatusOk);
  EXPECT_TRUE(testutil::fs::is_directory(dir_ / "Mail" / "Archive"));
  EXPECT_TRUE(env->isDirectory(dosUpper(dir_.str()) + "\\MAIL\\ARCHIVE"));
}

TEST(SameIgnoringCase, FoldsAsciiLettersOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"NEWS.CTL", "news.ctl", true},
      {"", "", true},
      {"a", "ab", false},
      {"[x]", "{X}", false},
      {"\x80", "\xA0", false},  // CP866 А / а stay apart
      {"Z@", "z@", true},
  };
  for (const Case& c : cases) EXPECT_EQ(posix::sameIgnoringCase(c.a, c.b), c.same) << c.a;
}

}  // namespace
}  // namespace platform
