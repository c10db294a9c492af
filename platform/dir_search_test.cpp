#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/posix_internal.h"
#include "tests/testing/test_util.h"

namespace platform {
namespace {

using testutil::TempDir;
using testutil::writeFile;

TEST(WildcardMatch, DosPatternsWithoutRegardToCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.MSG", "1.msg", true},
      {"*.MSG", "1.MSG", true},
      {"*.MSG", "1.msgx", false},
      {"*.MSG", "lastread", false},
      {"*.*", "lastread", true},
      {"*.*", "1.msg", true},
      {"*.*", ".", true},
      {"*.*", "..", true},
      {"*", "a.b.c", true},
      {"NEWS.*", "news", true},
      {"NEWS.*", "News.Ctl", true},
      {"NEWS.*", "newsx", false},
      {"?.MSG", "7.msg", true},
      {"?.MSG", "17.msg", false},
      {"1?.M*", "12.Msg", true},
      {"*1*", "a1b", true},
      {"*1*", "abc", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"", "", true},
      {"x", "X", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(posix::wildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
}

class DirSearch : public ::testing::Test {
 protected:
  // The byte counts matter: "one" is 3, "two!" is 4 and "read only" is 9, and the size tests
  // expect exactly these. A new entry here also shows up in every expected list whose pattern and
  // mask admit it.
  void SetUp() override {
    writeFile(dir_ / "1.MSG", "one");
    writeFile(dir_ / "2.msg", "two!");
    writeFile(dir_ / "Note.txt", "");
    writeFile(dir_ / "NEWS", "no extension");
    writeFile(dir_ / ".hidden.msg", "h");
    writeFile(dir_ / "ro.msg", "read only");
    // Clears the owner's write bit, so a search that looks at it reports 0x20 | 0x01 = 33.
    chmod((dir_ / "ro.msg").c_str(), 0444);
    // The directory's name matches "*.MSG", so only the attribute mask can keep it out of a
    // result.
    testutil::fs::create_directory(dir_ / "Sub.msg");
    // A link is typed DT_LNK by readdir: followed with a stat, like a
    // file system that reports no types at all.
    symlink("2.msg", (dir_ / "link.msg").c_str());
    // Following this link fails, so wildcard searches skip the entry and no expected list holds
    // it.
    symlink("nowhere", (dir_ / "dangling.msg").c_str());
  }
  // "name:attr[:size]" for each entry, in the order found.
  std::vector<std::string> find(const std::string& pattern, uint8_t mask, bool sizes,
                                int16_t* status = nullptr) {
    std::vector<DirEntry> entries;
    // The pattern is appended as it stands, so each one must begin with its own separator.
    int16_t st = Env::posix()->findFiles(dir_.str() + pattern, mask, sizes, &entries);
    if (status) *status = st;
    std::vector<std::string> out;
    for (const DirEntry& e : entries) {
      std::string s = e.name + ":" + std::to_string(e.attr);
      if (sizes) s += ":" + std::to_string(e.size);
      out.push_back(s);
    }
    return out;
  }
  TempDir dir_;
};

// Only regular files, in any order: no link (to a file or nowhere), no
// directory, no FIFO, no dot name.
TEST_F(DirSearch, RegularFilesOnly) {
  ASSERT_EQ(mkfifo((dir_ / "3.msg").c_str(), 0644), 0);
  std::vector<std::string> names;
  ASSERT_EQ(Env::posix()->listRegularFiles(dir_.str(),
                                           [&](std::string_view n) { names.emplace_back(n); }),
            kStatusOk);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"1.MSG", "2.msg", "NEWS", "Note.txt", "ro.msg"}));
  EXPECT_EQ(Env::posix()->listRegularFiles(dir_.str() + "missing/", [](std::string_view) {}),
            kStatusPathNotFound);
}

// The exact open takes regular files only, under their own name, and
// never waits: a FIFO, a directory and a link are refused at once.
TEST_F(DirSearch, TheExactOpenTakesOnlyRegularFiles) {
  // Nobody writes to this FIFO, so a blocking open for reading would hang the test instead of
  // failing it.
  ASSERT_EQ(mkfifo((dir_ / "3.msg").c_str(), 0644), 0);
  struct Case {
    const char* name;
    int16_t status;
  } cases[] = {{"2.msg", kStatusOk},
               {"3.msg", kStatusFileNotFound},
               {"Sub.msg", kStatusFileNotFound},
               {"link.msg", kStatusPathNotFound},
               {"dangling.msg", kStatusPathNotFound}};
  for (const Case& c : cases) {
    std::unique_ptr<File> f;
    int64_t size = -1;
    EXPECT_EQ(Env::posix()->openExact(dir_.str() + "/" + c.name, kModeReadShared, &f, &size),
              c.status)
        << c.name;
    if (c.status == kStatusOk) {
      EXPECT_EQ(size, 4) << c.name;
    }
  }
}

// The reading open of a walk takes no look at what it opened, and still
// never waits and never follows a link: what is no regular file fails at
// the read that comes right after the open, saying so.
TEST_F(DirSearch, TheReadingOpenTellsWhatIsNoFileAtItsFirstRead) {
  ASSERT_EQ(mkfifo((dir_ / "3.msg").c_str(), 0644), 0);
  struct Case {
    const char* name;
    int16_t open;
    int16_t read;
  } cases[] = {{"2.msg", kStatusOk, kStatusOk},
               {"3.msg", kStatusOk, kStatusNotRegular},
               {"Sub.msg", kStatusOk, kStatusNotRegular},
               {"link.msg", kStatusPathNotFound, kStatusOk},
               {"dangling.msg", kStatusPathNotFound, kStatusOk},
               {"missing.msg", kStatusFileNotFound, kStatusOk}};
  for (const Case& c : cases) {
    std::unique_ptr<File> f;
    EXPECT_EQ(
        Env::posix()->openForReadingExact(dir_.str() + "/" + c.name, kModeReadWriteShared, &f),
        c.open)
        << c.name;
    if (c.open != kStatusOk) continue;
    uint8_t buf[16];
    std::size_t got = 0;
    EXPECT_EQ(f->readAtOnce(0, buf, sizeof buf, &got), c.read) << c.name;
    if (c.read == kStatusOk) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "two!");
      EXPECT_NE(f->write(buf, 1), kStatusOk) << "opened for reading only";
    }
  }
}

// The open of a file the user names takes regular files only and never
// waits, but, unlike the exact open, finds the name in any case and
// follows a link; what is no file says so rather than "missing".
TEST_F(DirSearch, TheRegularOpenNeverWaitsAndTellsWhatIsNoFile) {
  ASSERT_EQ(mkfifo((dir_ / "3.msg").c_str(), 0644), 0);
  symlink("3.msg", (dir_ / "fifolink.msg").c_str());
  struct Case {
    const char* name;
    int16_t status;
  } cases[] = {{"2.MSG", kStatusOk},
               {"link.msg", kStatusOk},
               {"3.msg", kStatusNotRegular},
               {"fifolink.msg", kStatusNotRegular},
               {"Sub.msg", kStatusNotRegular},
               {"dangling.msg", kStatusFileNotFound},
               {"missing.msg", kStatusFileNotFound},
               {"nodir/4.msg", kStatusPathNotFound}};
  for (const Case& c : cases) {
    std::unique_ptr<File> f;
    EXPECT_EQ(Env::posix()->openRegular(dir_.str() + "/" + c.name, kModeReadShared, &f), c.status)
        << c.name;
    EXPECT_EQ(f != nullptr, c.status == kStatusOk) << c.name;
    if (!f) continue;
    uint8_t buf[8];
    std::size_t got = 0;
    EXPECT_EQ(f->read(buf, sizeof buf, &got), kStatusOk);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "two!") << c.name;
  }
}

TEST_F(DirSearch, AttributeFilters) {
  using V = std::vector<std::string>;
  constexpr uint8_t kPlain = 0;
  constexpr uint8_t kFileAttrs = kAttrReadOnly | kAttrHidden | kAttrArchive;
  struct Case {
    const char* pattern;
    uint8_t mask;
    V expected;
  } cases[] = {
      // Plain files always come; read-only shows only when it is asked for
      // (that costs a stat per entry).
      {"/*.MSG", kPlain, V{"1.MSG:32", "2.msg:32", "link.msg:32", "ro.msg:32"}},
      {"\\*.msg", kFileAttrs,
       V{".hidden.msg:34", "1.MSG:32", "2.msg:32", "link.msg:32", "ro.msg:33"}},
      {"/*.MSG", kAttrDirectory,
       V{"1.MSG:32", "2.msg:32", "Sub.msg:16", "link.msg:32", "ro.msg:32"}},
      {"/*.*", kAttrDirectory,
       V{".:16", "..:16", "1.MSG:32", "2.msg:32", "NEWS:32", "Note.txt:32", "Sub.msg:16",
         "link.msg:32", "ro.msg:32"}},
      {"/N*", kPlain, V{"NEWS:32", "Note.txt:32"}},
      {"/?.MSG", kPlain, V{"1.MSG:32", "2.msg:32"}},
      {"/*.BBS", kAttrAny, V{}},
      // A plain name is one lookup, found in any case, filtered the same way.
      {"/NOTE.TXT", kPlain, V{"Note.txt:32"}},
      {"/SUB.MSG", kPlain, V{}},
      {"/SUB.MSG", kAttrDirectory, V{"Sub.msg:16"}},
      {"/.HIDDEN.MSG", kPlain, V{}},
      {"/.HIDDEN.MSG", kAttrHidden, V{".hidden.msg:34"}},
      {"/missing.msg", kAttrAny, V{}},
  };
  for (const Case& c : cases) {
    int16_t status = -1;
    EXPECT_EQ(find(c.pattern, c.mask, false, &status), c.expected) << c.pattern;
    EXPECT_EQ(status, kStatusOk) << c.pattern;
  }
}

TEST_F(DirSearch, SizesWhenAsked) {
  EXPECT_EQ(find("/?.MSG", kAttrAny, true), (std::vector<std::string>{"1.MSG:32:3", "2.msg:32:4"}));
  // The size is the target's 4 bytes, not the length of the link's own text, because the lookup
  // follows links.
  EXPECT_EQ(find("/LINK.MSG", kAttrAny, true), (std::vector<std::string>{"link.msg:32:4"}));
  // Directories report size 0, whatever stat gives for them.
  EXPECT_EQ(find("/sub.*", kAttrAny, true), (std::vector<std::string>{"Sub.msg:16:0"}));
  EXPECT_EQ(find("/RO.MSG", kAttrAny, true), (std::vector<std::string>{"ro.msg:33:9"}));
}

TEST_F(DirSearch, MissingDirectoryIsPathNotFound) {
  int16_t status = 0;
  // The wildcard form fails at opendir; the plain name below takes the other branch, where a
  // failed lookup is followed by a stat of the directory.
  EXPECT_TRUE(find("/nodir/*.MSG", kAttrAny, false, &status).empty());
  EXPECT_EQ(status, kStatusPathNotFound);
  EXPECT_TRUE(find("/nodir/1.MSG", kAttrAny, false, &status).empty());
  EXPECT_EQ(status, kStatusPathNotFound);
}

TEST_F(DirSearch, DirectoryPartFoundWithoutRegardToCase) {
  writeFile(dir_ / "Sub.msg" / "Inner.Msg", "x");
  int16_t status = -1;
  EXPECT_EQ(find("\\SUB.MSG\\*.MSG", 0, false, &status),
            (std::vector<std::string>{"Inner.Msg:32"}));
  EXPECT_EQ(status, kStatusOk);
}

TEST(DirSearchRoot, DriveRootHasItsDotEntry) {
  std::vector<DirEntry> entries;
  EXPECT_EQ(Env::posix()->findFiles("C:\\*.*", kAttrAny, false, &entries), kStatusOk);
  bool dot = false;
  for (const DirEntry& e : entries) dot = dot || (e.name == "." && e.attr == kAttrDirectory);
  EXPECT_TRUE(dot);
}

}  // namespace
}  // namespace platform
