/*
 * Runs TempFile against real directories and checks what is on disk afterwards. Each test makes
 * its own TempDir, creates a temporary file there, acts on it and then compares names, contents or
 * permission bits. Where a test needs a chosen random name or a failing rename, a ScriptedEnv
 * stands in front of the POSIX environment and ScopedEnv puts it in force for that scope. Removal
 * is the destructor's work at the latest, so a TempFile must go out of scope before its directory
 * is listed.
 */
#include "files/temp_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "files/shared_file.h"
#include "tests/testing/forwarding_env.h"
#include "tests/testing/test_util.h"

namespace files {
namespace {

namespace fs = testutil::fs;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

// Sorted, because directory_iterator gives names in no fixed order and the callers compare whole
// lists.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Zero bytes from the random source for the first `zeros` calls ("aaaaaaaa"),
// the real source after them; and a rename over that fails when asked to.
class ScriptedEnv : public testutil::ForwardingEnv {
 public:
  explicit ScriptedEnv(int zeros) : ForwardingEnv(platform::Env::posix()), zeros_(zeros) {}
  int draws = 0;
  bool failReplace = false;
  int16_t randomBytes(uint8_t* buf, std::size_t n) override {
    // Counts the forwarded calls too, so draws tells how many names were tried. With zeros_ = 2
    // the calls made at draws 0 and 1 give zeros and the third goes to the real source.
    if (draws++ < zeros_) {
      std::memset(buf, 0, n);
      return platform::kStatusOk;
    }
    return base_->randomBytes(buf, n);
  }
  int16_t renameReplace(std::string_view from, std::string_view to) override {
    return failReplace ? platform::kStatusDiskFull : base_->renameReplace(from, to);
  }

 private:
  int zeros_;
};

TEST(TempFile, EightRandomLettersBesideTheTarget) {
  TempDir dir;
  fs::create_directories(dir / "Base");
  TempFile t;
  // The directory is asked for as BASE with a backslash but stands on disk as Base, so the create
  // has to find it regardless of letter case.
  ASSERT_EQ(t.createBeside(dir.str() + "\\BASE\\area.jhr", ".jhr~"), 0);
  const fs::path p(t.path());
  EXPECT_EQ(p.parent_path(), dir / "Base");  // the directory as spelled on disk
  const std::string name = p.filename().string();
  ASSERT_EQ(name.size(), 13u) << name;
  EXPECT_EQ(name.substr(8), ".jhr~");
  for (char c : name.substr(0, 8)) EXPECT_TRUE(c >= 'a' && c <= 'z') << name;
  ASSERT_NE(t.file(), nullptr);
  EXPECT_EQ(t.file()->write(reinterpret_cast<const uint8_t*>("abc"), 3), 0);
  EXPECT_EQ(readFile(p), "abc");
  EXPECT_EQ(t.createBeside(dir.str() + "/nowhere/x"), platform::kStatusPathNotFound);
  EXPECT_FALSE(fs::exists(p)) << "a new create discards the file held";
}

TEST(TempFile, ATakenNameIsDrawnAgain) {
  TempDir dir;
  ScriptedEnv env(2);
  testutil::ScopedEnv scoped(&env);
  TempFile first, second;
  ASSERT_EQ(first.createIn(dir.str() + "/"), 0);
  EXPECT_EQ(fs::path(first.path()).filename(), "aaaaaaaa");
  ASSERT_EQ(second.createIn(dir.str() + "/"), 0);
  // One draw for first; second draws the taken aaaaaaaa, then a real random name: 1 + 2 = 3.
  EXPECT_EQ(env.draws, 3);
  EXPECT_NE(second.path(), first.path());

  // Far more zero draws than kNameAttempts, and first still holds aaaaaaaa, so all 64 tries
  // collide and the create gives up.
  ScriptedEnv allTaken(1000);
  testutil::ScopedEnv again(&allTaken);
  TempFile third;
  EXPECT_EQ(third.createIn(dir.str() + "/"), platform::kStatusFileExists);
  EXPECT_EQ(allTaken.draws, TempFile::kNameAttempts);
  EXPECT_FALSE(third.active());
}

// Whatever happens to a temporary file, what is left in the directory is
// the target, old or new, and never the temporary file.
TEST(TempFile, RemovedOnEveryPathUnlessKeptOrRenamed) {
  struct Case {
    const char* what;
    std::function<void(TempFile&, const std::string& dir, ScriptedEnv&)> act;
    std::vector<std::string> left;  // besides the temporary file's own fate
    bool tempStays;
  };
  const Case cases[] = {
      {"destroyed", [](TempFile&, const std::string&, ScriptedEnv&) {}, {"target"}, false},
      {"discarded",
       [](TempFile& t, const std::string&, ScriptedEnv&) { t.discard(); },
       {"target"},
       false},
      {"file released",
       [](TempFile& t, const std::string&, ScriptedEnv&) { t.releaseFile(); },
       {"target"},
       false},
      {"rename refused",
       [](TempFile& t, const std::string& d, ScriptedEnv&) {
         // A name that differs only in letter case is enough to refuse here, while the exact
         // variant needs the same spelling. Neither refusal gives up the file, so the second call
         // still has one to rename.
         EXPECT_EQ(t.renameNoReplaceTo(d + "/TARGET"), platform::kStatusFileExists);
         EXPECT_EQ(t.renameExactNoReplaceTo(d + "/target"), platform::kStatusFileExists);
       },
       {"target"},
       false},
      {"replace failed",
       [](TempFile& t, const std::string& d, ScriptedEnv& env) {
         env.failReplace = true;
         EXPECT_EQ(t.replace(d + "/target"), platform::kStatusDiskFull);
       },
       {"target"},
       false},
      {"renamed",
       [](TempFile& t, const std::string& d, ScriptedEnv&) {
         EXPECT_EQ(t.renameNoReplaceTo(d + "/other"), 0);
       },
       {"other", "target"},
       false},
      {"replaced",
       [](TempFile& t, const std::string& d, ScriptedEnv&) {
         EXPECT_EQ(t.replace(d + "/target"), 0);
       },
       {"target"},
       false},
      {"kept", [](TempFile& t, const std::string&, ScriptedEnv&) { t.keep(); }, {"target"}, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writeFile(dir / "target", "old");
    ScriptedEnv env(0);
    testutil::ScopedEnv scoped(&env);
    std::string temp;
    {
      // The inner scope ends t before the listing below, with env still in force. The name is
      // copied out first because keep and a successful rename clear path().
      TempFile t;
      ASSERT_EQ(t.createBeside(dir.str() + "/target"), 0);
      temp = fs::path(t.path()).filename().string();
      ASSERT_EQ(t.file()->write(reinterpret_cast<const uint8_t*>("new"), 3), 0);
      c.act(t, dir.str(), env);
    }
    std::vector<std::string> want = c.left;
    if (c.tempStays) want.push_back(temp);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(namesIn(dir.path()), want) << c.what;
    const bool replaced = std::strcmp(c.what, "replaced") == 0;
    EXPECT_EQ(readFile(dir / "target"), replaced ? "new" : "old") << c.what;
  }
}

// A copy that takes another file's place keeps who may read it.
TEST(TempFile, ReplaceWithTheAccessOfAnotherFile) {
  TempDir dir;
  writeFile(dir / "source", "news");
  // Mode 0640, which differs from the 0644 a new file gets under the common umask 022. The target
  // archived does not exist yet, so it has no bits of its own to keep.
  fs::permissions(dir / "source",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  TempFile t;
  ASSERT_EQ(t.createBeside(dir.str() + "/archived"), 0);
  ASSERT_EQ(t.file()->write(reinterpret_cast<const uint8_t*>("news"), 4), 0);
  ASSERT_EQ(t.replace(dir.str() + "/archived", dir.str() + "/source"), 0);
  EXPECT_EQ(fs::status(dir / "archived").permissions(), fs::status(dir / "source").permissions());
  EXPECT_EQ(readFile(dir / "archived"), "news");
}

// Leftovers of killed processes: only our own kind (eight lower-case
// letters and the suffix) and only when older than the bound.
TEST(TempFile, StaleOnesOfOurKindAreRemoved) {
#ifdef _WIN32
  GTEST_SKIP() << "names that differ only in case are one file on Windows";
#endif
  TempDir dir;
  // Twice the 24-hour bound used below, taken from the file clock so that it can be set as a write
  // time directly.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
  // Only the first two match: the others lack the suffix or its ~, hold a digit, or start with a
  // capital.
  for (const char* name : {"abcdefgh.tmp~", "qwertyui.tmp~", "abcdefgh", "abcdefg1.tmp~",
                           "Abcdefgh.tmp~", "news.txt", "abcdefgh.tmp"}) {
    writeFile(dir / name, "x");
    fs::last_write_time(dir / name, old);
  }
  // The right kind of name but just written, so its age alone must save it.
  writeFile(dir / "freshone.tmp~", "x");
  EXPECT_EQ(removeStaleTempFiles(dir.str(), ".tmp~", 24 * 3600), 2);
  EXPECT_EQ(namesIn(dir.path()),
            (std::vector<std::string>{"Abcdefgh.tmp~", "abcdefg1.tmp~", "abcdefgh", "abcdefgh.tmp",
                                      "freshone.tmp~", "news.txt"}));
}

}  // namespace
}  // namespace files
