// Randomized damage: *.MSG directories of the independent fixtures and one
// of our own, their message files mutated byte by byte, cut short and grown,
// are opened and walked through MsgFileArea; beside them a few files damaged
// on purpose where the format is weakest (no NUL anywhere, no header). Nothing
// may crash or read outside a buffer (run under the sanitizers), and the
// work stays bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "formats/msg/msg_dir_scan.h"
#include "formats/msg/msg_file_area.h"
#include "tests/testing/area_walk.h"
#include "tests/testing/test_util.h"

namespace msgfmt {
namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

// Walks a fresh copy of the directory `from`, each file passed through
// `damage` first.
template <typename Damage>
testutil::WalkFigures walkDamaged(const fs::path& from, const fs::path& work, Damage damage) {
  fs::remove_all(work);
  fs::create_directories(work);
  for (const auto& entry : fs::directory_iterator(from)) {
    std::string bytes = testutil::readFile(entry.path().string());
    damage(&bytes);
    testutil::writeFile((work / entry.path().filename()).string(), bytes);
  }
  DirScanMemory::forget();  // two rounds may share a modification time
  MsgFileArea area;
  area.setLocation(work.string());
  area.setAreaKind(msgarea::kAreaNetmail);
  return testutil::walkArea(area);
}

TEST(MsgMutation, DamagedDirectoriesNeverCrash) {
  TempDir dir;
  {
    MsgFileArea area;  // our own: a long text, control lines, a last-read file
    area.setLocation(dir.str() + "/own");
    ASSERT_EQ(area.createBase(0, 0), 0);
    ASSERT_EQ(area.openBase(), 0);
    area.setAreaKind(msgarea::kAreaNetmail);
    for (int i = 0; i < 5; ++i) {
      area.startMessage();
      area.setToName(i % 2 ? "All" : "Sysop");
      area.setFromName("Writer");
      area.setDestAddress({2, 5020, 1, static_cast<uint16_t>(i)});
      area.setOrigAddress({2, 5020, 2, 0});
      area.writeText(std::string(static_cast<std::size_t>(1000 * i * i + 10), 'x') + "\r");
      ASSERT_EQ(area.writeMessage(), 0);
    }
    area.setLastRead(2, 3);
  }
  testutil::copyData("msg_peer/netmail", dir.path() / "peer");
  testutil::copyData("msg_crashmail/netmail", dir.path() / "crashmail");
  const fs::path seeds[] = {dir.path() / "own", dir.path() / "peer", dir.path() / "crashmail"};

  std::mt19937 rng(20261231);
  constexpr int kRounds = 300;
  int64_t messages = 0;
  for (int round = 0; round < kRounds; ++round) {
    const fs::path& seed = seeds[static_cast<std::size_t>(round) % std::size(seeds)];
    messages += walkDamaged(seed, dir.path() / "work", [&](std::string* bytes) {
                  if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) {
                    testutil::damageBytes(bytes, rng);
                  }
                }).messages;
  }
  // Most rounds still find messages: the damage is local.
  EXPECT_GT(messages, kRounds);
}

// Damage where the layout has no length to go by: the strings and the text
// end at a NUL, the header at byte 190.
TEST(MsgMutation, FilesWithoutEndsNeverCrash) {
  TempDir dir;
  testutil::copyData("msg_peer/netmail", dir.path() / "peer");
  const struct {
    const char* what;
    void (*damage)(std::string*);
  } kCases[] = {
      {"no NUL anywhere", [](std::string* b) { std::replace(b->begin(), b->end(), '\0', 'A'); }},
      {"every byte 0xFF", [](std::string* b) { b->assign(b->size(), '\xFF'); }},
      {"a byte short of a header", [](std::string* b) { b->resize(kHeaderSize - 1); }},
      {"a header only", [](std::string* b) { b->resize(kHeaderSize); }},
      {"empty", [](std::string* b) { b->clear(); }},
      {"grown to a megabyte of returns", [](std::string* b) { b->resize(1 << 20, '\r'); }},
      {"a text of one long line", [](std::string* b) { b->resize(70000, 'q'); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    walkDamaged(dir.path() / "peer", dir.path() / "work", c.damage);
  }
}

}  // namespace
}  // namespace msgfmt
