// news-area repair and the diagnosing check of Squish bases: the derived
// parts (index, chains, counters) damaged the ways the mutation test
// damages them, rebuilt from the frames, and the messages compared with
// the base before.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "formats/squish/squish_area.h"
#include "formats/squish/squish_test_reader.h"
#include "msgarea/area_check.h"
#include "support/coding.h"
#include "tests/testing/test_util.h"

namespace squish {
namespace {

namespace fs = std::filesystem;

// Writes v with its lowest byte first, whatever the host's byte order: 12345 (0x3039) becomes 39
// 30 00 00. The string must already hold at + 4 bytes, for nothing here makes it grow.
void put32(std::string* b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<char>(v >> (8 * i));
}
uint32_t get32(const std::string& b, std::size_t at) {
  uint32_t v = 0;
  // The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended and setting the
  // higher bits of the result.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

struct Listed {
  int32_t number;
  std::string to, text;
  bool operator==(const Listed&) const = default;
};
// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it must stay in
// the namespace of Listed.
void PrintTo(const Listed& m, std::ostream* out) {
  *out << m.number << " to " << m.to << " (" << m.text.size() << " bytes)";
}

// Reads the base through SquishArea in index order. A base that does not open gives the same empty
// list as an empty base. openBase opens for writing, so this also finishes a pack left behind.
std::vector<Listed> listing(const std::string& base) {
  SquishArea area;
  area.setLocation(base);
  std::vector<Listed> out;
  if (area.openBase() != 0) return out;
  // The bound of 50 ends the walk should a damaged base keep leading it on.
  for (area.seekFrom(1); area.msgFound() && out.size() < 50; area.seekNext()) {
    area.readHeader();
    Listed m{area.getMsgNumber(), area.getToName(), {}};
    area.rewindText();
    while (!area.textEnded()) m.text += std::string(area.readLine(255)) + "\n";
    out.push_back(m);
  }
  return out;
}

// Damage that cannot be derived also returns status 0, with its reason among the mends, so the
// expectation holds for those tests too.
std::vector<std::string> repair(const std::string& base, bool dryRun) {
  SquishArea area;
  area.setLocation(base);
  std::vector<std::string> mends;
  EXPECT_EQ(area.repairFiles(dryRun, &mends), 0);
  return mends;
}

// Joins the area's own check with check::checkBase, which is given just the path. A base that does
// not open counts as a problem, so it cannot pass for a sound one.
std::vector<std::string> checked(const std::string& base) {
  SquishArea area;
  area.setLocation(base);
  if (area.openBase() != 0) return {"does not open"};
  std::vector<std::string> problems = msgarea::checkArea(area);
  for (const std::string& p : check::checkBase(base, nullptr)) problems.push_back(p);
  return problems;
}

// Builds a seed base for each test and keeps its files as byte strings; tests damage copies of
// these strings and lay them at work_, so the seed stays sound for the next case.
class SquishRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SquishArea area;
    area.setLocation(seed_);
    ASSERT_EQ(area.createBase(0, 0), 0);
    ASSERT_EQ(area.openBase(), 0);
    // Message number i + 1 gets 90 x i + 10 letters x in its second line. The sizes all differ, so
    // a frame read at the wrong place shows.
    for (int i = 0; i < 8; ++i) {
      area.startMessage();
      area.setToName(i % 2 ? "All" : "Sysop");
      area.writeLine("text " + std::to_string(i));
      area.writeText(std::string(static_cast<std::size_t>(90 * i + 10), 'x') + "\r");
      ASSERT_EQ(area.writeMessage(), 0);
    }
    for (int32_t n : {2, 4, 6}) {  // a free chain of three frames
      // Numbers stay put when a message goes, so 4 and 6 still name the messages written fourth
      // and sixth. Left are 1, 3, 5, 7 and 8.
      area.seekFrom(n);
      area.deleteMessage();
      ASSERT_EQ(area.lastChangeStatus(), 0);
    }
    ASSERT_EQ(area.closeBase(), 0);
    sqd0_ = testutil::readFile(seed_ + ".sqd");
    sqi0_ = testutil::readFile(seed_ + ".sqi");
    before_ = listing(seed_);
    ASSERT_EQ(before_.size(), 5u);
  }
  // Puts a base at work_ from the given bytes. An index from an earlier case is removed first, so
  // that withIndex = false really leaves none; the empty last-read file is the third file the
  // directory counts expect.
  void lay(const std::string& sqd, const std::string& sqi, bool withIndex = true) {
    fs::create_directories(dir_.path() / "work");
    fs::remove(work_ + ".sqi");
    testutil::writeFile(work_ + ".sqd", sqd);
    if (withIndex) testutil::writeFile(work_ + ".sqi", sqi);
    testutil::writeFile(work_ + ".sql", "");
  }
  uint32_t at(std::size_t field) const { return get32(sqd0_, field); }

  testutil::TempDir dir_;
  // Both paths are built from dir_, and members are initialized in the order declared, so dir_
  // must stay above them.
  std::string seed_ = dir_.str() + "/seed";
  std::string work_ = dir_.str() + "/scratch/base";
  std::string sqd0_, sqi0_;
  std::vector<Listed> before_;
};

// Each damage must first show in the checks, then be mended by one repair that leaves nothing for
// a second. Without the first step a case whose damage does nothing would pass.
TEST_F(SquishRepairTest, DerivedPartsAreRebuiltFromTheFrames) {
  struct Damage {
    const char* name;
    std::function<void(std::string* sqd, std::string* sqi)> apply;
    bool keepsNumbers;  // the index still gives every message its number
  };
  // The ends of the message chain and of the free chain, from the seed's header. The lambdas below
  // aim from them at frame header fields: next at + 4, prev at + 8.
  const uint32_t first = at(104), last = at(108), freeHead = at(112), freeTail = at(116);
  const Damage damages[] = {
      {"index emptied", [](std::string*, std::string* i) { i->clear(); }, false},
      {"index cut inside a record", [](std::string*, std::string* i) { i->resize(i->size() - 5); },
       false},
      {"index record torn at the end", [](std::string*, std::string* i) { *i += "\x01\x02"; },
       true},
      {"index points past the file",
       [](std::string*, std::string* i) { put32(i, 12, 0xFFFFFFF0u); }, false},
      {"every index record the same frame",
       [](std::string*, std::string* i) {
         // Starts at the second record, so the first keeps its frame. Repair then drops the four
         // others as naming a frame already taken, and the chain brings their messages back as 9
         // to 12.
         for (std::size_t a = 12; a + 12 <= i->size(); a += 12) put32(i, a, get32(*i, 0));
       },
       false},
      {"recipient hash wrong", [](std::string*, std::string* i) { put32(i, 8, 12345); }, true},
      {"count far above the index", [](std::string* d, std::string*) { put32(d, 4, 0xFFFFFFFFu); },
       true},
      {"end of data at 0", [](std::string* d, std::string*) { put32(d, 120, 0); }, true},
      {"free chain loops back to its head",
       [&](std::string* d, std::string*) { put32(d, freeTail + 4, freeHead); }, true},
      {"free head outside the file",
       [](std::string* d, std::string*) { put32(d, 112, 0x7FFFFFF0u); }, true},
      {"message chain loops",
       [&](std::string* d, std::string*) {
         // The last frame leads on to the first, and the first points back to the last. Repair
         // rejects the chain at its first frame, whose prev should be 0, and links the frames in
         // index order.
         put32(d, last + 4, first);
         put32(d, first + 8, last);
       },
       true},
      {"last frame outside the file",
       [](std::string* d, std::string*) { put32(d, 108, 0xFFFFFFF0u); }, true},
      {"a freed frame still typed as a message",
       [&](std::string* d, std::string*) { (*d)[freeHead + 24] = 0; }, true},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    std::string sqd = sqd0_, sqi = sqi0_;
    damage.apply(&sqd, &sqi);
    lay(sqd, sqi);
    ASSERT_FALSE(checked(work_).empty()) << "the damage does not show";
    EXPECT_FALSE(repair(work_, false).empty());
    EXPECT_EQ(checked(work_), std::vector<std::string>{});
    std::vector<Listed> after = listing(work_), want = before_;
    if (!damage.keepsNumbers) {
      // A message whose record is lost comes last, numbered anew.
      auto byText = [](const Listed& a, const Listed& b) { return a.text < b.text; };
      // When the record of message 3 is lost, it comes back as number 9 behind message 8, so
      // position and number tell nothing here. The texts are all different, which makes them a
      // usable key.
      std::sort(after.begin(), after.end(), byText);
      std::sort(want.begin(), want.end(), byText);
      for (Listed& m : after) m.number = 0;
      for (Listed& m : want) m.number = 0;
    }
    EXPECT_EQ(after, want);
    EXPECT_EQ(repair(work_, false), std::vector<std::string>{}) << "a second repair finds work";
  }
  // The index removed altogether: made anew, the messages numbered past
  // every number given out.
  lay(sqd0_, sqi0_, false);
  // With no index the five messages come from the chain alone, as 9 to 13, where the seed ended at
  // 8. The chain still runs in the old order, so the texts match place by place without sorting.
  EXPECT_FALSE(repair(work_, false).empty());
  EXPECT_EQ(checked(work_), std::vector<std::string>{});
  std::vector<Listed> after = listing(work_);
  ASSERT_EQ(after.size(), before_.size());
  for (std::size_t k = 0; k < after.size(); ++k) {
    EXPECT_GT(after[k].number, before_.back().number);
    EXPECT_EQ(after[k].text, before_[k].text);
  }
}

TEST_F(SquishRepairTest, DryRunSaysWhatItWouldDoAndChangesNothing) {
  std::string sqd = sqd0_, sqi = sqi0_;
  // The header now claims nine messages and the index holds four records; repair goes by the
  // smaller number, 4, and finds message 8 through the chain.
  put32(&sqd, 4, 9);
  sqi.resize(sqi.size() - 12);
  lay(sqd, sqi);
  const std::vector<std::string> said = repair(work_, true);
  EXPECT_FALSE(said.empty());
  EXPECT_EQ(testutil::readFile(work_ + ".sqd"), sqd);
  EXPECT_EQ(testutil::readFile(work_ + ".sqi"), sqi);
  EXPECT_EQ(repair(work_, false), said);  // and then does just that
  EXPECT_EQ(checked(work_), std::vector<std::string>{});
}

TEST_F(SquishRepairTest, ATornFrameAtTheEndIsCutOff) {
  // What a writer killed inside its frame leaves: part of a frame past
  // the end of data.
  std::string sqd = sqd0_ + sqd0_.substr(at(104), 100);
  // The added bytes begin with a sound frame header, so it is not the id that gives the tear away
  // but the frame length, which reaches past the end of the file.
  lay(sqd, sqi0_);
  const std::vector<std::string> mends = repair(work_, false);
  ASSERT_EQ(mends.size(), 1u);
  EXPECT_NE(mends[0].find("100 bytes of a torn frame"), std::string::npos) << mends[0];
  EXPECT_EQ(testutil::readFile(work_ + ".sqd"), sqd0_);
  EXPECT_EQ(listing(work_), before_);
}

// Repair gives up before it writes, with a single line that says why. The first case makes the
// header length 4 x 256 = 1024, above the most of 356; in the second the frame walk stops at the
// first message, which the index still names.
TEST_F(SquishRepairTest, DamageThatCannotBeDerivedIsReportedAndLeft) {
  struct Case {
    const char* name;
    std::function<void(std::string*)> apply;
    const char* says;
  };
  const Case cases[] = {
      {"base header length past its most", [](std::string* d) { (*d)[1] = 4; }, "length as 1024"},
      {"a frame header ahead of messages that does not decode",
       [&](std::string* d) { put32(d, at(104), 0); }, "does not decode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string sqd = sqd0_;
    c.apply(&sqd);
    lay(sqd, sqi0_);
    const std::vector<std::string> mends = repair(work_, false);
    ASSERT_EQ(mends.size(), 1u);
    EXPECT_NE(mends[0].find(c.says), std::string::npos) << mends[0];
    EXPECT_NE(mends[0].find("left as it is"), std::string::npos) << mends[0];
    EXPECT_EQ(testutil::readFile(work_ + ".sqd"), sqd);
    EXPECT_EQ(testutil::readFile(work_ + ".sqi"), sqi0_);
  }
}

// A pack carries no damage into the new base: a message frame that does
// not hold its message stops it before anything is written, and after a
// repair the same pack goes through.
TEST_F(SquishRepairTest, PackRefusesAFrameThatDoesNotHoldItsMessage) {
  const uint32_t first = at(104);  // the first message frame
  struct Case {
    const char* name;
    std::function<void(std::string*)> apply;
  };
  // Offsets + 12 and + 16 are the frame's length and its message's length: the second case makes
  // the message one byte longer than its frame, the third gives it fewer bytes than a message
  // header takes.
  const Case cases[] = {
      {"frame id broken", [&](std::string* d) { put32(d, first, 0); }},
      {"message longer than its frame",
       [&](std::string* d) { put32(d, first + 16, get32(*d, first + 12) + 1); }},
      {"message shorter than its header", [&](std::string* d) { put32(d, first + 16, 10); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string sqd = sqd0_;
    c.apply(&sqd);
    lay(sqd, sqi0_);
    {
      SquishArea area;
      area.setLocation(work_);
      msgarea::MaintenanceReport report;
      EXPECT_EQ(area.packBase(false, &report), kStatusNeedsRepair);
    }
    EXPECT_EQ(testutil::readFile(work_ + ".sqd"), sqd);
    EXPECT_EQ(testutil::readFile(work_ + ".sqi"), sqi0_);
    // Just .sqd, .sqi and .sql may be left: neither the side files nor the mark of a pack.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(dir_.path() / "scratch"), fs::directory_iterator()),
        3);
  }
  // Undamaged, the pack gives the free frames back and keeps every message.
  lay(sqd0_, sqi0_);
  SquishArea area;
  area.setLocation(work_);
  msgarea::MaintenanceReport report;
  ASSERT_EQ(area.packBase(false, &report), 0);
  // The report counts both files, but the index keeps its size, five records before and after, so
  // the figure equals what .sqd lost.
  EXPECT_EQ(report.bytesFreed, static_cast<int64_t>(sqd0_.size() - fs::file_size(work_ + ".sqd")));
  EXPECT_GT(report.bytesFreed, 300);
  EXPECT_EQ(listing(work_), before_);
  EXPECT_EQ(checked(work_), std::vector<std::string>{});
}

// A program that holds the base open across another's pack reads every
// message where it went, not what its window held there before.
TEST_F(SquishRepairTest, AnAreaOpenAcrossAPackReadsTheMovedFrames) {
  lay(sqd0_, sqi0_);
  SquishArea open;
  open.setLocation(work_);
  ASSERT_EQ(open.openBase(), 0);
  auto read = [&open](int32_t n) {
    open.seekFrom(n);
    open.readHeader();
    std::string text;
    open.rewindText();
    while (!open.textEnded()) text += std::string(open.readLine(255)) + "\n";
    return Listed{open.getMsgNumber(), open.getToName(), text};
  };
  // This first round lets the area take in the old places; without it the second round could not
  // catch stale data.
  for (const Listed& m : before_) EXPECT_EQ(read(m.number), m);
  {
    SquishArea packer;
    packer.setLocation(work_);
    msgarea::MaintenanceReport report;
    ASSERT_EQ(packer.packBase(false, &report), 0);
    // Space must really come back, or no frame would have moved and the last round would prove
    // nothing.
    ASSERT_GT(report.bytesFreed, 0);
  }
  for (const Listed& m : before_) EXPECT_EQ(read(m.number), m);
}

// A pack killed after its decision: a reader refuses the half-copied base,
// the next open for writing copies the decided contents over it.
TEST_F(SquishRepairTest, APackLeftAfterItsDecisionIsFinishedByTheNextWriter) {
  // The half-copied state: 300 bytes of data and one index record of five in place, the full
  // contents in the side files. The mark is empty because packLeft asks just whether it exists.
  lay(sqd0_.substr(0, 300), sqi0_.substr(0, 12));
  testutil::writeFile(work_ + ".sqd-pack", sqd0_);
  testutil::writeFile(work_ + ".sqi-pack", sqi0_);
  testutil::writeFile(work_ + ".sq-pack", "");
  {
    SquishArea reader;
    reader.setLocation(work_);
    EXPECT_EQ(reader.openBaseForReading(), kStatusPackLeft);
  }
  EXPECT_EQ(listing(work_), before_);
  EXPECT_EQ(testutil::readFile(work_ + ".sqd"), sqd0_);
  EXPECT_EQ(testutil::readFile(work_ + ".sqi"), sqi0_);
  EXPECT_EQ(
      std::distance(fs::directory_iterator(dir_.path() / "scratch"), fs::directory_iterator()), 3);
}

// diagnoseFiles works from the file names, so it can explain a base that openBase refuses. One
// problem is expected per case: the sound file must draw no complaint.
TEST_F(SquishRepairTest, CheckNamesTheFileThatKeepsTheBaseShut) {
  struct Case {
    const char* name;
    std::function<void()> lay;
    const char* says;
  };
  const Case cases[] = {
      {"index missing", [&] { lay(sqd0_, sqi0_, false); }, "base.sqi is missing"},
      {"data file cut inside its header", [&] { lay(sqd0_.substr(0, 100), sqi0_); },
       "base.sqd is 100 bytes, shorter than its 256-byte base header"},
      {"header length too long",
       [&] {
         std::string sqd = sqd0_;
         sqd[0] = '\xff';
         sqd[1] = '\xff';
         lay(sqd, sqi0_);
       },
       "base.sqd's base header gives its length as 65535 (256 to 356)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.lay();
    SquishArea area;
    area.setLocation(work_);
    ASSERT_NE(area.openBase(), 0);
    std::vector<std::string> why;
    area.diagnoseFiles(&why);
    ASSERT_EQ(why.size(), 1u);
    EXPECT_EQ(why[0], std::string("Squish: ") + c.says);
  }
}

// Another library stores a message in two locked steps: it reserves the
// number in the index, then links the frame at the chain's end. Writers
// that overlap link their frames in another order than the index lists
// them: a sound base. A frame the index names that the chain does not
// reach is damage.
TEST(SquishCheck, TellsTheOrderOfOverlappingWritersFromDamage) {
  // Three messages; the frame of number 2 was linked after that of 3.
  const uint32_t frameLen = kMsgHeaderSize + 4;
  const uint32_t at[3] = {256, 256 + kFrameHeaderSize + frameLen,
                          256 + 2 * (kFrameHeaderSize + frameLen)};
  // Writes the three files directly. With linkLast the chain runs 1, 3, 2; without it the chain
  // ends at number 3 and the frame of number 2 keeps both links at 0, though the index names it
  // either way.
  auto lay = [&](const std::string& base, bool linkLast) {
    const uint32_t chain[3] = {at[0], at[2], at[1]};  // in chain order
    const std::size_t linked = linkLast ? 3 : 2;
    BaseHeader h;
    h.numMsg = h.highMsg = 3;
    h.uid = 4;
    h.beginFrame = chain[0];
    h.lastFrame = chain[linked - 1];
    h.endFrame = at[2] + kFrameHeaderSize + frameLen;
    std::string sqd(h.endFrame, '\0');
    encodeBaseHeader(h, reinterpret_cast<uint8_t*>(sqd.data()));
    for (std::size_t k = 0; k < 3; ++k) {
      FrameHeader f;
      f.prev = k > 0 && k < linked ? chain[k - 1] : 0;
      f.next = k + 1 < linked ? chain[k + 1] : 0;
      f.frameLength = f.msgLength = frameLen;
      encodeFrameHeader(f, reinterpret_cast<uint8_t*>(sqd.data()) + chain[k]);
      MsgHeader m;
      support::stringToFixed("All", m.to.size(), m.to.data());
      encodeMsgHeader(m, reinterpret_cast<uint8_t*>(sqd.data()) + chain[k] + kFrameHeaderSize);
      // The count of 4 takes in the literal's closing NUL, which ends the text. Four bytes replace
      // four, so the frames behind stay in place.
      sqd.replace(chain[k] + kFrameHeaderSize + kMsgHeaderSize, 4, "hi\r", 4);
    }
    std::string sqi(3 * kIndexRecordSize, '\0');
    for (uint32_t uid = 1; uid <= 3; ++uid) {
      IndexRecord r{at[uid - 1], uid, squishHash("All")};
      encodeIndexRecord(r, reinterpret_cast<uint8_t*>(sqi.data()) + (uid - 1) * kIndexRecordSize);
    }
    testutil::writeFile(base + ".sqd", sqd);
    testutil::writeFile(base + ".sqi", sqi);
    testutil::writeFile(base + ".sql", "");
  };
  testutil::TempDir dir;
  const std::string base = dir.str() + "/base";
  auto problems = [&] {
    SquishArea area;
    area.setLocation(base);
    EXPECT_EQ(area.openBase(), 0);
    return msgarea::checkArea(area);
  };

  lay(base, true);
  EXPECT_EQ(problems(), std::vector<std::string>{});
  const std::string text = "hi\n\n";  // the line, then the end of the text
  EXPECT_EQ(listing(base),
            (std::vector<Listed>{{1, "All", text}, {2, "All", text}, {3, "All", text}}));
  {  // repair leaves the legal order as it is
    const std::string before = testutil::readFile(base + ".sqd");
    SquishArea area;
    area.setLocation(base);
    std::vector<std::string> mends;
    // The index holds every message and the chain links exactly their frames with matching prev
    // links, so repair keeps this order instead of linking anew in index order.
    EXPECT_EQ(area.repairFiles(false, &mends), 0);
    EXPECT_EQ(mends, std::vector<std::string>{});
    EXPECT_EQ(testutil::readFile(base + ".sqd"), before);
  }

  lay(base, false);  // the frame of number 2 never linked
  const std::vector<std::string> found = problems();
  EXPECT_NE(std::find(found.begin(), found.end(),
                      "Squish: message 2 (place 2): the index names the frame at " +
                          std::to_string(at[1]) + ", which the message chain does not reach"),
            found.end())
      << ::testing::PrintToString(found);
}

// What the check tells of the index records, in index order, whether a
// record names the frame the chain walk has at the same step (its headers
// looked at there) or another one (looked at afterwards).
TEST(SquishCheckTest, IndexRecordsAreToldInTheirOrder) {
  testutil::TempDir dir;
  const std::string base = dir.str() + "/base";
  {
    SquishArea area;
    area.setLocation(base);
    ASSERT_EQ(area.createBase(0, 0), 0);
    ASSERT_EQ(area.openBase(), 0);
    for (const char* to : {"One", "Two", "Three"}) {
      area.startMessage();
      area.setToName(to);
      area.writeText("hi\r");
      ASSERT_EQ(area.writeMessage(), 0);
    }
  }
  const std::string sqd = testutil::readFile(base + ".sqd");
  const std::string sqi = testutil::readFile(base + ".sqi");
  auto offsetOf = [&](std::size_t place) { return get32(sqi, place * kIndexRecordSize); };
  auto frame = [&](std::size_t place) { return std::to_string(offsetOf(place)); };
  struct Case {
    const char* name;
    std::function<void(std::string* sqd, std::string* sqi)> damage;
    std::vector<std::string> told;  // the lines of the format's own check
  };
  const Case cases[] = {
      {"a wrong hash",
       [](std::string*, std::string* i) { put32(i, kIndexRecordSize + 8, 12345); },
       {"message 2 (place 2): its index hash does not match its recipient"}},
      {"records 2 and 3 swapped, a wrong hash at place 3",
       [](std::string*, std::string* i) {
         // Copied out first, as the next replace overwrites it. Place 2 then holds number 3 and
         // place 3 number 2, so the number falls at place 3, and that complaint comes ahead of the
         // one about the hash.
         std::string second = i->substr(kIndexRecordSize, kIndexRecordSize);
         i->replace(kIndexRecordSize, kIndexRecordSize,
                    i->substr(2 * kIndexRecordSize, kIndexRecordSize));
         i->replace(2 * kIndexRecordSize, kIndexRecordSize, second);
         put32(i, 2 * kIndexRecordSize + 8, 12345);
       },
       {"message 2 (place 3): its number does not grow along the index",
        "message 2 (place 3): its index hash does not match its recipient"}},
      {"the third frame marked free, number 99 at place 2",
       [&](std::string* d, std::string* i) {
         (*d)[offsetOf(2) + kFrameTypeOffset] = 1;
         // Offset + 4 is the record's number. 99 is not below the base's next number, 4, and it
         // also makes the 3 behind it fail to grow, so one changed number draws two complaints.
         put32(i, kIndexRecordSize + 4, 99);
       },
       {"the message chain holds a frame of type 1 at " + frame(2),
        "message 99 (place 2): its number is not below the next one of the base",
        "message 3 (place 3): its number does not grow along the index",
        "message 3 (place 3): its frame is not a message frame"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string d = sqd, i = sqi;
    c.damage(&d, &i);
    testutil::writeFile(base + ".sqd", d);
    testutil::writeFile(base + ".sqi", i);
    SquishArea area;
    area.setLocation(base);
    ASSERT_EQ(area.openBase(), 0);
    std::vector<std::string> told;
    for (const std::string& line : msgarea::checkArea(area)) {
      if (line.rfind("Squish: ", 0) == 0) told.push_back(line.substr(8));
    }
    EXPECT_EQ(told, c.told);
  }
}

}  // namespace
}  // namespace squish
