/*
 * Feeds TextReader exact bytes and compares the lines it returns, then drives TextWriter and
 * compares the bytes it leaves on disk. The tables pair a file image with the result expected.
 * Paths are often spelled in another letter case than the file on disk, so the lookup is exercised
 * along the way. Written text is checked after a close, because it waits in memory until a flush,
 * a full buffer or the close.
 */
#include "files/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testing/test_util.h"

namespace files {
namespace {

using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

// An unopenable file gives one marker line, so it cannot pass for an empty one; *failed is then
// left as it was.
std::vector<std::string> readAll(const std::string& path, bool* failed = nullptr) {
  TextReader r;
  std::vector<std::string> lines;
  if (!r.open(path)) return {"<unopenable>"};
  std::string line;
  while (r.readLine(&line)) lines.push_back(line);
  if (failed) *failed = r.failed();
  return lines;
}

TEST(TextReader, LineEndsAndEndMark) {
  using V = std::vector<std::string>;
  const std::string l255(255, 'L');
  const std::string l256 = std::string(255, 'M') + "m";
  // Lines longer than the read chunk, and a CR LF split across chunks.
  const std::string huge(40000, 'h');
  // 16383 letters and the CR fill the reader's 16384-byte chunk exactly, so the LF arrives only
  // with the next read.
  const std::string split = std::string(16383, 's') + "\r\nnext";
  struct Case {
    std::string bytes;
    V lines;
  } cases[] = {
      {"", V{}},
      {"a\r\nb\r\n", V{"a", "b"}},
      {"a\nb\n", V{"a", "b"}},
      {"a\r\nb", V{"a", "b"}},  // last line without a line end
      {"a\r\n\r\n\nb\r\n", V{"a", "", "", "b"}},
      {"a\rb\r\n", V{"a\rb"}},  // a lone CR stays in the line
      {"a\r\nb\x1a"
       "rest\r\n",
       V{"a", "b"}},  // Ctrl-Z ends the file
      {"a\r\n\x1a", V{"a"}},
      {"\x1a"
       "a\r\n",
       V{}},
      {"a\r\x1a", V{"a"}},
      {"a\r", V{"a"}},
      {"\xAF\xE0\xA8\xA2\xA5\xE2\r\n\xFF\r\n", V{"\xAF\xE0\xA8\xA2\xA5\xE2", "\xFF"}},
      {std::string("nul\0inside\r\n", 12), V{std::string("nul\0inside", 10)}},
      {l255 + "\r\n" + l256 + "\r\n", V{l255, l256}},  // whole: callers cut
      {huge + "\n" + huge, V{huge, huge}},
      {split, V{std::string(16383, 's'), "next"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    writeFile(dir / "t.txt", c.bytes);
    // Starts true so that the check below proves readAll got as far as storing the reader's
    // answer.
    bool failed = true;
    EXPECT_EQ(readAll((dir / "T.TXT").string(), &failed), c.lines) << c.bytes.substr(0, 40);
    EXPECT_FALSE(failed);
  }
}

TEST(TextReader, MissingFileAndDirectory) {
  TempDir dir;
  TextReader r;
  EXPECT_FALSE(r.open(dir.str() + "/missing.txt"));
  EXPECT_FALSE(r.open(dir.str()));
  // The reader has no file after the failed opens; readLine must still empty the caller's string.
  std::string line = "x";
  EXPECT_FALSE(r.readLine(&line));
  EXPECT_EQ(line, "");
}

TEST(TextWriter, WritesCrLf) {
  TempDir dir;
  const std::string path = dir.str() + "/Out.Txt";
  TextWriter w;
  ASSERT_TRUE(w.create(path));
  EXPECT_TRUE(w.writeLine("\x8F\xE0\xA8\xA2\xA5\xE2"));
  EXPECT_TRUE(w.writeLine(""));
  EXPECT_TRUE(w.write("part"));
  EXPECT_TRUE(w.writeLine(" end"));
  EXPECT_TRUE(w.close());
  EXPECT_EQ(readFile(path), "\x8F\xE0\xA8\xA2\xA5\xE2\r\n\r\npart end\r\n");
  // Created new: the old text is gone.
  ASSERT_TRUE(w.create(dir.str() + "\\OUT.TXT"));
  EXPECT_TRUE(w.writeLine("new"));
  EXPECT_TRUE(w.close());
  EXPECT_EQ(readFile(path), "new\r\n");
  EXPECT_FALSE(w.create(dir.str() + "/nodir/x.txt"));
  // The failed create left no file open, so the line is refused rather than buffered.
  EXPECT_FALSE(w.writeLine("nowhere"));
}

TEST(TextWriter, AppendsAfterTheTextAndItsEndMark) {
  struct Case {
    std::string before;
    std::string after;
  } cases[] = {
      {"", "added\r\n"},
      {"old\r\n", "old\r\nadded\r\n"},
      {"old\r\n\x1a", "old\r\nadded\r\n"},  // a DOS editor's end mark
      {"old", "oldadded\r\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.str() + "/News.Log";
    // Resets the file for each case. With the end mark, 6 bytes are cut to 5 and the new line
    // starts where the mark was.
    writeFile(path, c.before);
    TextWriter w;
    ASSERT_TRUE(w.openAppend(dir.str() + "\\NEWS.LOG"));
    EXPECT_TRUE(w.writeLine("added"));
    EXPECT_TRUE(w.close());
    EXPECT_EQ(readFile(path), c.after);
  }
  TextWriter w;
  ASSERT_TRUE(w.openAppend(dir.str() + "/Fresh.Log"));  // missing: created
  EXPECT_TRUE(w.writeLine("first"));
  EXPECT_TRUE(w.close());
  EXPECT_EQ(readFile(dir.str() + "/Fresh.Log"), "first\r\n");
  EXPECT_FALSE(w.openAppend(dir.str() + "/nodir/x.log"));
}

// Two runs appending to one log at the same time lose no line.
TEST(TextWriter, TwoAppendersKeepEveryLine) {
  TempDir dir;
  const std::string path = dir.str() + "/shared.log";
  TextWriter a, b;
  // Both open the file while it is empty, and each line is 4 bytes. A writer going by its own
  // position would put b1 over a1 at offset 0 and a2 over b1 at offset 4; the flushes fix the
  // order checked.
  ASSERT_TRUE(a.openAppend(path));
  ASSERT_TRUE(b.openAppend(path));
  EXPECT_TRUE(a.writeLine("a1"));
  EXPECT_TRUE(a.flush());
  EXPECT_TRUE(b.writeLine("b1"));
  EXPECT_TRUE(b.flush());
  EXPECT_TRUE(a.writeLine("a2"));
  EXPECT_TRUE(a.close());
  EXPECT_TRUE(b.close());
  EXPECT_EQ(readFile(path), "a1\r\nb1\r\na2\r\n");
}

TEST(TextWriter, LargeOutputGoesOutInChunks) {
  TempDir dir;
  const std::string path = dir.str() + "/big.txt";
  TextWriter w;
  ASSERT_TRUE(w.create(path));
  std::string expected;
  // 20890 bytes in all, so the 8192-byte buffer goes out twice on its own and sync sends the rest;
  // reading back also takes more than one 16384-byte chunk.
  for (int i = 0; i < 2000; ++i) {
    std::string line = "line " + std::to_string(i);
    EXPECT_TRUE(w.writeLine(line));
    expected += line + "\r\n";
  }
  EXPECT_TRUE(w.sync());
  EXPECT_TRUE(w.close());
  EXPECT_EQ(readFile(path), expected);
  EXPECT_EQ(readAll(path).size(), 2000u);
}

}  // namespace
}  // namespace files
