// Randomized damage: bases of the independent fixtures and one of our own,
// mutated byte by byte, cut short and grown, are opened and walked through
// JamArea. Nothing may crash or read outside a buffer (run under the
// sanitizers), and the work stays bounded.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formats/jam/jam_area.h"
#include "tests/testing/area_walk.h"
#include "tests/testing/test_util.h"

namespace jam {
namespace {

using testutil::TempDir;

TEST(JamMutation, DamagedBasesNeverCrash) {
  TempDir dir;
  // One base of our own with a long text and kludges beside the fixtures.
  {
    JamArea area;
    area.setLocation(dir.str() + "/own/own");
    ASSERT_EQ(area.createBase(0, 0), 0);
    ASSERT_EQ(area.openBase(), 0);
    for (int i = 0; i < 5; ++i) {
      area.startMessage();
      area.setToName(i % 2 ? "All" : "Sysop");
      area.setFromName("Writer");
      area.writeKludge("\x01MSGID: 1:2/3 " + std::to_string(i));
      area.writeText(std::string(static_cast<std::size_t>(1000 * i * i + 10), 'x') + "\r");
      ASSERT_EQ(area.writeMessage(), 0);
    }
    area.setLastRead(2, 3);
  }
  std::vector<std::pair<std::string, std::string>> seeds;  // folder, base name
  testutil::copyData("jam-crashmail", dir.path() / "crashmail");
  testutil::copyData("jam-peer", dir.path() / "peer");
  seeds.emplace_back((dir.path() / "crashmail").string(), "testnews");
  seeds.emplace_back((dir.path() / "peer").string(), "TESTJAM");
  seeds.emplace_back((dir.path() / "own").string(), "own");

  const char* exts[] = {".jhr", ".jdt", ".jdx", ".jlr"};
  std::mt19937 rng(20240305);
  constexpr int kRounds = 300;
  int64_t messages = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto& [folder, name] = seeds[static_cast<std::size_t>(round) % seeds.size()];
    std::string work = dir.str() + "/work" + std::to_string(round % 7);
    std::filesystem::create_directories(work);
    for (const char* ext : exts) {
      std::string bytes = testutil::readFile(folder + "/" + name + ext);
      if (std::uniform_int_distribution<int>(0, 3)(rng) != 0) testutil::damageBytes(&bytes, rng);
      testutil::writeFile(work + "/m" + ext, bytes);
    }
    JamArea area;
    area.setLocation(work + "/m");
    testutil::WalkFigures f = testutil::walkArea(area);
    messages += f.messages;
  }
  // Most rounds still find messages: the damage is local.
  EXPECT_GT(messages, kRounds);
}

}  // namespace
}  // namespace jam
