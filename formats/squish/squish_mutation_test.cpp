// Damaged Squish bases: chains that loop or leave the file, index records
// that point anywhere, lengths past every end, and randomly mutated copies
// of the peer's base and of our own. Each is walked, searched, written to
// and deleted from through SquishArea; nothing may crash, read outside a
// buffer (the sanitizer build runs this too) or hang.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "formats/squish/squish_area.h"
#include "msgarea/area_check.h"
#include "tests/testing/area_walk.h"
#include "tests/testing/test_util.h"

namespace squish {
namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

// Stores v low byte first. A write that would pass the end is dropped, so a damage never makes the
// file longer.
void put32(std::string* b, std::size_t at, uint32_t v) {
  if (at + 4 > b->size()) return;
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<char>(v >> (8 * i));
}

// Reads low byte first, from the highest address down. There is no bounds check: the caller must
// keep at + 4 within the string.
uint32_t get32(const std::string& b, std::size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

// Our own base with a free chain of three frames and a long text.
void makeOwnBase(const std::string& base) {
  SquishArea area;
  area.setLocation(base);
  ASSERT_EQ(area.createBase(0, 0), 0);
  ASSERT_EQ(area.openBase(), 0);
  for (int i = 0; i < 8; ++i) {
    area.startMessage();
    area.setToName(i % 2 ? "All" : "Sysop");
    area.setFromName("Writer");
    area.writeLine("\x01MSGID: 1:2/3 " + std::to_string(i));
    // The length grows with the square of i, from 10 to 34310 bytes before the CR, so the frames
    // differ widely in size and the last text is the long one.
    area.writeText(std::string(static_cast<std::size_t>(700 * i * i + 10), 'x') + "\r");
    ASSERT_EQ(area.writeMessage(), 0);
  }
  for (int32_t n : {2, 4, 6}) {
    area.seekFrom(n);
    area.deleteMessage();
    ASSERT_EQ(area.lastChangeStatus(), 0);
  }
  area.setLastRead(2, 3);
}

// Beyond the common walk: a run of writes that must find (or pass over) a
// free frame in a damaged chain, and deletions that unlink in it.
void writeAndDelete(const std::string& base) {
  SquishArea area;
  area.setLocation(base);
  // Refusing to open a damaged base is an accepted outcome, not a failure.
  if (area.openBase() != 0) return;
  for (int i = 0; i < 12; ++i) {
    area.startMessage();
    area.setToName("All");
    area.writeText(std::string(static_cast<std::size_t>(40 * i), 'w') + "\r");
    // The status is ignored on purpose: in a damaged base a write may fail, as long as it returns.
    area.writeMessage();
    // Deletes after writes 0, 3, 6 and 9, so later writes meet a free chain that has just changed.
    if (i % 3 == 0) {
      area.seekFrom(1);
      area.deleteMessage();
    }
  }
  area.closeBase();
}

// One way to spoil a base: apply edits the bytes of the data and index files in memory before they
// are written out, and name labels a failure.
struct Damage {
  const char* name;
  std::function<void(std::string* sqd, std::string* sqi)> apply;
};

TEST(SquishMutation, ChainsThatLoopOrLeaveTheFileNeverHang) {
  TempDir dir;
  const std::string seed = dir.str() + "/seed/own";
  makeOwnBase(seed);
  const std::string sqd0 = testutil::readFile(seed + ".sqd");
  const std::string sqi0 = testutil::readFile(seed + ".sqi");
  // Chain ends from the header of the intact base. The cases below use them as frame offsets,
  // adding 4 for the next link, 8 for the previous link and 12 for the frame length.
  const uint32_t freeHead = get32(sqd0, 112);
  const uint32_t freeTail = get32(sqd0, 116);
  const uint32_t first = get32(sqd0, 104);
  const uint32_t last = get32(sqd0, 108);
  // With a single free frame, linking the tail to the head would be the same damage as a frame
  // linked to itself.
  ASSERT_NE(freeHead, freeTail);

  // The lambdas hold the offsets above by reference and run within this test, while those are
  // still alive.
  const Damage damages[] = {
      {"free chain loops back to its head",
       [&](std::string* d, std::string*) { put32(d, freeTail + 4, freeHead); }},
      {"free frame links to itself",
       [&](std::string* d, std::string*) { put32(d, freeHead + 4, freeHead); }},
      {"free chain leaves the file",
       [&](std::string* d, std::string*) { put32(d, freeHead + 4, 0xFFFFFF00u); }},
      {"free head outside the file",
       [&](std::string* d, std::string*) { put32(d, 112, 0x7FFFFFF0u); }},
      {"free frame grown past the file",
       [&](std::string* d, std::string*) { put32(d, freeHead + 12, 0xFFFFFFF0u); }},
      {"message chain loops",
       [&](std::string* d, std::string*) {
         // Both directions are closed: the last frame's next link goes to the first, and the first
         // frame's previous link goes to the last.
         put32(d, last + 4, first);
         put32(d, first + 8, last);
       }},
      {"last frame points into a text",
       [&](std::string* d, std::string*) { put32(d, 108, first + 300); }},
      {"last frame outside the file",
       [&](std::string* d, std::string*) { put32(d, 108, 0xFFFFFFF0u); }},
      {"index points past the file",
       [&](std::string*, std::string* i) { put32(i, 12, 0xFFFFFFF0u); }},
      {"index points into the base header", [&](std::string*, std::string* i) { put32(i, 0, 3); }},
      {"every index record the same frame",
       [&](std::string*, std::string* i) {
         // Starts at the second 12-byte record and copies the first record's frame offset. The
         // unique numbers are left alone, so they still rise and only the offsets are duplicates.
         for (std::size_t at = 12; at + 12 <= i->size(); at += 12) put32(i, at, get32(*i, 0));
       }},
      {"unique numbers out of order",
       [&](std::string*, std::string* i) {
         // Bytes 4 and 16 are the unique numbers of the first two records. The highest value
         // followed by 0 makes append drop its rising flag, which sends lowerBound to its scan.
         put32(i, 4, 0xFFFFFFFFu);
         put32(i, 16, 0);
       }},
      {"message length past every end",
       [&](std::string* d, std::string*) { put32(d, first + 16, 0xFFFFFFFFu); }},
      {"control longer than the message",
       [&](std::string* d, std::string*) { put32(d, first + 20, 0xFFFFFFF0u); }},
      {"message shorter than its header",
       [&](std::string* d, std::string*) { put32(d, first + 16, 10); }},
      {"count far above the index",
       [&](std::string* d, std::string*) { put32(d, 4, 0xFFFFFFFFu); }},
      {"count above the index, maximum 1",
       [&](std::string* d, std::string*) {
         // Eight messages written and three deleted leave five, so 50 is well above what the index
         // describes.
         put32(d, 4, 50);
         put32(d, 124, 1);
       }},
      {"end of data at 0", [&](std::string* d, std::string*) { put32(d, 120, 0); }},
      {"end of data at the top", [&](std::string* d, std::string*) { put32(d, 120, 0xFFFFFFF0u); }},
      {"next unique number 0", [&](std::string* d, std::string*) { put32(d, 20, 0); }},
      {"header length too long",
       [&](std::string* d, std::string*) {
         (*d)[0] = '\xff';
         (*d)[1] = '\xff';
       }},
      {"header length too short",
       [&](std::string* d, std::string*) {
         (*d)[0] = 100;
         (*d)[1] = 0;
       }},
      {"data file cut inside a header",
       [&](std::string* d, std::string*) { d->resize(first + 100); }},
      {"index cut inside a record",
       [&](std::string*, std::string* i) { i->resize(i->size() - 5); }},
  };
  // Each case starts from fresh copies of the intact bytes, so damages do not add up.
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    const std::string work = dir.str() + "/damaged/own";
    fs::remove_all(dir.path() / "work");
    fs::create_directories(dir.path() / "work");
    std::string sqd = sqd0, sqi = sqi0;
    damage.apply(&sqd, &sqi);
    testutil::writeFile(work + ".sqd", sqd);
    testutil::writeFile(work + ".sqi", sqi);
    // An empty last-read file is valid: getLastRead finds it too short and gives 0.
    testutil::writeFile(work + ".sql", "");
    {
      // news-area check sees the damage, and only reads.
      SquishArea checked;
      checked.setLocation(work);
      if (checked.openBase() == 0) {
        // A base that still opens must yield at least one finding. Comparing the bytes afterwards
        // shows that the check wrote nothing, so this has to come before the walk, which changes
        // the files.
        EXPECT_FALSE(msgarea::checkArea(checked).empty());
        EXPECT_EQ(testutil::readFile(work + ".sqd"), sqd);
        EXPECT_EQ(testutil::readFile(work + ".sqi"), sqi);
      }
    }
    SquishArea area;
    area.setLocation(work);
    testutil::walkArea(area);
    // Works on the base as the walk left it, so the damage is met again after earlier changes.
    writeAndDelete(work);
  }
}

// Random counterpart of the listed damages. The generator has a fixed seed, so a failing round can
// be reproduced.
TEST(SquishMutation, RandomlyDamagedBasesNeverCrash) {
  TempDir dir;
  makeOwnBase(dir.str() + "/own/own");
  testutil::copyData("squish-peer", dir.path() / "peer");
  const std::vector<std::string> seeds = {dir.str() + "/own/own", dir.str() + "/peer/TESTSQ"};
  const char* exts[] = {".sqd", ".sqi", ".sql"};
  std::mt19937 rng(20261224);
  constexpr int kRounds = 300;
  int64_t messages = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Even rounds take our own base, odd rounds the peer's.
    const std::string& seed = seeds[static_cast<std::size_t>(round) % seeds.size()];
    // Five directories are used in turn. All three files are rewritten each round, so none of
    // their old content carries over.
    const std::string work = dir.str() + "/work" + std::to_string(round % 5) + "/m";
    fs::create_directories(fs::path(work).parent_path());
    for (const char* ext : exts) {
      std::string bytes = testutil::readFile(seed + ext);
      // Draws 0, 1 or 2 and damages the file on 1 and 2. About one file in three stays intact,
      // which also gives mixes of damaged and intact files.
      if (std::uniform_int_distribution<int>(0, 2)(rng) != 0) testutil::damageBytes(&bytes, rng);
      testutil::writeFile(work + ext, bytes);
    }
    {
      SquishArea checked;
      checked.setLocation(work);
      if (checked.openBase() == 0) msgarea::checkArea(checked);
    }
    SquishArea area;
    area.setLocation(work);
    messages += testutil::walkArea(area).messages;
    // Multiples of four are even rounds, so these 75 extra runs fall on our own base.
    if (round % 4 == 0) writeAndDelete(work);
  }
  // Guards against an empty success: if nearly every base were refused, the loop would pass
  // without reading anything.
  EXPECT_GT(messages, kRounds);  // the damage is local: most of a base still reads
}

}  // namespace
}  // namespace squish
