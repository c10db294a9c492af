// news-area repair and the diagnosing check of a JAM base: the index and
// the counters, removed or damaged as the mutation test damages files,
// rebuilt from the headers and compared message by message with the base
// before; a dry run that changes nothing; a torn header cut off; a header
// that does not decode reported and left.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "formats/jam/jam_area.h"
#include "msgarea/area_check.h"
#include "tests/testing/area_walk.h"
#include "tests/testing/fault_env.h"
#include "tests/testing/test_util.h"

namespace jam {
namespace {

using testutil::readFile;
using testutil::writeFile;

struct Message {
  int32_t number = 0;
  std::string to, from, subject;
  std::vector<std::string> lines;
  bool operator==(const Message&) const = default;
};
void PrintTo(const Message& m, std::ostream* out) { *out << m.number << " to " << m.to; }

class JamRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    JamArea area;
    area.setLocation(seed());
    ASSERT_EQ(area.createBase(0, 0), 0);
    ASSERT_EQ(area.openBase(), 0);
    for (int i = 1; i <= 6; ++i) {
      area.startMessage();
      area.setFromName("Writer " + std::to_string(i));
      area.setToName(i % 2 ? "Sysop" : "All");
      area.setSubject("Subject " + std::to_string(i));
      area.writeKludge("\x01MSGID: 2:5020/1 " + std::to_string(i));
      area.writeText("Line one of " + std::to_string(i) + "\rLine two\r");
      ASSERT_EQ(area.writeMessage(), 0);
    }
    area.seekFrom(4);
    area.readHeader();
    area.deleteMessage();
    ASSERT_EQ(area.lastChangeStatus(), 0);
    ASSERT_EQ(area.closeBase(), 0);
    before_ = listing(seed());
    ASSERT_EQ(before_.size(), 5u);
  }

  std::string seed() const { return dir_.str() + "/seed/base"; }
  // A fresh copy of the seed base to damage.
  std::string copy(const std::string& name) const {
    const std::string to = dir_.str() + "/" + name;
    std::filesystem::create_directories(to);
    for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) {
      std::filesystem::copy_file(seed() + ext, to + "/base" + ext);
    }
    return to + "/base";
  }

  static std::vector<Message> listing(const std::string& base) {
    std::vector<Message> out;
    JamArea area;
    area.setLocation(base);
    if (area.openBase() != 0) return out;
    for (area.seekFrom(1); area.msgFound() && out.size() < 100; area.seekNext()) {
      area.readHeader();
      if (area.isDeleted()) continue;
      Message m;
      m.number = area.getMsgNumber();
      m.to = area.getToName();
      m.from = area.getFromName();
      m.subject = area.getSubject();
      area.rewindText();
      while (!area.textEnded() && m.lines.size() < 20) m.lines.emplace_back(area.readLine(79));
      out.push_back(m);
    }
    return out;
  }

  static int16_t repair(const std::string& base, bool dryRun, std::vector<std::string>* mends) {
    JamArea area;
    area.setLocation(base);
    return area.repairFiles(dryRun, mends);
  }
  static std::vector<std::string> check(const std::string& base) {
    JamArea area;
    area.setLocation(base);
    if (area.openBase() != 0) return {"does not open"};
    return msgarea::checkArea(area);
  }
  static std::vector<std::string> diagnose(const std::string& base) {
    JamArea area;
    area.setLocation(base);
    std::vector<std::string> out;
    area.diagnoseFiles(&out);
    return out;
  }

  testutil::TempDir dir_;
  std::vector<Message> before_;
};

TEST_F(JamRepairTest, RebuildsTheIndexAndCountersFromTheHeaders) {
  const std::string idx = ".jdx";
  const std::string jhr = ".jhr";
  // The derived files, damaged as the mutation test damages files, and
  // removed.
  std::mt19937 rng(1717);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string base = copy("r" + std::to_string(round));
    if (round == 0) {
      std::filesystem::remove(base + idx);
      EXPECT_EQ(diagnose(base), std::vector<std::string>{"JAM: base.jdx is missing"});
    } else if (round % 4 == 1) {
      std::string h = readFile(base + jhr);
      for (int i = 8; i < 16; ++i) h[static_cast<std::size_t>(i)] = static_cast<char>(rng());
      writeFile(base + jhr, h);
    } else {
      std::string x = readFile(base + idx);
      testutil::damageBytes(&x, rng);
      writeFile(base + idx, x);
    }
    std::vector<std::string> mends;
    ASSERT_EQ(repair(base, false, &mends), 0);
    EXPECT_EQ(check(base), std::vector<std::string>{}) << testing::PrintToString(mends);
    EXPECT_EQ(listing(base), before_) << testing::PrintToString(mends);
    // A repaired base has nothing more to repair.
    mends.clear();
    ASSERT_EQ(repair(base, false, &mends), 0);
    EXPECT_EQ(mends, std::vector<std::string>{});
  }
}

TEST_F(JamRepairTest, DryRunSaysWhatItWouldMendAndChangesNothing) {
  const std::string base = copy("dry");
  std::string h = readFile(base + ".jhr");
  h[12] = 42;  // the active count
  writeFile(base + ".jhr", h);
  std::filesystem::resize_file(base + ".jdx", 3 * kIndexRecordSize + 3);
  const std::string jhr = readFile(base + ".jhr");
  const std::string jdx = readFile(base + ".jdx");
  std::vector<std::string> mends;
  ASSERT_EQ(repair(base, true, &mends), 0);
  EXPECT_GE(mends.size(), 2u);
  EXPECT_TRUE(readFile(base + ".jhr") == jhr);
  EXPECT_TRUE(readFile(base + ".jdx") == jdx);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.str() + "/dry"),
                          std::filesystem::directory_iterator()),
            4);
  // The real run does what the dry one said.
  std::vector<std::string> done;
  ASSERT_EQ(repair(base, false, &done), 0);
  EXPECT_EQ(done, mends);
  EXPECT_EQ(listing(base), before_);
}

// Half a header at the end of the file, past everything the index knows,
// with its index record torn: both cut off.
TEST_F(JamRepairTest, CutsOffATornHeaderAtTheEnd) {
  const std::string base = copy("torn");
  const std::string h = readFile(base + ".jhr");
  const std::size_t one = (h.size() - kFixedHeaderSize) / 6;
  writeFile(base + ".jhr", h + h.substr(kFixedHeaderSize, one / 2));
  writeFile(base + ".jdx", readFile(base + ".jdx") + "\x01\x02\x03");
  std::vector<std::string> mends;
  ASSERT_EQ(repair(base, false, &mends), 0);
  EXPECT_TRUE(readFile(base + ".jhr") == h);
  EXPECT_EQ(readFile(base + ".jdx").size(), 6 * kIndexRecordSize);
  EXPECT_EQ(check(base), std::vector<std::string>{});
  EXPECT_EQ(listing(base), before_);
}

// A header whose signature is gone is not guessed at: reported, its record
// kept, the messages after it rebuilt; check still names it.
TEST_F(JamRepairTest, AHeaderThatDoesNotDecodeIsReportedAndLeft) {
  const std::string base = copy("bad");
  std::string h = readFile(base + ".jhr");
  const std::size_t second = h.find(std::string("JAM\0", 4), kFixedHeaderSize + 1);
  ASSERT_NE(second, std::string::npos);
  h[second] = 'X';  // message 2
  writeFile(base + ".jhr", h);
  std::string x = readFile(base + ".jdx");
  x.replace(5 * kIndexRecordSize, kIndexRecordSize,
            std::string(kIndexRecordSize, '\xFF'));  // message 6
  writeFile(base + ".jdx", x);
  const std::vector<Message> damaged = listing(base);

  std::vector<std::string> mends;
  ASSERT_EQ(repair(base, false, &mends), 0);
  ASSERT_FALSE(mends.empty());
  EXPECT_NE(mends.front().find("hold no message header"), std::string::npos) << mends.front();
  EXPECT_TRUE(readFile(base + ".jhr").substr(16) == h.substr(16));  // all but the counters
  const std::vector<Message> after = listing(base);
  ASSERT_EQ(after.size(), before_.size());
  EXPECT_EQ(after[1], damaged[1]);          // message 2 as readers saw it
  EXPECT_EQ(after.back(), before_.back());  // message 6 indexed again
  EXPECT_NE(check(base), std::vector<std::string>{});
}

// Repair killed before each of its steps leaves the old state or the new,
// never a mix: the base lists what it listed before, and the next repair
// ends the work.
TEST_F(JamRepairTest, AKilledRepairLeavesABaseTheNextRepairEnds) {
  auto damage = [](const std::string& base) {
    std::string h = readFile(base + ".jhr");
    h[12] = 9;                                                     // the active count
    writeFile(base + ".jhr", h + h.substr(kFixedHeaderSize, 50));  // a torn header
    std::string x = readFile(base + ".jdx");
    x.replace(kIndexRecordSize, kIndexRecordSize,
              std::string(kIndexRecordSize, '\xFF'));  // message 2
    writeFile(base + ".jdx", x + "\x01\x02");          // a torn record
  };
  std::vector<std::string> steps;
  {
    const std::string base = copy("counted");
    damage(base);
    testutil::FaultEnv env(testutil::FaultEnv::kCount, 0);
    env.keepTrace(true);
    testutil::ScopedEnv scoped(&env);
    std::vector<std::string> mends;
    ASSERT_EQ(repair(base, false, &mends), 0);
    steps = env.trace();
  }
  ASSERT_GE(steps.size(), 4u);
  GTEST_FLAG_SET(death_test_style, "fast");
  for (std::size_t at = 1; at <= steps.size(); ++at) {
    SCOPED_TRACE("killed before " + steps[at - 1]);
    const std::string base = copy("kill" + std::to_string(at));
    damage(base);
    const std::vector<Message> damaged = listing(base);
    EXPECT_EXIT(
        {
          testutil::FaultEnv env(testutil::FaultEnv::kKill, static_cast<long>(at));
          platform::Env::install(&env);
          std::vector<std::string> mends;
          repair(base, false, &mends);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(testutil::FaultEnv::kKilledExit), "");
    const std::vector<Message> killed = listing(base);
    EXPECT_TRUE(killed == damaged || killed == before_) << killed.size();
    std::vector<std::string> mends;
    ASSERT_EQ(repair(base, false, &mends), 0);
    EXPECT_EQ(check(base), std::vector<std::string>{});
    EXPECT_EQ(listing(base), before_);
  }
}

TEST_F(JamRepairTest, DiagnosesWhyABaseDoesNotOpen) {
  const std::string base = copy("gone");
  std::filesystem::remove(base + ".jdt");
  std::filesystem::resize_file(base + ".jhr", 100);
  EXPECT_EQ(diagnose(base), (std::vector<std::string>{
                                "JAM: base.jhr holds 100 bytes, less than its fixed header of 1024",
                                "JAM: base.jdt is missing"}));
  std::vector<std::string> mends;
  EXPECT_EQ(repair(base, false, &mends), 0);
  ASSERT_EQ(mends.size(), 1u);
  EXPECT_NE(mends[0].find("left:"), std::string::npos);
}

}  // namespace
}  // namespace jam
