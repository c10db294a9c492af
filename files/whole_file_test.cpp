/*
 * Replaces and reads real files in a temporary directory and checks contents, permission bits and
 * the returned status. Some names are given in capitals where the file on disk has small letters,
 * so both functions must find it regardless of case.
 */
#include "files/whole_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/env.h"
#include "tests/testing/test_util.h"

namespace files {
namespace {

namespace fs = testutil::fs;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

TEST(ReplaceFileAtomically, KeepsThePermissionBits) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps no POSIX permission bits";
#endif
  TempDir dir;
  const fs::path path = dir / "users.lst";
  writeFile(path, "old");
  const fs::perms kMode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(path, kMode);
  ASSERT_EQ(replaceFileAtomically(dir.str() + "\\USERS.LST", "new"), 0);
  EXPECT_EQ(readFile(path), "new");
  EXPECT_EQ(fs::status(path).permissions(), kMode);  // 0640
  // One entry: the temporary file took the target's place and left no second name behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  // A file that was not there is made with the process's own bits.
  ASSERT_EQ(replaceFileAtomically(dir.str() + "/fresh.lst", ""), 0);
  EXPECT_TRUE(fs::exists(dir / "fresh.lst"));
  EXPECT_EQ(replaceFileAtomically(dir.str() + "/missing/x.lst", "x"),
            platform::kStatusPathNotFound);
}

TEST(ReadWholeFile, EveryByteOrTheStatus) {
  TempDir dir;
  // Empty, exactly one 65536-byte read chunk, and three chunks plus 3393 bytes: the ends where a
  // read loop could stop too soon.
  for (std::size_t size : {std::size_t{0}, std::size_t{65536}, std::size_t{200001}}) {
    std::string bytes(size, '\0');
    // 7 is odd, so the low byte runs through all 256 values, CR, LF and Ctrl-Z included.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7);
    writeFile(dir / "news.txt", bytes);
    std::string got = "stale";
    EXPECT_EQ(readWholeFile(dir.str() + "/NEWS.TXT", &got), 0) << size;
    EXPECT_EQ(got, bytes) << size;
  }
  std::string got;
  EXPECT_EQ(readWholeFile(dir.str() + "/gone.txt", &got), platform::kStatusFileNotFound);
  EXPECT_EQ(readWholeFile(dir.str() + "/gone/x.txt", &got), platform::kStatusPathNotFound);
}

}  // namespace
}  // namespace files
