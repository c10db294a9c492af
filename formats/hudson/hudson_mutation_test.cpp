// Randomized damage: the peer's base and one of our own, with header fields,
// index records and block lengths set to extremes and bytes changed, are
// looked over as news-area check does, then opened and walked board by
// board through HudsonArea. Nothing may crash or read outside a buffer (run
// under the sanitizers), the check changes no byte, and the work stays
// bounded.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "formats/hudson/hudson_area.h"
#include "formats/hudson/hudson_test_reader.h"
#include "msgarea/area_check.h"
#include "tests/testing/area_walk.h"
#include "tests/testing/test_util.h"

namespace hudson {
namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

// Damage that keeps the sizes (so the base still opens) most of the time:
// a 16-bit field of a record set to an extreme, a block's length byte, a
// few random bytes; now and then the generic damage, sizes included.
void damage(const std::string& name, std::string* bytes, std::mt19937& rng) {
  if (bytes->size() < 4) return;
  static const uint16_t extremes[] = {0, 1, 63, 64, 65, 255, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  auto put16 = [&](std::size_t at, uint16_t v) {
    (*bytes)[at] = static_cast<char>(v & 0xFF);
    (*bytes)[at + 1] = static_cast<char>(v >> 8);
  };
  const uint16_t v = extremes[pick(sizeof extremes / sizeof extremes[0])];
  switch (pick(4)) {
    case 0:
      if (name == "msghdr.bbs" && bytes->size() >= kHeaderSize) {
        // number, start block, block count, board and the string lengths
        static const std::size_t fields[] = {0, 8, 10, 26, 27, 33, 42, 78, 114};
        const std::size_t at = pick(bytes->size() / kHeaderSize) * kHeaderSize + fields[pick(9)];
        if (at >= 26) {
          (*bytes)[at] = static_cast<char>(v);
        } else {
          put16(at, v);
        }
      } else if (name == "msgtxt.bbs") {
        (*bytes)[pick(bytes->size() / kBlockSize + 1) * kBlockSize % bytes->size()] =
            static_cast<char>(v);
      } else {
        put16(pick(bytes->size() - 1), v);
      }
      break;
    case 1:
    case 2:
      for (int i = 0; i < 4; ++i) (*bytes)[pick(bytes->size())] = static_cast<char>(pick(256));
      break;
    default: testutil::damageBytes(bytes, rng); break;
  }
}

TEST(HudsonMutation, DamagedBasesNeverCrash) {
  TempDir dir;
  const fs::path own = dir.path() / "own";
  {
    HudsonArea area;
    area.setLocation("001" + own.string());
    ASSERT_EQ(area.openBase(), 0);
    area.setAreaKind(msgarea::kAreaNetmail);
    for (int i = 0; i < 6; ++i) {
      area.startMessage();
      area.setToName(i % 2 ? "All" : "Sysop");
      area.setDestAddress({2, 5020, 1, static_cast<uint16_t>(i)});
      area.writeText(std::string(static_cast<std::size_t>(1000 * i * i + 10), 'x') + "\r");
      area.setExportPending(true);
      ASSERT_EQ(area.writeMessage(), 0);
    }
    area.setPosition(2);
    area.deleteMessage();
    area.setLastRead(2, 3);
  }
  const fs::path peer = dir.path() / "peer";
  testutil::copyData("hudson-peer/base", peer);
  struct Seed {
    fs::path dir;
    int board;
  };
  const Seed seeds[] = {{own, 1}, {peer, 7}, {peer, 12}};

  std::mt19937 rng(20261224);
  constexpr int kRounds = 300;
  int64_t messages = 0;
  for (int round = 0; round < kRounds; ++round) {
    const Seed& seed = seeds[round % 3];
    const fs::path work = dir.path() / "work";
    fs::remove_all(work);
    fs::create_directories(work);
    for (const auto& e : fs::directory_iterator(seed.dir)) {
      const std::string name = e.path().filename().string();
      std::string bytes = testutil::readFile(e.path());
      if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) damage(name, &bytes, rng);
      testutil::writeFile(work / name, bytes);
    }
    {
      HudsonArea checked;
      checked.setLocation(testing::boardLocation(seed.board, work));
      if (checked.openBase() == 0) {
        const testing::RawBase before = testing::readRawBase(work);
        msgarea::checkArea(checked);
        EXPECT_EQ(testing::readRawBase(work).files, before.files) << "round " << round;
      }
    }
    HudsonArea area;
    area.setLocation(testing::boardLocation(seed.board, work));
    messages += testutil::walkArea(area).messages;
  }
  EXPECT_GT(messages, kRounds);  // the damage is local: most of the base still reads
}

}  // namespace
}  // namespace hudson
