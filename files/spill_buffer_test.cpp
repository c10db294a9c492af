#include "files/spill_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testing/test_util.h"

namespace files {
namespace {

namespace fs = testutil::fs;
using testutil::readFile;
using testutil::TempDir;

constexpr std::size_t kLimit = 16;

std::string textOf(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// Up to the limit the text stays in memory; past it the spill file beside
// the base takes the rest, and the text comes out whole and in order
// whichever way it was kept. The spill file goes with clear().
TEST(SpillBuffer, TextComesOutWholeAndTheSpillFileGoes) {
  for (std::size_t n : {std::size_t{0}, kLimit, kLimit + 1, 3 * kLimit + 7}) {
    TempDir dir;
    fs::create_directories(dir / "Echo");
    SpillBuffer text(kLimit);
    text.setLocation(dir.str() + "\\ECHO\\base");
    const std::string bytes = textOf(n);
    EXPECT_EQ(text.append(bytes), 0) << n;
    EXPECT_EQ(text.size(), static_cast<int64_t>(n));
    EXPECT_EQ(text.spilled(), n > kLimit) << n;
    if (text.spilled()) {
      EXPECT_EQ(fs::path(text.spillPath()).parent_path(), dir / "Echo");
    }

    SharedFile out;
    out.bindFile(dir.str() + "/out.jdt");
    ASSERT_TRUE(out.createNew());
    out.writeAtRetry(0, reinterpret_cast<const uint8_t*>("HEAD"), 4);
    std::vector<uint8_t> scratch(5);  // several turns of the copy
    EXPECT_EQ(text.writeTo(out, 4, &scratch), 0) << n;
    out.close();
    EXPECT_EQ(readFile(dir / "out.jdt"), "HEAD" + bytes) << n;

    const std::string spill = text.spillPath();
    text.clear();
    EXPECT_EQ(text.size(), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Echo"), fs::directory_iterator()), 0)
        << n << ": " << spill;
  }
}

TEST(SpillBuffer, DestructionRemovesTheSpillFile) {
  TempDir dir;
  {
    SpillBuffer text(kLimit);
    text.setLocation(dir.str() + "/base");
    text.append(textOf(kLimit * 2));
    ASSERT_TRUE(fs::exists(text.spillPath()));
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A text that could not be spilled whole must not be stored: the failure
// stays until clear() and writeTo answers it without writing.
TEST(SpillBuffer, AFailedSpillFailsTheText) {
  TempDir dir;
  SpillBuffer text(kLimit);
  text.setLocation(dir.str() + "/gone/base");
  EXPECT_EQ(text.append(textOf(kLimit + 1)), platform::kStatusPathNotFound);
  EXPECT_EQ(text.append("more"), platform::kStatusPathNotFound);
  SharedFile out;
  out.bindFile(dir.str() + "/out.jdt");
  ASSERT_TRUE(out.createNew());
  std::vector<uint8_t> scratch(8);
  EXPECT_EQ(text.writeTo(out, 0, &scratch), platform::kStatusPathNotFound);
  EXPECT_EQ(out.size(), 0);
  text.clear();
  EXPECT_EQ(text.status(), 0);
  text.setLocation(dir.str() + "/base");
  EXPECT_EQ(text.append(textOf(kLimit + 1)), 0);
}

}  // namespace
}  // namespace files
