// news-area repair and the diagnosing check of a Hudson base: each derived
// file removed or damaged, rebuilt from msghdr.bbs, and every message of
// every board read back as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "formats/hudson/hudson_area.h"
#include "formats/hudson/hudson_test_reader.h"
#include "msgarea/area_check.h"
#include "tests/testing/test_util.h"

namespace hudson {
namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

// Messages are written board by board into one shared base, so board 1 gets numbers 1 to 3 in
// records 0 to 2 and board 7 gets 4 to 6 in records 3 to 5. The byte offsets in the tests below
// rely on this layout.
constexpr int kBoards[] = {1, 7};

// A base of two boards: messages to several names, one deleted, one
// received, all on the netmail export list.
void makeBase(const fs::path& dir) {
  // An ASSERT here returns from makeBase alone, not from its caller; SetUp notices a half-built
  // base by counting the messages.
  for (int board : kBoards) {
    HudsonArea area;
    area.setLocation(testing::boardLocation(board, dir));
    ASSERT_EQ(area.openBase(), 0);
    area.setAreaKind(msgarea::kAreaNetmail);
    for (const char* to : {"Sysop", "All", "Ann Other"}) {
      area.startMessage();
      area.setToName(to);
      area.setFromName("Board " + std::to_string(board));
      area.setSubject(std::string("To ") + to);
      area.writeLine("Line one to " + std::string(to));
      area.writeText(std::string(300, 'x') + "\r");
      // This puts entries into netmail.bbs, which gives the export-list case something sound to
      // keep beside the entries it drops.
      area.setExportPending(true);
      ASSERT_EQ(area.writeMessage(), 0);
    }
    // The seek lands on the first message of this board, number 1 or 4, which becomes the received
    // one; the step after it deletes number 2 or 5. Four of the six headers stay live.
    area.seekFrom(1);
    area.readHeader();
    area.setReceived(true);
    area.rewriteHeader();
    area.seekNext();
    area.deleteMessage();
    ASSERT_EQ(area.closeBase(), 0);
  }
}

// Every live message of every board as a reader sees it.
std::vector<std::string> messages(const fs::path& dir) {
  // Lines come out in board order, then in message order, and carry number, names, subject,
  // received mark and text, so comparing two results shows a message lost, moved or altered.
  // EXPECT is used because ASSERT cannot return from a function with a result.
  std::vector<std::string> out;
  for (int board : kBoards) {
    HudsonArea area;
    area.setLocation(testing::boardLocation(board, dir));
    EXPECT_EQ(area.openBase(), 0);
    for (area.seekFrom(1); area.msgFound(); area.seekNext()) {
      area.readHeader();
      std::string m = std::to_string(board) + "/" + std::to_string(area.getMsgNumber()) + " " +
                      area.getFromName() + " > " + area.getToName() + ": " + area.getSubject() +
                      (area.isReceived() ? " (received)" : "") + "\n";
      area.rewindText();
      while (!area.textEnded()) m += std::string(area.readLine(79)) + "\n";
      out.push_back(m);
    }
  }
  return out;
}

// A base that fails to open yields one entry instead of an empty list, so callers can treat an
// empty result as "opens and checks out".
std::vector<std::string> problemsOf(const fs::path& dir) {
  HudsonArea area;
  area.setLocation(testing::boardLocation(1, dir));
  if (area.openBase() != 0) return {"does not open"};
  return msgarea::checkArea(area);
}

// The area is not opened first, since a damaged base may refuse to open. Board 7 is only a way to
// name the location: the repair works on the files shared by both boards.
int16_t repair(const fs::path& dir, bool dryRun, std::vector<std::string>* mends) {
  HudsonArea area;
  area.setLocation(testing::boardLocation(7, dir));
  return area.repairFiles(dryRun, mends);
}

// Stores the low byte first, so 0x0005 becomes 05 00. It overwrites two bytes that must already
// exist and never grows the string.
void put16(std::string* bytes, std::size_t at, uint16_t v) {
  (*bytes)[at] = static_cast<char>(v & 0xFF);
  (*bytes)[at + 1] = static_cast<char>(v >> 8);
}

// Changes the bytes of one file of the base in place (a copy, never the
// fixture).
void edit(const fs::path& dir, const std::string& name,
          const std::function<void(std::string*)>& change) {
  // The file is read and rewritten whole, so the change may also lengthen or shorten it.
  std::string bytes = testutil::readFile(dir / name);
  change(&bytes);
  testutil::writeFile(dir / name, bytes);
}

class HudsonRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The seed is proven sound before a test damages a copy; a failed ASSERT here keeps the test
    // body from running.
    makeBase(seed_);
    before_ = messages(seed_);
    ASSERT_EQ(before_.size(), 4u);
    ASSERT_EQ(problemsOf(seed_), std::vector<std::string>{});
  }
  // Each name may be used once per test, as the copy goes into a new directory beside the seed.
  fs::path copyOfSeed(const std::string& name) {
    const fs::path dir = dir_.path() / name;
    fs::copy(seed_, dir, fs::copy_options::recursive);
    return dir;
  }

  TempDir dir_;
  // Initialised from dir_, so it has to be declared after it.
  fs::path seed_ = dir_.path() / "seed";
  std::vector<std::string> before_;
};

TEST_F(HudsonRepairTest, DerivedFilesRebuiltFromTheHeaders) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> damage;
  };
  const Case cases[] = {
      {"msgidx.bbs removed", [](const fs::path& d) { fs::remove(d / "msgidx.bbs"); }},
      {"msgtoidx.bbs removed", [](const fs::path& d) { fs::remove(d / "msgtoidx.bbs"); }},
      {"msginfo.bbs removed", [](const fs::path& d) { fs::remove(d / "msginfo.bbs"); }},
      {"counters zeroed",
       [](const fs::path& d) { testutil::writeFile(d / "msginfo.bbs", std::string(406, '\0')); }},
      {"msginfo.bbs of 407 bytes",
       [](const fs::path& d) { edit(d, "msginfo.bbs", [](std::string* b) { *b += 'x'; }); }},
      {"number records set to extremes",
       [](const fs::path& d) {
         edit(d, "msgidx.bbs", [](std::string* b) {
           // Number records are 3 bytes, a 16-bit number and then the board byte: offset 0 is the
           // number of record 0, offset 3 that of record 1, and 3 * 4 + 2 the board of record 4.
           put16(b, 0, 0xFFFF);      // a live message looks deleted
           put16(b, 3 * 1, 0x0005);  // a deleted one looks live
           (*b)[3 * 4 + 2] = 12;     // a message moved to another board
         });
       }},
      {"a name record changed",
       [](const fs::path& d) {
         // Name records are 36 bytes with a length byte in front, so offset 73 is the first letter
         // in record 2. "Ann Other" turns into "Bob Other" with its length still right, and only
         // comparison with the header exposes it.
         edit(d, "msgtoidx.bbs", [](std::string* b) { b->replace(36 * 2 + 1, 3, "Bob"); });
       }},
      {"one number record too few, the others whole",
       [](const fs::path& d) {
         edit(d, "msgidx.bbs", [](std::string* b) { b->resize(b->size() - 6); });
       }},
      {"an export entry past the headers, a torn one after it",
       [](const fs::path& d) {
         // The first two bytes read as record 64, beyond the six headers, and the third is half an
         // entry. The explicit length is needed because the literal contains a zero byte.
         edit(d, "netmail.bbs", [](std::string* b) { *b += std::string("\x40\x00\x01", 3); });
       }},
      {"torn records at the ends of msghdr.bbs and msgtxt.bbs",
       [](const fs::path& d) {
         // 93 bytes are less than one 187-byte header, so the remainder is cut and the six whole
         // records stay.
         edit(d, "msghdr.bbs", [](std::string* b) { *b += std::string(93, '\x07'); });
         edit(d, "msgtxt.bbs", [](std::string* b) { *b += std::string(100, 'y'); });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The loop variable is a reference into the array, so the subtraction gives the case's index,
    // which keeps the directory names distinct.
    const fs::path dir = copyOfSeed(std::to_string(&c - cases));
    c.damage(dir);
    // Shows that the damage is visible beforehand; otherwise the clean result after the repair
    // would prove nothing.
    EXPECT_NE(problemsOf(dir), std::vector<std::string>{});

    std::vector<std::string> mends;
    EXPECT_EQ(repair(dir, false, &mends), 0);
    EXPECT_FALSE(mends.empty());
    EXPECT_EQ(problemsOf(dir), std::vector<std::string>{});
    EXPECT_EQ(testing::consistencyErrors(testing::readRawBase(dir)), std::vector<std::string>{});
    EXPECT_EQ(messages(dir), before_);
    // Nothing left to mend: a second repair says nothing.
    mends.clear();
    // Repair writes and reports only differences, so a rebuilt file that did not match its own
    // derivation would show up here.
    EXPECT_EQ(repair(dir, false, &mends), 0);
    EXPECT_EQ(mends, std::vector<std::string>{});
  }
}

TEST_F(HudsonRepairTest, DryRunSaysWhatRepairDoesAndChangesNothing) {
  const fs::path dir = copyOfSeed("dry");
  fs::remove(dir / "msgtoidx.bbs");
  // Offset 4 holds the total, which the repair counts back from 99 to 4.
  edit(dir, "msginfo.bbs", [](std::string* b) { put16(b, 4, 99); });
  edit(dir, "msgtxt.bbs", [](std::string* b) { *b += "torn"; });
  const testing::RawBase damaged = testing::readRawBase(dir);

  std::vector<std::string> said;
  EXPECT_EQ(repair(dir, true, &said), 0);
  EXPECT_EQ(testing::readRawBase(dir).files, damaged.files);
  // One line each for the torn text block, the missing name index and the counters.
  EXPECT_EQ(said.size(), 3u);

  std::vector<std::string> done;
  EXPECT_EQ(repair(dir, false, &done), 0);
  // Equal lists also pin the order of the lines, since both runs derive the same results from the
  // same headers.
  EXPECT_EQ(done, said);
  EXPECT_EQ(problemsOf(dir), std::vector<std::string>{});
}

TEST_F(HudsonRepairTest, AHeaderThatDoesNotDecodeIsReportedAndLeft) {
  const fs::path dir = copyOfSeed("undecodable");
  // Byte 26 of a 187-byte header is its board, so this spoils record 3, the first message of board
  // 7.
  edit(dir, "msghdr.bbs", [](std::string* b) { (*b)[187 * 3 + 26] = static_cast<char>(250); });
  edit(dir, "msginfo.bbs", [](std::string* b) { put16(b, 4, 0); });
  const std::string headers = testutil::readFile(dir / "msghdr.bbs");

  std::vector<std::string> mends;
  EXPECT_EQ(repair(dir, false, &mends), 0);
  // The second line covers the counters: the total goes from 0 to 3, because the unreadable header
  // is not counted. The index records of record 3 are copied over as they were, so they add no
  // line.
  ASSERT_EQ(mends.size(), 2u);
  EXPECT_EQ(mends[0],
            "Hudson: record 3: its header does not decode (its board 250 lies outside "
            "1..200); left as it is");
  EXPECT_EQ(testutil::readFile(dir / "msghdr.bbs"), headers);
  // The rest is mended around it; the check still names the header.
  const std::vector<std::string> left = problemsOf(dir);
  // Searches the list rather than comparing it whole, as the check may name other problems besides
  // this header.
  EXPECT_TRUE(std::any_of(left.begin(), left.end(), [](const std::string& p) {
    return p.find("record 3 (message 4): its board 250") != std::string::npos;
  })) << ::testing::PrintToString(left);
}

TEST_F(HudsonRepairTest, ABaseThatDoesNotOpenIsDiagnosed) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> damage;
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {"two number records too few",
       [](const fs::path& d) {
         // Six records of 3 bytes make 18 bytes; 12 remain, hence the 4 records in the expected
         // line.
         edit(d, "msgidx.bbs", [](std::string* b) { b->resize(b->size() - 6); });
       },
       {"Hudson: msgidx.bbs holds 4 records, msghdr.bbs 6 headers"}},
      {"msginfo.bbs of 405 bytes",
       [](const fs::path& d) { edit(d, "msginfo.bbs", [](std::string* b) { b->pop_back(); }); },
       {"Hudson: msginfo.bbs is 405 bytes long, not 406"}},
      {"msghdr.bbs missing",
       [](const fs::path& d) { fs::remove(d / "msghdr.bbs"); },
       {"Hudson: msghdr.bbs is missing"}},
  };
  // Each damage must make openBase fail, since the diagnosis is meant for that state. With
  // msghdr.bbs gone there is no header count to compare the indexes with, so a single line is
  // expected.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = copyOfSeed(std::string("diag") + std::to_string(&c - cases));
    c.damage(dir);
    HudsonArea area;
    area.setLocation(testing::boardLocation(1, dir));
    ASSERT_NE(area.openBase(), 0);
    EXPECT_EQ(msgarea::diagnoseArea(area), c.problems);
  }
}

TEST_F(HudsonRepairTest, WithoutItsHeadersNothingIsDerived) {
  const fs::path dir = copyOfSeed("noheaders");
  fs::remove(dir / "msghdr.bbs");
  const testing::RawBase damaged = testing::readRawBase(dir);
  std::vector<std::string> mends;
  // The check for the header file comes before the lock and before the first write, so the repair
  // ends with the other files untouched.
  EXPECT_EQ(repair(dir, false, &mends), kStatusBrokenBase);
  EXPECT_EQ(mends,
            std::vector<std::string>{
                "Hudson: msghdr.bbs is missing: the messages cannot be derived; left as it is"});
  EXPECT_EQ(testing::readRawBase(dir).files, damaged.files);
}

}  // namespace
}  // namespace hudson
