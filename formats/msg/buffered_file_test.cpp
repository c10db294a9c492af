/*
 * Drives BufferedFile against files in temporary directories and checks both what its calls return
 * and what lies on disk at that moment. Every object has a 4000-byte window, and many of the sizes
 * and offsets sit just below, at or above that number. Written bytes stay in memory until the
 * window moves or closeFile runs, so a test reads the file back after closing, or before it to
 * show that nothing has gone out yet. One test puts a failing file under the same calls through a
 * replaced environment.
 */
#include "formats/msg/buffered_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "files/shared_file.h"
#include "platform/env.h"
#include "tests/testing/forwarding_env.h"
#include "tests/testing/test_util.h"

namespace msgfmt {
namespace {

using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

// The pointer lives only as long as the string. A temporary as in bytes("y") is enough because
// writeBytes copies into the window before it returns.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(BufferedFileTest, MissingFileIsCreatedEmptyAndReadsNothing) {
  TempDir dir;
  BufferedFile f(4000);
  ASSERT_TRUE(f.openFile((dir / "new.bin").string(), platform::kModeReadWriteShared));
  EXPECT_TRUE(std::filesystem::exists(dir / "new.bin"));
  EXPECT_EQ(f.fileSize(), 0);
  uint8_t buf[10];
  // Starts at a value the read cannot give, so the 0 below shows that readBytes set it. Finding no
  // data is a success with no bytes, not an error.
  uint16_t got = 99;
  EXPECT_TRUE(f.readBytes(buf, 10, &got));
  EXPECT_EQ(got, 0);
  EXPECT_TRUE(f.closeFile());
}

// A place past the end of a new file is a gap of zeros, not what the window
// held for the file opened before.
TEST(BufferedFileTest, GapInANewFileIsZeros) {
  TempDir dir;
  BufferedFile f(4000);
  ASSERT_TRUE(f.openFile((dir / "a.bin").string(), platform::kModeReadWriteShared));
  const std::string xs(500, 'X');
  ASSERT_TRUE(f.writeBytes(bytes(xs), static_cast<uint16_t>(xs.size())));
  ASSERT_TRUE(f.closeFile());
  ASSERT_TRUE(f.openFile((dir / "b.bin").string(), platform::kModeReadWriteShared));
  // Opening b.bin resets the counts but not the window's memory, which still holds the X bytes.
  // This seek zeroes bytes 0 to 99 and counts them as valid, so the close writes 101 bytes: the
  // gap and the y.
  ASSERT_TRUE(f.seekPos(100));
  ASSERT_TRUE(f.writeBytes(bytes("y"), 1));
  ASSERT_TRUE(f.closeFile());
  EXPECT_EQ(readFile(dir / "b.bin"), std::string(100, '\0') + "y");
}

TEST(BufferedFileTest, WritesStayInTheWindowUntilClose) {
  TempDir dir;
  std::string name = (dir / "m.bin").string();
  BufferedFile f(4000);
  ASSERT_TRUE(f.openFile(name, platform::kModeReadWriteShared));
  std::string header(190, 'h'), tail(10, 't');
  ASSERT_TRUE(f.seekPos(0));
  ASSERT_TRUE(f.writeBytes(bytes(header), 190));
  // 190 is the first place after the valid bytes and still inside the window, so the seek keeps
  // the window and writes nothing out.
  ASSERT_TRUE(f.seekPos(190));
  ASSERT_TRUE(f.writeBytes(bytes(tail), 10));
  EXPECT_EQ(readFile(name).size(), 0u);
  // A byte written but not yet on disk reads back as written.
  uint8_t b = 0;
  uint16_t got = 0;
  ASSERT_TRUE(f.seekPos(195));
  ASSERT_TRUE(f.readBytes(&b, 1, &got));
  EXPECT_EQ(got, 1);
  EXPECT_EQ(b, 't');
  ASSERT_TRUE(f.closeFile());
  EXPECT_EQ(readFile(name), header + tail);
}

TEST(BufferedFileTest, FullWindowGoesOutWhenTheNextByteIsWritten) {
  TempDir dir;
  std::string name = (dir / "big.bin").string();
  BufferedFile f(4000);
  ASSERT_TRUE(f.openFile(name, platform::kModeReadWriteShared));
  for (int i = 0; i < 4000; ++i) {
    // With 3999 bytes written the window still has room for one, so the disk has seen nothing.
    if (i == 3999) {
      EXPECT_EQ(readFile(name).size(), 0u);
    }
    uint8_t c = static_cast<uint8_t>('a' + i % 26);
    ASSERT_TRUE(f.seekPos(i));
    ASSERT_TRUE(f.writeBytes(&c, 1));
  }
  uint8_t last = 'Z';
  ASSERT_TRUE(f.seekPos(4000));
  ASSERT_TRUE(f.writeBytes(&last, 1));
  // The first 4000 bytes went out when the position stepped from 3999 to 4000, outside the window.
  // The Z waits in a new window that starts at 4000, until the close.
  EXPECT_EQ(readFile(name).size(), 4000u);
  ASSERT_TRUE(f.closeFile());
  std::string all = readFile(name);
  ASSERT_EQ(all.size(), 4001u);
  EXPECT_EQ(all[3999], static_cast<char>('a' + 3999 % 26));
  EXPECT_EQ(all[4000], 'Z');
}

TEST(BufferedFileTest, OverwritingOneByteKeepsItsNeighbours) {
  TempDir dir;
  std::string name = (dir / "old.bin").string();
  std::string content;
  for (int i = 0; i < 10000; ++i) content.push_back(static_cast<char>(i % 251));
  writeFile(name, content);
  BufferedFile f(4000);
  ASSERT_TRUE(f.openFile(name, platform::kModeReadWriteShared));
  EXPECT_EQ(f.fileSize(), 10000);
  uint8_t x = 0xEE;
  // The empty window moves to start at 5000. The one-byte write then has to load bytes 5000 to
  // 8999 first, because the close writes all 4000 of them back.
  ASSERT_TRUE(f.seekPos(5000));
  ASSERT_TRUE(f.writeBytes(&x, 1));
  ASSERT_TRUE(f.closeFile());
  content[5000] = static_cast<char>(0xEE);
  EXPECT_EQ(readFile(name), content);
}

TEST(BufferedFileTest, ReadsStopAtTheEndOfTheData) {
  struct Case {
    int size, offset, count, expectGot;
  } cases[] = {
      {60, 50, 100, 10},     {60, 0, 60, 60},
      {60, 60, 5, 0},        {9000, 3990, 100, 100},  // across a window boundary
      {9000, 8990, 100, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << "@" << c.offset);
    TempDir dir;
    std::string name = (dir / "r.bin").string();
    std::string content;
    for (int i = 0; i < c.size; ++i) content.push_back(static_cast<char>('A' + i % 23));
    writeFile(name, content);
    BufferedFile f(4000);
    ASSERT_TRUE(f.openFile(name, platform::kModeReadWriteShared));
    std::string buf(c.count, '\0');
    uint16_t got = 0;
    ASSERT_TRUE(f.seekPos(c.offset));
    // A short read still returns true, and only got tells how much came. At 8990 of 9000 the load
    // asks for the 10 bytes left, and the loop stops once the position reaches the end of the
    // data.
    EXPECT_TRUE(
        f.readBytes(reinterpret_cast<uint8_t*>(buf.data()), static_cast<uint16_t>(c.count), &got));
    ASSERT_EQ(got, c.expectGot);
    EXPECT_EQ(buf.substr(0, got), content.substr(c.offset, got));
  }
}

// Files whose reads fail, to see the window refuse at once.
class BrokenFile final : public testutil::ForwardingFile {
 public:
  using ForwardingFile::ForwardingFile;
  // Both ways of reading fail, so the outcome does not depend on which one a load goes through.
  int16_t read(uint8_t*, std::size_t, std::size_t* got) override {
    *got = 0;
    return platform::kStatusDiskError;
  }
  int16_t readAt(int64_t, uint8_t*, std::size_t, std::size_t* got) override {
    *got = 0;
    return platform::kStatusDiskError;
  }
};

TEST(BufferedFileTest, ReadFailsAtOnceWhenTheWindowCannotLoad) {
  TempDir dir;
  std::string name = (dir / "e.bin").string();
  writeFile(name, std::string(100, 'x'));
  testutil::WrappingOpenEnv<BrokenFile> env(platform::Env::posix());
  {
    // Declared before f, so f is destroyed first, while the replaced environment is still in
    // place.
    testutil::ScopedEnv scoped(&env);
    BufferedFile f(4000);
    ASSERT_TRUE(f.openFile(name, platform::kModeReadWriteShared));
    uint8_t buf[10];
    uint16_t got = 7;
    EXPECT_FALSE(f.readBytes(buf, 10, &got));
    EXPECT_EQ(got, 0);
    f.closeFile();
  }
}

// A file opened for reading reads as it is on disk whether it is shorter
// than the window, exactly as long or longer, and a write to it still
// reaches the disk (the write access comes with the first write).
TEST(BufferedFileTest, OpenedForReadingReadsEveryByteAndStillTakesWrites) {
  // Sizes below 4000 are known from the first read alone; from 4000 up the window comes back full
  // and the file is asked for its size.
  for (std::size_t size : {0u, 1u, 3999u, 4000u, 4001u, 9000u}) {
    SCOPED_TRACE(size);
    TempDir dir;
    std::string name = (dir / "m.msg").string();
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 23);
    writeFile(dir / "m.msg", content);
    BufferedFile f(4000);
    ASSERT_TRUE(f.openForReading(name, platform::kModeReadWriteShared));
    EXPECT_EQ(f.fileSize(), static_cast<int32_t>(size));
    std::string seen;
    uint8_t buf[255];
    uint16_t got = 0;
    ASSERT_TRUE(f.seekPos(0));
    // Reading ends at the first short block. With 4001 bytes, the read at 3825 would run past the
    // window's end at 4000, so the window is loaded again from 3825.
    do {
      ASSERT_TRUE(f.readBytes(buf, sizeof buf, &got));
      seen.append(reinterpret_cast<const char*>(buf), got);
    } while (got == sizeof buf);
    EXPECT_EQ(seen, content);
    ASSERT_TRUE(f.seekPos(0));
    ASSERT_TRUE(f.writeBytes(bytes("XY"), 2));
    ASSERT_TRUE(f.closeFile());
    // The min keeps substr in range for sizes 0 and 1, where the two written bytes also lengthen
    // the file.
    EXPECT_EQ(readFile(dir / "m.msg"), "XY" + content.substr(std::min<std::size_t>(size, 2)));
  }
}

TEST(BufferedFileTest, OpeningForReadingAMissingFileCreatesNothing) {
  TempDir dir;
  BufferedFile f(4000);
  EXPECT_FALSE(f.openForReading((dir / "gone.msg").string(), platform::kModeReadWriteShared));
  EXPECT_EQ(files::lastIoError(), platform::kStatusFileNotFound);
  EXPECT_FALSE(std::filesystem::exists(dir / "gone.msg"));
}

TEST(BufferedFileTest, ClosedFileTransfersNothing) {
  BufferedFile f(4000);
  uint8_t b = 1;
  // Not zero beforehand, because readBytes must clear the count even when it refuses.
  uint16_t got = 5;
  EXPECT_FALSE(f.seekPos(0));
  EXPECT_FALSE(f.readBytes(&b, 1, &got));
  EXPECT_EQ(got, 0);
  EXPECT_FALSE(f.writeBytes(&b, 1));
  EXPECT_EQ(f.fileSize(), 0);
}

TEST(BufferedFileTest, CreateExactRefusesAnExistingName) {
  TempDir dir;
  std::string name = (dir / "taken").string();
  writeFile(name, "x");
  BufferedFile f(4000);
  EXPECT_FALSE(f.createExact(name));
  // The refused create leaves the object closed, so it can be used again without a closeFile
  // between.
  EXPECT_TRUE(f.createExact((dir / "free").string()));
  EXPECT_TRUE(f.closeFile());
}

}  // namespace
}  // namespace msgfmt
