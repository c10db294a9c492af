#include "msgarea/file_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testing/test_util.h"

namespace msgarea {
namespace {

using testutil::TempDir;

// Ten records of 4 bytes and a torn one of 3: the torn tail is named, the
// whole records are counted and handed out in blocks in order, and a stop
// asked for by the caller ends the walk without a problem.
TEST(FileCheck, CountsWholeRecordsNamesATornTailAndReadsInBlocks) {
  TempDir dir;
  std::string bytes;
  for (int r = 0; r < 10; ++r) bytes += std::string(4, static_cast<char>('a' + r));
  bytes += "xyz";
  testutil::writeFile(dir / "recs.dat", bytes);
  files::SharedFile file;
  file.bindFile((dir / "recs.dat").string());
  ASSERT_TRUE(file.openRetry(0x40));

  std::vector<std::string> problems;
  FileCheck check("Test", &problems);
  ASSERT_EQ(check.wholeRecords(file, "recs.dat", 4), 10);
  EXPECT_EQ(problems, std::vector<std::string>{"Test: recs.dat ends in a torn record (3 bytes)"});

  std::string seen;
  std::vector<int64_t> firsts;
  EXPECT_TRUE(check.forEachBlock(file, "recs.dat", 10, 4, 4,
                                 [&](int64_t first, std::size_t count, const uint8_t* b) {
                                   firsts.push_back(first);
                                   seen.append(reinterpret_cast<const char*>(b), count * 4);
                                   return true;
                                 }));
  EXPECT_EQ(seen, bytes.substr(0, 40));
  EXPECT_EQ(firsts, (std::vector<int64_t>{0, 4, 8}));

  int blocks = 0;
  EXPECT_TRUE(
      check.forEachBlock(file, "recs.dat", 10, 4, 4,
                         [&](int64_t, std::size_t, const uint8_t*) { return ++blocks < 2; }));
  EXPECT_EQ(blocks, 2);
  EXPECT_EQ(problems.size(), 1u);

  // Records the file does not hold cannot be read: said once, and false.
  EXPECT_FALSE(check.forEachBlock(file, "recs.dat", 12, 4, 4,
                                  [](int64_t, std::size_t, const uint8_t*) { return true; }));
  EXPECT_EQ(problems.back(), "Test: recs.dat cannot be read");
  EXPECT_EQ(problems.size(), 2u);
}

}  // namespace
}  // namespace msgarea
