// A Hudson base written by an independent editor's message library, read
// back field by field and line by line as the expected.json beside it says
// (tests/data/hudson-peer/README.md tells how it was made).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "formats/hudson/hudson_area.h"
#include "formats/hudson/hudson_test_reader.h"
#include "support/net_address.h"
#include "tests/testing/json_reader.h"
#include "tests/testing/test_util.h"

namespace hudson {
namespace {

using testutil::Json;
using testutil::TempDir;

// A function that returns a value cannot use ASSERT, so a failed read is recorded here and the
// test goes on with whatever j holds.
Json expected() {
  Json j;
  EXPECT_TRUE(
      testutil::readJson(testutil::readFile(testutil::testData("hudson-peer/expected.json")), &j));
  return j;
}

// The JSON strings hold one code point per byte (U+0000 to U+00FF).
std::string bytesOf(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    // A lead byte at the very end has no follower to join with and is copied as it is.
    if (c >= 0xC0 && i + 1 < utf8.size()) {
      // Joins the low 5 bits of the lead byte with the low 6 of the next: C3 A9 gives (3 << 6) |
      // 0x29 = 0xE9. The ++i steps over the second byte.
      out.push_back(
          static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F)));
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// The dump keeps the point apart from the address text, so it is set after parsing and replaces
// whatever point the parser left.
support::NetAddress addressOf(const std::string& text, unsigned point) {
  support::NetAddress a;
  support::parseNetAddress(text, support::NetAddress(), &a);
  a.point = static_cast<uint16_t>(point);
  return a;
}

// The limit of 1000 lines ends the loop even if the area never reports the end of its text, so
// such a fault shows as a wrong list and not as a hang.
std::vector<std::string> allLines(HudsonArea& area) {
  std::vector<std::string> lines;
  area.rewindText();
  while (!area.textEnded() && lines.size() < 1000) lines.emplace_back(area.readLine(255));
  return lines;
}

// Each test gets its own fixture object and with it a fresh copy of the peer's base, so a test may
// write to the files without disturbing the others.
class HudsonFixture : public ::testing::Test {
 protected:
  void SetUp() override { testutil::copyData("hudson-peer/base", dir_.path()); }
  std::string location(int board) const { return testing::boardLocation(board, dir_.path()); }
  TempDir dir_;
  Json want_ = expected();
};

// The independent reader agrees with the dump: it is fit to judge our files.
TEST_F(HudsonFixture, IndependentReaderAgreesWithTheDump) {
  testing::RawBase raw = testing::readRawBase(dir_.path());
  for (const auto& [name, size] : want_["files"].members) {
    EXPECT_EQ(static_cast<int64_t>(raw.file(name).size()), size.integer()) << name;
  }
  EXPECT_EQ(raw.lowest, want_["msginfo"]["lowest"].integer());
  EXPECT_EQ(raw.highest, want_["msginfo"]["highest"].integer());
  EXPECT_EQ(raw.total, want_["msginfo"]["total"].integer());
  for (int b = 1; b <= 200; ++b) {
    // A board missing from the dump has no messages, so null stands for a count of 0.
    const Json& c = want_["msginfo"]["boardCounts"][std::to_string(b)];
    EXPECT_EQ(raw.boardCounts[b], c.isNull() ? 0 : c.integer()) << "board " << b;
  }
  // Fatal on a mismatch, since the loop below indexes both sides by record. Record r of the number
  // index and of the name index belong to the same message.
  ASSERT_EQ(raw.idx.size(), want_["msgidx"].size());
  for (std::size_t r = 0; r < raw.idx.size(); ++r) {
    EXPECT_EQ(raw.idx[r].first, want_["msgidx"][r]["number"].integer());
    EXPECT_EQ(raw.idx[r].second, want_["msgidx"][r]["board"].integer());
    EXPECT_EQ(raw.toIdx[r], want_["msgtoidx"][r].text);
  }
  ASSERT_EQ(raw.headers.size(), want_["headers"].size());
  for (std::size_t r = 0; r < raw.headers.size(); ++r) {
    // The text is compared as raw bytes, control lines and NUL included; the next test looks at
    // the header fields through HudsonArea.
    EXPECT_EQ(raw.headers[r].rawText, bytesOf(want_["headers"][r]["rawText"].text)) << r;
  }
  // Pointers keep the lists from being copied into the pairs. Their entries are record positions
  // counted from 0, not message numbers.
  for (auto [list, key] : {std::pair{&raw.echomail, "echomailBbs"}, {&raw.netmail, "netmailBbs"}}) {
    ASSERT_EQ(list->size(), want_[key].size());
    for (std::size_t i = 0; i < list->size(); ++i) EXPECT_EQ((*list)[i], want_[key][i].integer());
  }
}

TEST_F(HudsonFixture, EveryBoardReadsAsThePeerWroteIt) {
  for (const auto& [boardText, board] : want_["peerRead"].members) {
    SCOPED_TRACE("board " + boardText);
    HudsonArea area;
    area.setLocation(location(std::stoi(boardText)));
    ASSERT_TRUE(area.baseExists());
    ASSERT_EQ(area.openBase(), 0);
    EXPECT_EQ(area.getMsgCount(), board["count"].integer());
    // The board's own highest number, not the whole base's.
    int64_t highest = 0;
    for (const Json& m : board["messages"].items)
      highest = std::max(highest, m["number"].integer());
    EXPECT_EQ(area.getHighestNumber(), highest);

    area.seekFrom(1);
    for (const Json& m : board["messages"].items) {
      SCOPED_TRACE("message " + std::to_string(m["number"].integer()));
      ASSERT_TRUE(area.msgFound());
      area.readHeader();
      const Json& h = want_["headers"][static_cast<std::size_t>(area.getPosition())];
      EXPECT_EQ(area.getMsgNumber(), h["number"].integer());
      EXPECT_EQ(area.getMsgNumber(), m["number"].integer());
      EXPECT_EQ(area.getBoardNumber(), h["board"].integer());
      EXPECT_EQ(area.getFromName(), h["from"].text);
      EXPECT_EQ(area.getToName(), h["to"].text);
      EXPECT_EQ(area.getSubject(), h["subject"].text);
      EXPECT_EQ(area.getDateText(), h["date"].text);
      EXPECT_EQ(area.getTimeText(), h["time"].text);
      EXPECT_EQ(area.getReplyTo(), h["replyTo"].integer());
      EXPECT_EQ(area.getFirstReply(), h["firstReply"].integer());
      EXPECT_EQ(area.getCost(), h["cost"].integer());
      support::NetAddress a;
      area.getOrigAddress(a);
      EXPECT_EQ(a,
                addressOf(h["orig"].text, static_cast<unsigned>(h["origPointFromFMPT"].integer())));
      area.getDestAddress(a);
      EXPECT_EQ(a,
                addressOf(h["dest"].text, static_cast<unsigned>(h["destPointFromTOPT"].integer())));

      const unsigned msgAttr = static_cast<unsigned>(h["msgAttr"].integer());
      const unsigned netAttr = static_cast<unsigned>(h["netAttr"].integer());
      EXPECT_EQ(area.isDeleted(), (msgAttr & 0x01) != 0);
      EXPECT_EQ(area.isExportPending(), (msgAttr & 0x22) != 0);
      EXPECT_EQ(area.isPrivate(), (msgAttr & 0x08) != 0);
      EXPECT_EQ(area.isReceived(), (msgAttr & 0x10) != 0);
      EXPECT_EQ(area.isLocal(), (msgAttr & 0x40) != 0);
      EXPECT_EQ(area.isKillSent(), (netAttr & 0x01) != 0);
      EXPECT_EQ(area.isSent(), (netAttr & 0x02) != 0);
      EXPECT_EQ(area.isFileAttached(), (netAttr & 0x04) != 0);
      EXPECT_EQ(area.isCrash(), (netAttr & 0x08) != 0);
      EXPECT_EQ(area.isReceiptRequest(), (netAttr & 0x10) != 0);
      EXPECT_EQ(area.isAuditRequest(), (netAttr & 0x20) != 0);
      EXPECT_EQ(area.isReceipt(), (netAttr & 0x40) != 0);
      EXPECT_EQ(area.isFileRequest(), (netAttr & 0x80) != 0);

      // The stored NUL ends the text: the dump's last "line" (the NUL) is
      // not one, and the reader's last call finds the end.
      std::vector<std::string> want;
      for (const Json& l : h["lines"].items) want.push_back(bytesOf(l.text));
      ASSERT_EQ(want.back(), std::string(1, '\0'));
      want.back().clear();
      EXPECT_EQ(allLines(area), want);
      area.seekNext();
    }
    EXPECT_FALSE(area.msgFound());
    EXPECT_EQ(area.closeBase(), 0);
  }
}

TEST_F(HudsonFixture, SearchesAndLastReadRecords) {
  HudsonArea area;
  area.setLocation(location(12));
  ASSERT_EQ(area.openBase(), 0);
  // "Sysop" got message 2, which is received; "Bob Baker" message 7.
  area.findFirstTo("sysop", "bob baker");
  ASSERT_TRUE(area.searchFound());
  EXPECT_EQ(area.getMsgNumber(), 7);
  area.findNextTo();
  EXPECT_FALSE(area.searchFound());
  // "Alice Able" got message 6, which is deleted.
  area.findFirstTo("Alice Able", "");
  EXPECT_FALSE(area.searchFound());
  // "Dave Dunn" has a message, but on board 7.
  area.findFirstTo("Dave Dunn", "Dave Dunn");
  EXPECT_FALSE(area.searchFound());

  for (const auto& [user, boards] : want_["lastread"].members) {
    for (int board : {7, 12}) {
      // No openBase here: last-read numbers need only a valid location, as they are read straight
      // from lastread.bbs.
      HudsonArea b;
      b.setLocation(location(board));
      const Json& v = boards[std::to_string(board)];
      EXPECT_EQ(b.getLastRead(std::stoi(user)), v.isNull() ? 0 : v.integer())
          << user << "/" << board;
    }
  }
  // User 3's record would start at byte 1200; a record that cannot be read whole counts as nothing
  // read.
  EXPECT_EQ(area.getLastRead(3), 0);  // past the end of the file
}

// A message of ours in the peer's base: the peer's records stay as they
// were, and ours fit in beside them.
TEST_F(HudsonFixture, OurMessageJoinsThePeerBase) {
  // Taken before anything is written, as the peer's part of the files is compared with it byte for
  // byte afterwards.
  testing::RawBase before = testing::readRawBase(dir_.path());
  HudsonArea area;
  area.setLocation(location(7));
  ASSERT_EQ(area.openBase(), 0);
  // The netmail kind shows in the outcome below: the pending message gets attributes 0x06 and an
  // entry in netmail.bbs.
  area.setAreaKind(msgarea::kAreaNetmail);
  area.startMessage();
  area.setFromName("News Robot");
  area.setToName("Carol Cole");
  area.setSubject("Answer");
  area.setDestAddress({2, 5030, 2, 0});
  // Point 4 has no place in the header and must turn up as the FMPT line. The destination's point
  // is 0, so no TOPT line is expected.
  area.setOrigAddress({2, 5020, 1, 4});
  area.writeLine("Hello.");
  area.setExportPending(true);
  ASSERT_EQ(area.writeMessage(), 0);
  EXPECT_EQ(area.getMsgNumber(), 8);
  EXPECT_EQ(area.closeBase(), 0);

  testing::RawBase after = testing::readRawBase(dir_.path());
  ASSERT_EQ(after.headers.size(), 8u);
  // New records may only be appended, so the old contents must be an unchanged prefix of the new
  // file.
  EXPECT_EQ(after.file("msghdr.bbs").substr(0, before.file("msghdr.bbs").size()),
            before.file("msghdr.bbs"));
  EXPECT_EQ(after.file("msgtxt.bbs").substr(0, before.file("msgtxt.bbs").size()),
            before.file("msgtxt.bbs"));
  EXPECT_EQ(after.highest, 8u);
  // One less than the 8 headers: the deleted message 6 keeps its record but is not counted.
  EXPECT_EQ(after.total, 7u);
  EXPECT_EQ(after.boardCounts[7], 3u);
  EXPECT_EQ(after.lowest, 0u);  // the peer's, kept
  // Record positions again: 2 is the peer's entry, 7 is our new record, whose message number is 8.
  EXPECT_EQ(after.netmail, (std::vector<unsigned>{2, 7}));
  const testing::RawHeader& h = after.headers[7];
  // The peer's text fills blocks 0 to 10, so ours begins at 11.
  EXPECT_EQ(h.startBlock, 11u);
  // The literal is split after \x01 because a hex escape takes every hex digit that follows, and
  // the F of FMPT is one.
  EXPECT_EQ(h.rawText,
            "\x01"
            "FMPT 4\rHello.\r");
  EXPECT_EQ(h.msgAttr, 0x06u);  // netmail, not yet moved
  EXPECT_EQ(after.idx[7], (std::pair<unsigned, unsigned>{8, 7}));
  EXPECT_EQ(after.toIdx[7], "Carol Cole");
}

// news-area check: the peer's base is sound on every board, and each kind
// of damage planted in it (after the open, so that files out of step are
// looked at too) gives its own line and no other.
TEST_F(HudsonFixture, TheCheckFindsWhatDoesNotAgree) {
  for (int board : {7, 12, 1}) {
    HudsonArea area;
    area.setLocation(location(board));
    ASSERT_EQ(area.openBase(), 0);
    std::vector<std::string> problems;
    area.checkFiles(&problems);
    EXPECT_EQ(problems, std::vector<std::string>{}) << "board " << board;
  }
  using Files = std::map<std::string, std::string>;  // name -> bytes
  struct Damage {
    const char* what;
    void (*plant)(Files&);
    std::vector<std::string> lines;
  };
  const Damage damages[] = {
      {"total",
       [](Files& f) { f["msginfo.bbs"][4] = 9; },
       {"Hudson: msginfo.bbs counts 9 messages, the headers 6"}},
      {"board count",
       [](Files& f) { f["msginfo.bbs"][6 + 2 * 11] = 3; },
       {"Hudson: msginfo.bbs counts 3 messages on board 12, the headers 4"}},
      {"highest",
       [](Files& f) { f["msginfo.bbs"][2] = 5; },
       {"Hudson: record 6 (message 7): its number is above the highest one of msginfo.bbs (5)"}},
      {"lowest",
       [](Files& f) { f["msginfo.bbs"][0] = 3; },
       {"Hudson: the lowest number of msginfo.bbs (3) lies above message 1"}},
      {"text past the end",
       [](Files& f) { f["msghdr.bbs"][3 * 187 + 8] = 10; },
       {"Hudson: record 3 (message 4): its text (blocks 10 to 14) runs past the end of "
        "msgtxt.bbs (11 blocks)"}},
      {"number twice",
       [](Files& f) { f["msghdr.bbs"][6 * 187] = 4; },
       {"Hudson: record 6 (message 4): its number is given twice",
        "Hudson: record 6 (message 4): msgidx.bbs gives it number 7"}},
      {"index board",
       [](Files& f) { f["msgidx.bbs"][2 * 3 + 2] = 12; },
       {"Hudson: record 2 (message 3): msgidx.bbs puts it on board 12, its header on board 7"}},
      {"deleted in the header only",
       [](Files& f) { f["msgidx.bbs"].replace(5 * 3, 2, "\x06\0", 2); },
       {"Hudson: record 5 (message 6): deleted in its header, not in msgidx.bbs"}},
      {"name index",
       [](Files& f) { f["msgtoidx.bbs"].replace(0, 4, "\003Bob"); },
       {"Hudson: record 0 (message 1): msgtoidx.bbs names 'Bob', its header 'All'"}},
      // The strictest readers refuse this; news-area post and copy left it.
      {"received, the recipient left in the name index",
       [](Files& f) { f["msghdr.bbs"][24] = 0x70; },
       {"Hudson: record 0 (message 1): msgtoidx.bbs names 'All', its header '* Received *'"}},
      {"index out of step",
       [](Files& f) { f["msgidx.bbs"] += std::string("\x08\0\x07", 3); },
       {"Hudson: msgidx.bbs holds 8 records, msghdr.bbs 7"}},
      {"torn text block",
       [](Files& f) { f["msgtxt.bbs"] += "torn"; },
       {"Hudson: msgtxt.bbs ends in a torn record (4 bytes)"}},
      {"export entry",
       [](Files& f) { f["echomail.bbs"] += std::string("\x09\0", 2); },
       {"Hudson: echomail.bbs names record 9, past the 7 of msghdr.bbs"}},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    TempDir work;
    testutil::copyData("hudson-peer/base", work.path());
    HudsonArea area;
    area.setLocation(testing::boardLocation(12, work.path()));
    ASSERT_EQ(area.openBase(), 0);
    Files files;
    for (const char* name : {"msginfo.bbs", "msgidx.bbs", "msgtoidx.bbs", "msghdr.bbs",
                             "msgtxt.bbs", "echomail.bbs"}) {
      files[name] = testutil::readFile(work / name);
    }
    d.plant(files);
    for (const auto& [name, bytes] : files) testutil::writeFile(work / name, bytes);
    std::vector<std::string> problems;
    area.checkFiles(&problems);
    EXPECT_EQ(problems, d.lines);
  }
}

// A pack of the peer's base, read back by the independent reader: the live
// headers with every field and text as the peer wrote them and their
// numbers kept, the indexes and export lists following their headers'
// new records, the counters as they were, and the base consistent.
TEST(HudsonFixturePack, APackedBaseReadsAsThePeerWroteItLessTheDeleted) {
  TempDir dir;
  testutil::copyData("hudson-peer/base", dir.path());
  const testing::RawBase before = testing::readRawBase(dir.path());
  std::vector<std::size_t> live;  // records of the live headers
  for (std::size_t r = 0; r < before.headers.size(); ++r) {
    if ((before.headers[r].msgAttr & kMsgDeleted) == 0) live.push_back(r);
  }
  ASSERT_LT(live.size(), before.headers.size()) << "the fixture has no deleted message";
  HudsonArea area;
  area.setLocation(testing::boardLocation(1, dir.path()));
  msgarea::MaintenanceReport report;
  ASSERT_EQ(area.packBase(false, &report), 0);

  const testing::RawBase after = testing::readRawBase(dir.path());
  // The peer ends its texts with a NUL, which the reader's rules name for
  // every message alike: the base may break no rule the peer's did not.
  EXPECT_LE(testing::consistencyErrors(after).size(), testing::consistencyErrors(before).size());
  std::vector<std::string> problems;
  ASSERT_EQ(area.openBase(), 0);
  area.checkFiles(&problems);
  area.closeBase();
  EXPECT_EQ(problems, std::vector<std::string>{});
  ASSERT_EQ(after.headers.size(), live.size());
  auto numberAt = [](const testing::RawBase& b, unsigned record) {
    return record < b.headers.size() ? b.headers[record].number : 0u;
  };
  for (std::size_t k = 0; k < live.size(); ++k) {
    const testing::RawHeader &a = after.headers[k], &w = before.headers[live[k]];
    EXPECT_EQ(std::tie(a.number, a.replyTo, a.firstReply, a.board, a.msgAttr, a.netAttr, a.to,
                       a.from, a.subject, a.date, a.time, a.rawText),
              std::tie(w.number, w.replyTo, w.firstReply, w.board, w.msgAttr, w.netAttr, w.to,
                       w.from, w.subject, w.date, w.time, w.rawText))
        << "message " << w.number;
    EXPECT_EQ(after.idx[k], before.idx[live[k]]);
    EXPECT_EQ(after.toIdx[k], before.toIdx[live[k]]);
  }
  // The export lists name the same live messages as before.
  const std::pair<const std::vector<unsigned>*, const std::vector<unsigned>*> lists[] = {
      {&before.echomail, &after.echomail}, {&before.netmail, &after.netmail}};
  for (const auto& [was, now] : lists) {
    std::vector<unsigned> wasNumbers, nowNumbers;
    for (unsigned r : *was) {
      if (r < before.headers.size() && (before.headers[r].msgAttr & kMsgDeleted) == 0) {
        wasNumbers.push_back(numberAt(before, r));
      }
    }
    for (unsigned r : *now) nowNumbers.push_back(numberAt(after, r));
    EXPECT_EQ(nowNumbers, wasNumbers);
  }
  EXPECT_EQ(std::tie(after.lowest, after.highest, after.total),
            std::tie(before.lowest, before.highest, before.total));
  EXPECT_EQ(after.file("lastread.bbs"), before.file("lastread.bbs"));
}

}  // namespace
}  // namespace hudson
