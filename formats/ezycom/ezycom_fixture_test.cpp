// The Ezycom base an independent editor wrote (tests/data/ezycom-peer),
// read back field by field and line by line as its expected.json says: once
// through the independent reader of the tests, once through EzycomArea.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "formats/ezycom/ezycom_area.h"
#include "formats/ezycom/ezycom_test_reader.h"
#include "support/net_address.h"
#include "support/strings.h"
#include "tests/testing/json_reader.h"
#include "tests/testing/test_util.h"

namespace ezycom {
namespace {

using testutil::Json;
using testutil::TempDir;

// A file that can't be parsed fails the test under its path, but EXPECT does not stop the run: the
// caller still gets a Json back, and the checks that use it run on.
Json loadJson(const std::string& path) {
  Json j;
  EXPECT_TRUE(testutil::readJson(testutil::readFile(path), &j)) << path;
  return j;
}

// Goes through the same formatter that the area's addresses go through below, so both readers are
// held to the same address strings of the dump.
std::string addressText(const uint16_t a[4]) {
  support::NetAddress n{a[0], a[1], a[2], a[3]};
  return support::formatNetAddress(n);
}

// Every test works on its own fresh copy of the peer's base, so repair and pack may rewrite files
// without touching the data or another test.
class EzycomFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::copyData("ezycom-peer/base", dir_.path());
    want_ = loadJson(testutil::testData("ezycom-peer/expected.json"));
  }
  // The base directory. A location is the board number in four digits followed directly by this
  // path, as in "0005" + dir_.str().
  TempDir dir_;
  Json want_;
};

TEST_F(EzycomFixture, IndependentReaderAgreesWithTheDump) {
  // File sizes come first: a copy cut short shows here by name before it shows as wrong fields
  // further down.
  for (const auto& [name, size] : want_["files"].members) {
    EXPECT_EQ(testutil::readFile(dir_.path() / name).size(),
              static_cast<std::size_t>(size.integer()))
        << name;
  }
  std::vector<raw::FastRecord> fast = raw::readFast(dir_.path());
  // Has to stop the test on a mismatch, since the loop uses one index for both lists.
  ASSERT_EQ(fast.size(), want_["msgfast"].size());
  for (std::size_t i = 0; i < fast.size(); ++i) {
    const Json& w = want_["msgfast"][i];
    EXPECT_EQ(fast[i].crc, w["crc"].hex()) << i;
    EXPECT_EQ(fast[i].board, w["board"].integer()) << i;
    EXPECT_EQ(fast[i].number, w["number"].integer()) << i;
  }
  for (const auto& [board, flag] : want_["msgexprt"].members) {
    EXPECT_EQ(raw::exportFlag(dir_.path(), std::stoi(board)), flag.integer());
  }
  for (const auto& [board, n] : want_["msgcount"].members) {
    EXPECT_EQ(raw::count(dir_.path(), std::stoi(board)), n.integer());
  }
  const std::size_t recordLength = static_cast<std::size_t>(want_["lastcombRecordSize"].integer());
  // The dump nests boards inside users, while lastReadWord takes the board first and the user
  // second. The word is compared as stored, last-read plus one, with nothing subtracted.
  for (const auto& [user, words] : want_["lastcomb"].members) {
    for (const auto& [board, word] : words.members) {
      EXPECT_EQ(raw::lastReadWord(dir_.path(), std::stoi(board), std::stoi(user), recordLength),
                word.integer());
    }
  }
  for (const auto& [boardText, board] : want_["boards"].members) {
    raw::Board b = raw::readBoard(dir_.path(), std::stoi(boardText));
    const Json& headers = board["headers"];
    ASSERT_EQ(b.headers.size(), headers.size());
    for (std::size_t i = 0; i < headers.size(); ++i) {
      const Json& w = headers[i];
      const raw::Header& h = b.headers[i];
      // Message numbers are record positions counted from 1, so header i is named as message i + 1
      // in a failure.
      SCOPED_TRACE(boardText + "#" + std::to_string(i + 1));
      EXPECT_EQ(h.replyTo, w["replyTo"].integer());
      EXPECT_EQ(h.firstReply, w["firstReply"].integer());
      EXPECT_EQ(h.textStart, w["textStart"].integer());
      EXPECT_EQ(h.textLength, w["textLength"].integer());
      EXPECT_EQ(addressText(h.dest), w["dest"].text);
      EXPECT_EQ(addressText(h.orig), w["orig"].text);
      EXPECT_EQ(h.cost, w["cost"].integer());
      EXPECT_EQ(h.msgAttr, w["msgAttr"].integer());
      EXPECT_EQ(h.netAttr, w["netAttr"].integer());
      EXPECT_EQ(h.extAttr, w["extAttr"].integer());
      EXPECT_EQ(h.written, static_cast<uint32_t>(w["writtenRaw"].integer()));
      EXPECT_EQ(h.received, static_cast<uint32_t>(w["receivedRaw"].integer()));
      EXPECT_EQ(h.to, w["to"].text);
      EXPECT_EQ(h.from, w["from"].text);
      EXPECT_EQ(h.subject, w["subject"].text);
      // The checksum is worked out from the name just read and not taken from the index, so it
      // checks nameCrc by itself. The pack test below relies on it.
      EXPECT_EQ(raw::nameCrc(h.to), w["toCrc"].hex());
      EXPECT_EQ(h.text, w["rawText"].text);
      std::vector<std::string> lines;
      for (const Json& l : w["lines"].items) lines.push_back(l.text);
      // The same stored text once more, now cut at its CRs, which gives the line list that the
      // area's reader must also arrive at.
      EXPECT_EQ(testutil::splitAtCr(h.text), lines);
    }
  }
}

// The dump lists only the names of bits that are set. A name not in the list gives false, so each
// flag is checked both when set and when clear.
bool hasBit(const Json& bits, const std::string& name) {
  for (const Json& b : bits.items) {
    if (b.text == name) return true;
  }
  return false;
}

// "1999-03-05T14:07:00" as the area's date and time texts.
std::string dateText(const std::string& iso) {
  // Month from offset 5, day from 8 and the last two digits of the year from 2: the example gives
  // "03-05-99".
  return iso.substr(5, 2) + "-" + iso.substr(8, 2) + "-" + iso.substr(2, 2);
}
// Five characters from offset 11, so the example gives "14:07" and the seconds are dropped.
std::string timeText(const std::string& iso) { return iso.substr(11, 5); }

// Rewinds first, so it gives the whole text wherever reading stood. The limit of 1000 lines turns
// a text that never ends into a failed comparison instead of a hang.
std::vector<std::string> readAllLines(EzycomArea& area) {
  std::vector<std::string> lines;
  area.rewindText();
  while (!area.textEnded() && lines.size() < 1000) {
    std::string line(area.readLine(255));
    // The reader's empty line at the end of the text is not a line of it.
    if (area.textEnded() && line.empty()) break;
    lines.push_back(line);
  }
  return lines;
}

TEST_F(EzycomFixture, AreaReadsEveryFieldAndLineAsDumped) {
  for (const auto& [boardText, board] : want_["boards"].members) {
    SCOPED_TRACE("board " + boardText);
    const int number = std::stoi(boardText);
    char location[8];
    // Four digits with leading zeros: board 5 becomes "0005" and board 105 becomes "0105".
    std::snprintf(location, sizeof location, "%04d", number);
    EzycomArea area;
    area.setLocation(location + dir_.str());
    ASSERT_TRUE(area.baseExists());
    ASSERT_EQ(area.openBase(), 0);
    // Board 105 is the fixture's netmail board. The kind set here decides which pending bit
    // isExportPending is compared with further down.
    const bool netmail = number == 105;
    area.setAreaKind(netmail ? msgarea::kAreaNetmail : msgarea::kAreaEcho);
    const Json& headers = board["headers"];
    EXPECT_EQ(area.getBoardNumber(), number);
    EXPECT_EQ(area.getMsgCount(), static_cast<int32_t>(headers.size()));
    // The highest number equals the count because a deleted message keeps its record and so its
    // number.
    EXPECT_EQ(area.getHighestNumber(), static_cast<int32_t>(headers.size()));
    EXPECT_EQ(area.getMsgCount(), want_["peerRead"][boardText]["count"].integer());

    // The walk is seekFrom, then readHeader and seekNext for each message. Deleted messages are
    // visited too, so the area stays in step with the dump's index.
    area.seekFrom(1);
    for (std::size_t i = 0; i < headers.size(); ++i) {
      const Json& w = headers[i];
      SCOPED_TRACE("message " + std::to_string(i + 1));
      ASSERT_TRUE(area.msgFound());
      area.readHeader();
      EXPECT_EQ(area.getMsgNumber(), w["number"].integer());
      EXPECT_EQ(area.getPosition(), w["number"].integer());
      EXPECT_EQ(area.getFromName(), w["from"].text);
      EXPECT_EQ(area.getToName(), w["to"].text);
      EXPECT_EQ(area.getSubject(), w["subject"].text);
      EXPECT_EQ(area.getDateText(), dateText(w["written"].text));
      EXPECT_EQ(area.getTimeText(), timeText(w["written"].text));
      EXPECT_EQ(area.getReplyTo(), w["replyTo"].integer());
      EXPECT_EQ(area.getFirstReply(), w["firstReply"].integer());
      EXPECT_EQ(area.getCost(), w["cost"].integer());
      support::NetAddress a;
      area.getOrigAddress(a);
      EXPECT_EQ(support::formatNetAddress(a), w["orig"].text);
      area.getDestAddress(a);
      EXPECT_EQ(support::formatNetAddress(a), w["dest"].text);

      const Json& m = w["msgAttrBits"];
      const Json& n = w["netAttrBits"];
      EXPECT_EQ(area.isDeleted(), hasBit(m, "deleted"));
      EXPECT_EQ(area.isPrivate(), hasBit(m, "private"));
      EXPECT_EQ(area.isReceived(), hasBit(m, "received"));
      EXPECT_EQ(area.isLocal(), hasBit(m, "local"));
      // One question with two bits behind it: netmailPending on the netmail board, echomailPending
      // on the others.
      EXPECT_EQ(area.isExportPending(), hasBit(m, netmail ? "netmailPending" : "echomailPending"));
      EXPECT_EQ(area.isCrash(), hasBit(n, "crash"));
      EXPECT_EQ(area.isKillSent(), hasBit(n, "killSent"));
      EXPECT_EQ(area.isSent(), hasBit(n, "sent"));
      EXPECT_EQ(area.isFileAttached(), hasBit(n, "fileAttached"));
      EXPECT_EQ(area.isFileRequest(), hasBit(n, "fileRequest"));
      EXPECT_EQ(area.isReceiptRequest(), hasBit(n, "receiptRequest"));
      EXPECT_EQ(area.isReceipt(), hasBit(n, "isReceipt"));
      // The format has no bit for an audit request, so the answer is false for every message.
      EXPECT_FALSE(area.isAuditRequest());

      std::vector<std::string> lines;
      for (const Json& l : w["lines"].items) lines.push_back(l.text);
      EXPECT_EQ(readAllLines(area), lines);
      area.seekNext();
    }
    // Stepping past the last message finds nothing, yet the message number stays at the last one.
    EXPECT_FALSE(area.msgFound());
    EXPECT_EQ(area.getMsgNumber(), static_cast<int32_t>(headers.size()));

    for (const auto& [user, words] : want_["lastcomb"].members) {
      const Json& word = words[boardText];
      // A user without a word for this board in the dump counts as 0, nothing read. Otherwise the
      // word is one more than the number: a stored 4 must read as 3.
      const int32_t stored = word.isNull() ? 0 : static_cast<int32_t>(word.integer());
      EXPECT_EQ(area.getLastRead(std::stoi(user)), stored == 0 ? 0 : stored - 1) << "user " << user;
    }
    EXPECT_EQ(area.getLastRead(0), want_["peerRead"][boardText]["lastreadUser0"].integer());
    EXPECT_EQ(area.closeBase(), 0);
  }
}

// The peer appends a recipient-index record on every header save (a mark,
// a reply link, a delete), so its index names those messages twice: a
// reader of the index finds them twice. check says so; we never write one
// twice, and repair drops the repeats.
TEST_F(EzycomFixture, CheckReportsThePeersRepeatedIndexRecords) {
  struct Case {
    const char* location;
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {"0005",
       {"Ezycom: the recipient index names message 2 2 times",
        "Ezycom: the recipient index names message 4 2 times"}},
      {"0105", {"Ezycom: the recipient index names message 1 2 times"}},
  };
  // Both cases share one copy of the base, so board 105 is checked after board 5 was repaired. Its
  // repeat must still be reported then, which shows that a repair leaves other boards' index
  // records alone.
  for (const Case& c : cases) {
    EzycomArea area;
    area.setLocation(c.location + dir_.str());
    ASSERT_EQ(area.openBaseForReading(), 0);
    std::vector<std::string> problems;
    area.checkFiles(&problems);
    EXPECT_EQ(problems, c.problems) << c.location;
    area.closeBase();
    std::vector<std::string> mends;
    EXPECT_EQ(area.repairFiles(false, &mends), 0);
    ASSERT_EQ(area.openBaseForReading(), 0);
    // Emptied so that the second check is judged by its own findings.
    problems.clear();
    area.checkFiles(&problems);
    EXPECT_EQ(problems, std::vector<std::string>{}) << c.location << ", after repair";
  }
}

TEST_F(EzycomFixture, SearchFindsUnreceivedMessagesDeletedOnesIncluded) {
  EzycomArea area;
  area.setLocation("0005" + dir_.str());
  ASSERT_EQ(area.openBase(), 0);
  struct Case {
    const char* name1;
    const char* name2;
    std::vector<int32_t> found;
  };
  const Case cases[] = {
      {"all", "", {1, 3}},
      {"Sysop", "", {}},                    // its one message is received
      {"ALICE ABLE", "Bob Baker", {4, 5}},  // 4 is deleted, still found
      {"Bob Baker ", "", {}},               // the blank is part of the name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name1);
    std::vector<int32_t> found;
    // Stops after ten finds, so a search that goes round in circles fails on the list instead of
    // hanging.
    for (area.findFirstTo(c.name1, c.name2); area.searchFound() && found.size() < 10;
         area.findNextTo()) {
      found.push_back(area.getMsgNumber());
      EXPECT_TRUE(support::equalsIgnoreCase(area.getToName(), c.name1) ||
                  support::equalsIgnoreCase(area.getToName(), c.name2));
    }
    // Order and repeats count as well: the index names message 4 twice, as the check test shows,
    // but the search must give it once.
    EXPECT_EQ(found, c.found);
  }
}

// A pack of the peer's board 5 (message 4 deleted), read back by the
// independent reader: the live headers and texts in order with every field
// as the peer wrote it, the later numbers moved up and with them the
// recipient index, the last-read words and the count; board 105 untouched.
TEST_F(EzycomFixture, APackedBoardReadsAsThePeerWroteItLessTheDeleted) {
  // Both boards are read before the pack, because it rewrites the files in place and the old state
  // is gone afterwards.
  const raw::Board before = raw::readBoard(dir_.path(), 5);
  const raw::Board other = raw::readBoard(dir_.path(), 105);
  const std::string otherHeaders = testutil::readFile(dir_.path() / "AREA2" / "MSGH105.BBS");
  const std::size_t recordLength = static_cast<std::size_t>(want_["lastcombRecordSize"].integer());
  std::vector<raw::Header> live;
  // Indexed by old number, with slot 0 for "no link". Deleted messages stay 0: with message 4
  // deleted, 1 to 3 keep their numbers, 4 gives 0 and 5 gives 4.
  std::vector<uint16_t> newNumber(before.headers.size() + 1, 0);
  for (std::size_t i = 0; i < before.headers.size(); ++i) {
    if (before.headers[i].msgAttr & 1) continue;
    live.push_back(before.headers[i]);
    newNumber[i + 1] = static_cast<uint16_t>(live.size());
  }
  // Without a deleted message the pack would have nothing to move and the checks below would prove
  // nothing.
  ASSERT_LT(live.size(), before.headers.size()) << "the fixture has no deleted message";
  EzycomArea area;
  area.setLocation("0005" + dir_.str());
  msgarea::MaintenanceReport report;
  // packBase opens, locks and closes the board itself, so the area needs only its location.
  ASSERT_EQ(area.packBase(false, &report), 0);

  const raw::Board after = raw::readBoard(dir_.path(), 5);
  ASSERT_EQ(after.headers.size(), live.size());
  std::size_t textBytes = 0;
  for (std::size_t i = 0; i < live.size(); ++i) {
    const raw::Header &a = after.headers[i], &w = live[i];
    // textStart is left out because it changes when an earlier text goes. Lengths are covered by
    // the text itself and by the sum below.
    EXPECT_EQ(
        std::tie(a.to, a.from, a.subject, a.text, a.msgAttr, a.netAttr, a.written, a.received),
        std::tie(w.to, w.from, w.subject, w.text, w.msgAttr, w.netAttr, w.written, w.received))
        << "message " << i + 1;
    // A link follows its message to the new number; a link to the deleted message, like no link at
    // all, must be 0.
    EXPECT_EQ(a.replyTo, newNumber[w.replyTo]) << i + 1;
    EXPECT_EQ(a.firstReply, newNumber[w.firstReply]) << i + 1;
    textBytes += static_cast<std::size_t>(a.textLength);
  }
  // The live texts must account for all the bytes, so neither the deleted text nor a gap is left
  // behind.
  EXPECT_EQ(after.textBytes, textBytes);
  // Every record of board 5 names a message that wants one, by its
  // recipient; the other board's records are as they were.
  for (const raw::FastRecord& r : raw::readFast(dir_.path())) {
    if (r.board != 5) continue;
    // Both bounds are checked with ASSERT because number - 1 indexes the headers next.
    ASSERT_GE(r.number, 1);
    ASSERT_LE(r.number, after.headers.size());
    // Matching the recipient at the new number shows that the record moved along with its message.
    EXPECT_EQ(r.crc, raw::nameCrc(after.headers[r.number - 1].to)) << r.number;
  }
  EXPECT_EQ(raw::count(dir_.path(), 5), live.size());
  for (const auto& [user, boards] : want_["lastcomb"].members) {
    for (const auto& [board, word] : boards.members) {
      const auto was = static_cast<uint16_t>(word.integer());
      // Only board 5 changes, and 0 stays 0. A word of 6 names message 5, which is now 4, so 5 is
      // expected; a word of 1, last-read 0, stays 1. The word less one must be a number of the old
      // board, as it indexes newNumber.
      const uint16_t now =
          board == "5" && was > 0 ? static_cast<uint16_t>(newNumber[was - 1] + 1) : was;
      EXPECT_EQ(raw::lastReadWord(dir_.path(), std::stoi(board), std::stoi(user), recordLength),
                now)
          << "user " << user << ", board " << board;
    }
  }
  // Compared byte for byte, since a pack of board 5 has no reason to write to another board's
  // header file.
  EXPECT_EQ(testutil::readFile(dir_.path() / "AREA2" / "MSGH105.BBS"), otherHeaders);
  EXPECT_EQ(raw::readBoard(dir_.path(), 105).textBytes, other.textBytes);
  std::vector<std::string> problems;
  // The pack closed the board, so it is opened again for the check. An empty list also means that
  // the repeated index records went with the pack.
  ASSERT_EQ(area.openBase(), 0);
  area.checkFiles(&problems);
  EXPECT_EQ(problems, std::vector<std::string>{});
  area.closeBase();
}

}  // namespace
}  // namespace ezycom
