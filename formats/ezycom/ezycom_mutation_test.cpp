// Randomized damage: the peer's base and one of our own with long texts,
// mutated byte by byte, cut short and grown, are opened and walked through
// EzycomArea. Nothing may crash or read outside a buffer (run under the
// sanitizers), and the work stays bounded.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "formats/ezycom/ezycom_area.h"
#include "tests/testing/area_walk.h"
#include "tests/testing/test_util.h"

namespace ezycom {
namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

TEST(EzycomMutation, DamagedBasesNeverCrash) {
  TempDir dir;
  testutil::copyData("ezycom-peer/base", dir.path() / "peer");
  // Board 7 of our own beside it: texts far longer than a read window.
  {
    EzycomArea area;
    area.setLocation("0007" + (dir.path() / "peer").string());
    ASSERT_EQ(area.openBase(), 0);
    area.setAreaKind(msgarea::kAreaEcho);
    for (int i = 0; i < 5; ++i) {
      area.startMessage();
      area.setToName(i % 2 ? "All" : "Sysop");
      area.setFromName("Writer");
      area.setExportPending(true);
      area.writeText(std::string(static_cast<std::size_t>(9000 * i * i + 10), 'x') + "\r");
      ASSERT_EQ(area.writeMessage(), 0);
    }
    area.setLastRead(2, 3);
  }
  const fs::path peer = dir.path() / "peer";
  const int boards[] = {5, 105, 7};
  const char* shared[] = {"MSGFAST.BBS", "MSGEXPRT.BBS", "MSGCOUNT.BBS", "LASTCOMB.BBS"};

  std::mt19937 rng(20261224);
  constexpr int kRounds = 300;
  int64_t messages = 0;
  for (int round = 0; round < kRounds; ++round) {
    const int board = boards[round % 3];
    const std::string digits = board == 5 ? "005" : board == 7 ? "007" : "105";
    const std::string area = board == 105 ? "AREA2" : "AREA1";
    const fs::path work = dir.path() / ("work" + std::to_string(round % 7));
    fs::remove_all(work);
    fs::create_directories(work / area);
    auto copy = [&](const fs::path& from, const fs::path& to) {
      std::string bytes = testutil::readFile(from);
      if (std::uniform_int_distribution<int>(0, 3)(rng) != 0) testutil::damageBytes(&bytes, rng);
      testutil::writeFile(to, bytes);
    };
    copy(peer / area / ("MSGH" + digits + ".BBS"), work / area / ("MSGH" + digits + ".BBS"));
    copy(peer / area / ("MSGT" + digits + ".BBS"), work / area / ("MSGT" + digits + ".BBS"));
    for (const char* name : shared) copy(peer / name, work / name);
    char location[8];
    std::snprintf(location, sizeof location, "%04d", board);
    EzycomArea ezy;
    ezy.setLocation(location + work.string());
    testutil::WalkFigures f = testutil::walkArea(ezy);
    messages += f.messages;
  }
  // Most rounds still find messages: the damage is local.
  EXPECT_GT(messages, kRounds);
}

}  // namespace
}  // namespace ezycom
