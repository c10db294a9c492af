#include "app/subscriber_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/net_address.h"
#include "tests/testing/forwarding_env.h"
#include "tests/testing/test_util.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

constexpr uint16_t kKey = 0x5A3C;

// The scrambling written out once more, apart from the code under test:
// XOR with the key's low byte, rotate right, key += position.
std::string scrambleOnly(const std::string& entry, uint16_t key) {
  std::string out;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(static_cast<uint8_t>(entry[i]) ^ (key & 0xFF));
    out.push_back(static_cast<char>((b >> 1) | ((b & 1) << 7)));
    key = static_cast<uint16_t>(key + i + 1);
  }
  return out;
}

std::string entryOf(const std::string& name, const std::string& address) {
  return name + '\xFF' + address;
}

// Entries whose scrambled bytes hold none of the three escaped bytes go
// through unchanged; the others carry their escapes.
TEST(SubscriberLine, ScrambleAndEscape) {
  for (const std::string& entry :
       {entryOf("Ivan Petrov", "2:5020/1234.5"), entryOf("", "1:234/56"), entryOf("A", "0:0/0")}) {
    std::string expected;
    for (char c : scrambleOnly(entry, kKey)) {
      if (c == '\r')
        expected += "~~~";
      else if (c == '\n')
        expected += "###";
      else if (c == '\x1A')
        expected += "^^^";
      else
        expected += c;
    }
    EXPECT_EQ(scrambleSubscriberLine(entry, kKey), expected);
  }
}

// Names whose scrambled form holds each escaped byte: the line holds the
// escape in its place and no raw CR, LF or Ctrl-Z; it decodes back.
TEST(SubscriberLine, EscapedBytesLeaveNoLineEnd) {
  const std::pair<char, std::string> kEscapes[] = {{'\r', "~~~"}, {'\n', "###"}, {'\x1A', "^^^"}};
  for (const auto& [byte, escape] : kEscapes) {
    // The first byte of the entry meets the key's low byte 0x3C: choose it so
    // that the scrambled byte is the one to escape.
    uint8_t rotated = static_cast<uint8_t>(byte);
    uint8_t first = static_cast<uint8_t>(((rotated << 1) | (rotated >> 7)) ^ (kKey & 0xFF));
    std::string name(1, static_cast<char>(first));
    name += "bc";
    std::string entry = entryOf(name, "2:5020/1");
    std::string line = scrambleSubscriberLine(entry, kKey);
    EXPECT_EQ(line.substr(0, 3), escape);
    EXPECT_EQ(line.find_first_of(std::string("\r\n\x1A", 3)), std::string::npos);
    EXPECT_EQ(decodeSubscriberLine(line, kKey), entry);
  }
}

// The plain escaping is ambiguous: a scrambled "~" next to a scrambled CR
// reads back as the CR and a "~" in swapped places. Such entries exist; the
// encoder must never emit one.
TEST(SubscriberLine, AmbiguousEntriesAreAdjustedByName) {
  std::mt19937 rng(7);
  int ambiguous = 0;
  for (int i = 0; i < 200000 && ambiguous < 20; ++i) {
    std::string name(1 + rng() % 20, ' ');
    // No blank at either end, which the reader drops.
    for (char& c : name) c = static_cast<char>(0x21 + rng() % 0xDE);
    std::string address = "2:" + std::to_string(rng() % 6000) + "/" + std::to_string(rng() % 999);
    std::string entry = entryOf(name, address);
    if (decodeSubscriberLine(scrambleSubscriberLine(entry, kKey), kKey) == entry) continue;
    ++ambiguous;
    std::string line = encodeSubscriberLine(name, address, kKey);
    ASSERT_FALSE(line.empty());
    std::string gotName, gotAddress;
    ASSERT_TRUE(decodeSubscriberEntry(line, kKey, &gotName, &gotAddress));
    EXPECT_EQ(gotAddress, address);
    EXPECT_EQ(gotName, name);
    // The stored entry is the name with blanks in front, nothing else.
    std::string stored = decodeSubscriberLine(line, kKey);
    std::size_t sep = stored.find('\xFF');
    EXPECT_EQ(stored.substr(0, sep).find_first_not_of(' '), sep - name.size());
    EXPECT_EQ(stored.substr(sep + 1), address);
  }
  EXPECT_GT(ambiguous, 0) << "no ambiguous entry found; the test proves nothing";
}

// Property: over many random names (any byte, the separator and the escape
// characters included) and addresses, under several keys, every encoded line
// is a clean text line that decodes to the stored address exactly, and to
// the name with 0xFF made a blank (blanks at its ends are not kept).
TEST(SubscriberLine, EveryEncodedLineDecodesToItsAddress) {
  std::mt19937 rng(12345);
  const uint16_t kKeys[] = {kKey, 0, 0xFFFF, 0x0D0A, 0x1A1A};
  const char kTricky[] = {'~', '#', '^', '\r', '\n', '\x1A', '\xFF', ' '};
  for (uint16_t key : kKeys) {
    for (int i = 0; i < 20000; ++i) {
      std::string name(rng() % 36, ' ');
      for (char& c : name) {
        c = rng() % 3 == 0 ? kTricky[rng() % sizeof kTricky] : static_cast<char>(rng() % 256);
      }
      support::NetAddress a;
      a.zone = static_cast<uint16_t>(rng() % 65536);
      a.net = static_cast<uint16_t>(rng() % 65536);
      a.node = static_cast<uint16_t>(rng() % 65536);
      a.point = static_cast<uint16_t>(rng() % 4 == 0 ? 0 : rng() % 65536);
      const std::string address = support::formatNetAddress(a);

      const std::string line = encodeSubscriberLine(name, address, key);
      ASSERT_FALSE(line.empty());
      ASSERT_LE(line.size(), 255u);
      ASSERT_EQ(line.find_first_of(std::string("\r\n\x1A", 3)), std::string::npos);
      ASSERT_NE(static_cast<uint8_t>(line[0]), 0xFF);
      std::string gotName, gotAddress;
      ASSERT_TRUE(decodeSubscriberEntry(line, key, &gotName, &gotAddress));
      ASSERT_EQ(gotAddress, address) << "key " << key << " entry " << i;
      std::string safeName = name;
      std::replace(safeName.begin(), safeName.end(), '\xFF', ' ');
      while (!safeName.empty() && safeName.back() == ' ') safeName.pop_back();
      while (!safeName.empty() && safeName.front() == ' ') safeName.erase(0, 1);
      ASSERT_EQ(gotName, safeName);
    }
  }
}

TEST(SubscriberLine, RemovedAndEmptyRowsDecodeToNothing) {
  std::string name, address;
  EXPECT_FALSE(decodeSubscriberEntry("", kKey, &name, &address));
  EXPECT_FALSE(decodeSubscriberEntry(kRemovedMark, kKey, &name, &address));
  // A line without the separator after decoding.
  EXPECT_FALSE(
      decodeSubscriberEntry(scrambleSubscriberLine("no separator", kKey), kKey, &name, &address));
}

std::vector<std::string> fileLines(const fs::path& p) {
  std::string bytes = testutil::readFile(p);
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t at; (at = bytes.find("\r\n", start)) != std::string::npos; start = at + 2) {
    out.push_back(bytes.substr(start, at - start));
  }
  EXPECT_EQ(start, bytes.size()) << "text after the last CR LF";
  return out;
}

std::string fileOfLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

bool unsignedLess(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<uint8_t>(x) < static_cast<uint8_t>(y);
  });
}

TEST(SubscriberList, ThreeLinesAreRewrittenAsTwoHundredSorted) {
  TempDir dir;
  const std::vector<std::string> entries = {encodeSubscriberLine("Zed", "2:5020/1", kKey),
                                            encodeSubscriberLine("Amy", "1:234/56.7", kKey),
                                            encodeSubscriberLine("Bob", "2:463/68", kKey)};
  testutil::writeFile(dir / "users.lst", fileOfLines(entries));
  SubscriberList list(kKey);
  ASSERT_EQ(list.read((dir / "users.lst").string()), SubscriberList::ReadResult::kOk);
  ASSERT_TRUE(list.write((dir / "users.lst").string()));

  std::vector<std::string> sorted = entries;
  std::sort(sorted.begin(), sorted.end(), unsignedLess);
  std::vector<std::string> expected = sorted;
  expected.resize(200);
  EXPECT_EQ(fileLines(dir / "users.lst"), expected);
  // Nothing else is left in the directory (no temporary file).
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(SubscriberList, FindAddRemove) {
  TempDir dir;
  SubscriberList list(kKey);
  EXPECT_EQ(list.read((dir / "none.lst").string()), SubscriberList::ReadResult::kMissing);
  ASSERT_TRUE(list.add("Amy", "1:234/56"));
  ASSERT_TRUE(list.add("Bob", "2:5020/1234.5"));
  ASSERT_TRUE(list.add("Cid", "2:463/68"));
  EXPECT_EQ(list.find("1:234/56"), 0);
  EXPECT_EQ(list.find("1:234/5"), -1);  // no prefix match
  EXPECT_EQ(list.find("2:463/68"), 2);

  // A removed row does not stop the search and is not reused in the run.
  list.remove(1);
  EXPECT_EQ(list.row(1), kRemovedMark);
  EXPECT_EQ(list.find("2:5020/1234.5"), -1);
  EXPECT_EQ(list.find("2:463/68"), 2);
  ASSERT_TRUE(list.add("Dan", "3:1/1"));
  EXPECT_EQ(list.find("3:1/1"), 3);

  // The removed row becomes an empty line at the end of the file.
  ASSERT_TRUE(list.write((dir / "users.lst").string()));
  std::vector<std::string> lines = fileLines(dir / "users.lst");
  ASSERT_EQ(lines.size(), 200u);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return !l.empty(); }), 3);
  EXPECT_TRUE(lines[3].empty());
  // The table in memory keeps the mark after the rewrite.
  EXPECT_EQ(list.row(1), kRemovedMark);
}

TEST(SubscriberList, FullTableTakesNoMore) {
  SubscriberList list(kKey);
  for (int i = 0; i < kSubscriberRows; ++i) {
    ASSERT_TRUE(list.add("N", "2:5020/" + std::to_string(i)));
  }
  EXPECT_TRUE(list.full());
  EXPECT_FALSE(list.add("Late", "2:5020/999"));
  EXPECT_EQ(list.find("2:5020/999"), -1);
}

// A list written by hand with more than 200 lines: the lines beyond the
// table come after the 200 rows, in their order, on every rewrite.
TEST(SubscriberList, LinesBeyondTheTableAreKept) {
  TempDir dir;
  std::vector<std::string> lines;
  for (int i = 0; i < 203; ++i) {
    lines.push_back(
        encodeSubscriberLine("N" + std::to_string(i), "2:5020/" + std::to_string(i), kKey));
  }
  testutil::writeFile(dir / "users.lst", fileOfLines(lines));
  SubscriberList list(kKey);
  ASSERT_EQ(list.read((dir / "users.lst").string()), SubscriberList::ReadResult::kOk);
  ASSERT_EQ(list.extraLines(), std::vector<std::string>(lines.begin() + 200, lines.end()));
  ASSERT_TRUE(list.write((dir / "users.lst").string()));
  ASSERT_TRUE(list.write((dir / "users.lst").string()));
  std::vector<std::string> got = fileLines(dir / "users.lst");
  ASSERT_EQ(got.size(), 203u);
  std::vector<std::string> head(lines.begin(), lines.begin() + 200);
  std::sort(head.begin(), head.end(), unsignedLess);
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 200), head);
  EXPECT_EQ(std::vector<std::string>(got.begin() + 200, got.end()),
            std::vector<std::string>(lines.begin() + 200, lines.end()));
}

TEST(SubscriberList, UnreadableFile) {
  TempDir dir;
  fs::create_directories(dir / "adir");
  SubscriberList list(kKey);
  EXPECT_EQ(list.read((dir / "adir").string()), SubscriberList::ReadResult::kUnreadable);
}

// An Env whose file-system step number `failAt` (counting creates, writes,
// syncs and renames) answers "disk full".
class FailingEnv : public testutil::ForwardingEnv {
 public:
  explicit FailingEnv(int failAt) : ForwardingEnv(platform::Env::posix()), failAt_(failAt) {}
  int steps = 0;

  int16_t createFile(std::string_view path, uint8_t mode, bool exclusive,
                     std::unique_ptr<platform::File>* out) override {
    if (fail()) return platform::kStatusDiskFull;
    std::unique_ptr<platform::File> real;
    int16_t st = base_->createFile(path, mode, exclusive, &real);
    if (st == 0) *out = std::make_unique<FailingFile>(this, std::move(real));
    return st;
  }
  int16_t renameReplace(std::string_view from, std::string_view to) override {
    return fail() ? platform::kStatusDiskFull : base_->renameReplace(from, to);
  }

 private:
  class FailingFile : public testutil::ForwardingFile {
   public:
    FailingFile(FailingEnv* env, std::unique_ptr<platform::File> f)
        : ForwardingFile(std::move(f)), env_(env) {}
    int16_t write(const uint8_t* b, std::size_t n) override {
      return env_->fail() ? platform::kStatusDiskFull : file_->write(b, n);
    }
    int16_t sync() override { return env_->fail() ? platform::kStatusDiskError : file_->sync(); }

   private:
    FailingEnv* env_;
  };

  bool fail() { return ++steps == failAt_; }
  int failAt_;
};

// A rewrite that fails at any step leaves the old list whole and no
// temporary file behind; with no failure the new list is in place.
TEST(SubscriberList, FailedRewriteKeepsTheOldFile) {
  const std::string old = fileOfLines({encodeSubscriberLine("Amy", "1:234/56", kKey)});
  for (int failAt = 1;; ++failAt) {
    TempDir dir;
    const fs::path path = dir / "users.lst";
    testutil::writeFile(path, old);
    SubscriberList list(kKey);
    ASSERT_EQ(list.read(path.string()), SubscriberList::ReadResult::kOk);
    ASSERT_TRUE(list.add("Bob", "2:5020/1"));
    FailingEnv env(failAt);
    bool ok;
    {
      testutil::ScopedEnv scoped(&env);
      ok = list.write(path.string());
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "step " << failAt;
    if (ok) {
      EXPECT_EQ(fileLines(path).size(), 200u);
      EXPECT_GT(failAt, 3) << "a failure went unnoticed";
      break;
    }
    EXPECT_EQ(testutil::readFile(path), old) << "step " << failAt;
  }
}

// Between the halves of a rewrite the old list is still the file, and the
// new one lies whole beside it; the rename puts it in place, a drop leaves
// the old list alone. A row put back takes back its change.
TEST(SubscriberList, AListWrittenAsideWaitsForItsRename) {
  const std::string old = fileOfLines({encodeSubscriberLine("Amy", "1:234/56", kKey)});
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "dropped");
    TempDir dir;
    const fs::path path = dir / "users.lst";
    testutil::writeFile(path, old);
    SubscriberList list(kKey);
    ASSERT_EQ(list.read(path.string()), SubscriberList::ReadResult::kOk);
    int at = -1;
    ASSERT_TRUE(list.add("Bob", "2:5020/1", &at));
    EXPECT_EQ(at, 1);
    ASSERT_TRUE(list.writeAside(path.string()));
    EXPECT_EQ(testutil::readFile(path), old);
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      if (e.path() != path) aside.push_back(e.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    const std::string written = testutil::readFile(aside[0]);
    EXPECT_EQ(fileLines(aside[0]).size(), 200u);
    if (commit) {
      ASSERT_TRUE(list.commitAside(path.string()));
      EXPECT_EQ(testutil::readFile(path), written);
    } else {
      list.dropAside();
      list.restoreRow(at, "");
      EXPECT_EQ(list.find("2:5020/1"), -1);
      EXPECT_EQ(testutil::readFile(path), old);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  }
}

// A read that breaks off after the first block: the list is unreadable, not
// shorter, so that no rewrite drops the subscribers after the break.
class BreakingFile : public testutil::ForwardingFile {
 public:
  using ForwardingFile::ForwardingFile;
  int16_t read(uint8_t* b, std::size_t n, std::size_t* got) override {
    if (reads_++ > 0) return platform::kStatusDiskError;
    return file_->read(b, std::min<std::size_t>(n, 100), got);
  }

 private:
  int reads_ = 0;
};

TEST(SubscriberList, ReadThatBreaksOffIsUnreadable) {
  std::vector<std::string> lines;
  for (int i = 0; i < 20; ++i)
    lines.push_back(encodeSubscriberLine("Amy", "1:234/" + std::to_string(i), kKey));
  TempDir dir;
  const fs::path path = dir / "users.lst";
  testutil::writeFile(path, fileOfLines(lines));
  SubscriberList list(kKey);
  testutil::WrappingOpenEnv<BreakingFile> env(platform::Env::current());
  testutil::ScopedEnv scoped(&env);
  EXPECT_EQ(list.read(path.string()), SubscriberList::ReadResult::kUnreadable);
}

}  // namespace
}  // namespace app
