// A Hudson base shared with other processes: the peers' POSIX record locks
// on byte 406 or 407 and our lock exclude each other, and four writers at
// once lose nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "formats/area_factory.h"
#include "formats/hudson/hudson_area.h"
#include "formats/hudson/hudson_test_reader.h"
#include "tests/testing/test_util.h"

namespace hudson {
namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

std::string areaId(int board, const fs::path& dir) {
  return "H" + testing::boardLocation(board, dir);
}

// A classic POSIX write lock of one byte, as the Linux editors and tossers
// take it: 0, or the errno of the refusal.
int posixLock(int fd, off_t byte, short type) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  return fcntl(fd, F_SETLK, &fl) == 0 ? 0 : errno;
}

int32_t post(const std::string& id, const std::string& to) {
  msgarea::AreaPtr area;
  if (!msgarea::openArea(area, id)) return -1;
  area->setAreaKind(msgarea::kAreaEcho);
  area->startMessage();
  area->setFromName("Writer");
  area->setToName(to);
  area->setSubject("Test");
  area->writeLine("Line one of " + to);
  area->writeLine("Line two");
  int16_t status = area->writeMessage();
  int32_t number = area->getMsgNumber();
  msgarea::closeArea(area);
  return status == 0 ? number : -status;
}

class HudsonSharing : public ::testing::TestWithParam<off_t> {
 protected:
  void SetUp() override { ASSERT_GT(post(areaId(7, dir_.path()), "First"), 0); }
  TempDir dir_;
};

// The peer holds its lock while our writer tries to store: the writer waits
// until the lock is gone, and only then appends.
TEST_P(HudsonSharing, APeerLockMakesOurWriterWait) {
  const fs::path info = dir_ / "msginfo.bbs";
  int locked[2], report[2];
  ASSERT_EQ(pipe(locked), 0);
  ASSERT_EQ(pipe(report), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = ::open(info.c_str(), O_RDWR);
    char ok = posixLock(fd, GetParam(), F_WRLCK) == 0 ? 'L' : 'x';
    (void)!write(locked[1], &ok, 1);
    usleep(600 * 1000);
    // Still nothing appended while the lock stands.
    char headers = static_cast<char>('0' + fs::file_size(dir_ / "msghdr.bbs") / kHeaderSize);
    (void)!write(report[1], &headers, 1);
    _exit(0);  // the lock goes with the process
  }
  char ok = 0;
  ASSERT_EQ(read(locked[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'L');
  EXPECT_EQ(post(areaId(12, dir_.path()), "Second"), 2);
  char headers = 0;
  ASSERT_EQ(read(report[0], &headers, 1), 1);
  EXPECT_EQ(headers, '1');
  int status = 0;
  waitpid(child, &status, 0);
  for (const std::string& e : testing::consistencyErrors(testing::readRawBase(dir_.path()))) {
    ADD_FAILURE() << e;
  }
  for (int fd : {locked[0], locked[1], report[0], report[1]}) close(fd);
}

// While we hold the base, a peer's lock on the byte is refused; after we let
// go it is granted. The counters before the lock bytes are never locked.
TEST_P(HudsonSharing, OurLockShutsThePeerOut) {
  HudsonArea area;
  area.setLocation(testing::boardLocation(7, dir_.path()));
  ASSERT_EQ(area.openBase(), 0);
  auto peerTries = [&](off_t byte) {
    pid_t child = fork();
    if (child == 0) {
      int fd = ::open((dir_ / "msginfo.bbs").c_str(), O_RDWR);
      _exit(posixLock(fd, byte, F_WRLCK) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  ASSERT_TRUE(area.lockBase());
  EXPECT_FALSE(peerTries(GetParam()));
  EXPECT_TRUE(peerTries(405));
  ASSERT_TRUE(area.unlockBase());
  EXPECT_TRUE(peerTries(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(LockBytes, HudsonSharing, ::testing::Values(406, 407),
                         [](const auto& info) { return "Byte" + std::to_string(info.param); });

// Four writers at once on a new base, two boards, each message through its
// own open and close: every message once, numbers without a gap, and
// counters and index files that agree with the headers.
TEST(HudsonWriters, FourAtOnceLoseNothing) {
  TempDir dir;
  constexpr int kWriters = 4;
  constexpr int kEach = 250;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failed = 0;
      for (int i = 0; i < kEach; ++i) {
        const int board = (w + i) % 2 ? 7 : 12;
        if (post(areaId(board, dir.path()), "w" + std::to_string(w) + "-" + std::to_string(i)) <=
            0) {
          ++failed;
        }
      }
      _exit(failed == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  for (pid_t c : children) {
    int status = 0;
    waitpid(c, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed to store";
  }
  testing::RawBase base = testing::readRawBase(dir.path());
  for (const std::string& e : testing::consistencyErrors(base)) ADD_FAILURE() << e;
  ASSERT_EQ(base.headers.size(), static_cast<std::size_t>(kWriters * kEach));
  std::map<std::string, int> seen;
  for (std::size_t r = 0; r < base.headers.size(); ++r) {
    EXPECT_EQ(base.headers[r].number, r + 1);  // numbers 1..1000 in record order
    ++seen[base.headers[r].to];
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kWriters * kEach));  // each message once
  EXPECT_EQ(base.total, 1000u);
  EXPECT_EQ(base.boardCounts[7] + base.boardCounts[12], 1000u);
  EXPECT_EQ(base.boardCounts[7], 500u);
}

}  // namespace
}  // namespace hudson
