// HudsonArea on bases of its own making, judged by the independent reader.
#include "formats/hudson/hudson_area.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formats/hudson/hudson_test_reader.h"
#include "msgarea/area_check.h"
#include "tests/testing/forwarding_env.h"
#include "tests/testing/test_util.h"

namespace hudson {
namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

// A fixture whose tests drive HudsonArea against a directory of their own and then judge the files
// on disk. A test opens areas on dir_, stores or changes messages through them, and reads the
// result back with raw(), which parses the files without going through HudsonArea. Several areas
// may be open on the same directory at once, standing for different boards or for two programs on
// one base, so what one writes must reach the others through the files alone.
class HudsonAreaTest : public ::testing::Test {
 protected:
  std::unique_ptr<HudsonArea> open(int board, uint8_t kind = msgarea::kAreaEcho) {
    auto area = std::make_unique<HudsonArea>();
    area->setLocation(testing::boardLocation(board, dir_.path()));
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
    // stand in a function that returns the area. After a failed open the caller still gets the
    // area, and its later checks fail too.
    EXPECT_EQ(area->openBase(), 0);
    // The kind matters when a message is written: writeMessage takes the netmail bit from it.
    area->setAreaKind(kind);
    return area;
  }
  // Stores one message; its number, or -status when it was refused.
  static int32_t store(HudsonArea& area, const std::string& to, const std::string& text = "Hi.\r") {
    // This must come first, since startMessage resets the whole header to its blank texts and
    // drops any text begun before. A name or subject set ahead of it would be lost.
    area.startMessage();
    area.setFromName("Writer");
    area.setToName(to);
    area.setSubject("Subject");
    area.writeText(text);
    int16_t status = area.writeMessage();
    // Statuses are positive, so a refusal comes back below zero and cannot be mistaken for a
    // message number. Callers test for it with a plain "greater than 0" or by comparing with a
    // negated status.
    return status == 0 ? area.getMsgNumber() : -status;
  }
  // Reads the files anew at each call. A test that compares before and after has to keep the
  // earlier result in a variable.
  testing::RawBase raw() const { return testing::readRawBase(dir_.path()); }
  void expectConsistent() const {
    for (const std::string& e : testing::consistencyErrors(raw())) ADD_FAILURE() << e;
  }
  TempDir dir_;
};

TEST_F(HudsonAreaTest, OpeningAnEmptyDirectoryMakesABase) {
  auto area = open(7);
  EXPECT_EQ(area->getHighestNumber(), 0);
  EXPECT_EQ(area->closeBase(), 0);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.path())) {
    names.push_back(e.path().filename().string());
  }
  // A directory iterator gives its entries in no fixed order, so they are sorted before the
  // comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"msghdr.bbs", "msgidx.bbs", "msginfo.bbs",
                                             "msgtoidx.bbs", "msgtxt.bbs"}));
  testing::RawBase base = raw();
  EXPECT_EQ(base.file("msginfo.bbs").size(), 406u);
  EXPECT_EQ(base.lowest, 1u);
  // The lowest number standing above the highest is how an empty range looks; the first message
  // stored in a new base then gets number 1.
  EXPECT_EQ(base.highest, 0u);
  expectConsistent();

  // A base that another program is making (empty files, no msginfo.bbs
  // yet) is finished, not refused.
  TempDir making;
  testutil::writeFile(making / "msgidx.bbs", "");
  testutil::writeFile(making / "MSGHDR.BBS", "");
  HudsonArea other;
  other.setLocation(testing::boardLocation(2, making.path()));
  EXPECT_EQ(other.openBase(), 0);
  EXPECT_EQ(fs::file_size(making / "msginfo.bbs"), 406u);
  // The header file is there under its upper-case name, and the open must use it as it is. A
  // second, lower-case file beside it would split the base in two.
  EXPECT_FALSE(fs::exists(making / "msghdr.bbs"));
}

TEST_F(HudsonAreaTest, BrokenBasesAreRefused) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::size_t>> files;  // name, size
  };
  // The sizes describe two messages: 6 is 2 records of 3 bytes, 72 is 2 of 36 and 374 is 2 of 187.
  // Hence 36 and 108 in the cases below mean one and three name records against two headers.
  const std::vector<std::pair<std::string, std::size_t>> whole = {{"msginfo.bbs", 406},
                                                                  {"msgidx.bbs", 6},
                                                                  {"msgtoidx.bbs", 72},
                                                                  {"msghdr.bbs", 374},
                                                                  {"msgtxt.bbs", 0}};
  auto with = [&](const std::string& name, std::size_t size) {
    auto files = whole;
    for (auto& f : files) {
      if (f.first == name) f.second = size;
    }
    return files;
  };
  auto without = [&](const std::string& name) {
    auto files = whole;
    std::erase_if(files, [&](const auto& f) { return f.first == name; });
    return files;
  };
  const Case cases[] = {
      {"no msghdr.bbs", without("msghdr.bbs")},
      {"no msgtxt.bbs", without("msgtxt.bbs")},
      {"msginfo.bbs of 405 bytes", with("msginfo.bbs", 405)},
      {"msginfo.bbs of 407 bytes", with("msginfo.bbs", 407)},
      // One number record too few is what a killed writer leaves, and opens.
      {"two number records too few", with("msgidx.bbs", 0)},
      {"one name record too few", with("msgtoidx.bbs", 36)},
      {"one name record too many", with("msgtoidx.bbs", 108)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const auto& [name, size] : c.files) {
      testutil::writeFile(dir / name, std::string(size, '\0'));
    }
    HudsonArea area;
    area.setLocation(testing::boardLocation(1, dir.path()));
    // Existence is a weaker question than opening: a base with files missing or out of step still
    // counts as being there, and only openBase turns it down.
    EXPECT_TRUE(area.baseExists());
    EXPECT_EQ(area.openBase(), kStatusBrokenBase);
    EXPECT_EQ(area.createBase(0, 0), 0);  // makes what is missing, empties nothing
    // Only the files that the case wrote are checked for size. The ones it left out may have been
    // made by createBase just now.
    for (const auto& [name, size] : c.files) EXPECT_EQ(fs::file_size(dir / name), size) << name;
  }
}

// Every file of `dir` and its bytes.
std::map<std::string, std::string> filesOf(const fs::path& dir) {
  // A map sorts by name, so two snapshots compare equal whatever order the directory lists its
  // files in. A file added, removed, renamed or altered makes them differ.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    out[e.path().filename().string()] = testutil::readFile(e.path());
  }
  return out;
}

// A reader finds the base as it is: what openBase would make, finish or
// mend is left alone, and a base that does not open for the writer's
// reasons says why.
TEST_F(HudsonAreaTest, AnOpenForReadingMakesAndMendsNothing) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    int16_t status;
    // Compared only when the open is refused, and then in this order; a case that opens leaves it
    // empty.
    std::vector<std::string> problems;
  };
  auto fourEmpty = [](const fs::path& d) {
    for (const char* name : {"msgidx.bbs", "msgtoidx.bbs", "msghdr.bbs", "msgtxt.bbs"}) {
      testutil::writeFile(d / name, "");
    }
  };
  auto killedWriter = [this](const fs::path& d) {
    {
      auto area = open(3);
      // A fatal assertion here leaves the lambda, not the test. The case would go on with an empty
      // directory and fail at its expected status.
      ASSERT_GT(store(*area, "Sysop"), 0);
    }
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      fs::copy_file(e.path(), d / e.path().filename());
    }
    // A writer killed after its header and name record.
    std::string hdr = testutil::readFile(d / "msghdr.bbs");
    std::string to = testutil::readFile(d / "msgtoidx.bbs");
    // With the names doubled as well, there are two headers and two name records but one number
    // record. This is the one-record lead that still opens, and a writer would mend it where a
    // reader must not.
    testutil::writeFile(d / "msghdr.bbs", hdr + hdr);
    testutil::writeFile(d / "msgtoidx.bbs", to + to);
  };
  const Case cases[] = {
      {"four empty files, no msginfo.bbs",
       fourEmpty,
       kStatusBrokenBase,
       {"Hudson: msginfo.bbs is missing"}},
      {"nothing at all",
       [](const fs::path&) {},
       platform::kStatusFileNotFound,
       {"Hudson: msginfo.bbs is missing", "Hudson: msgidx.bbs is missing",
        "Hudson: msgtoidx.bbs is missing", "Hudson: msghdr.bbs is missing",
        "Hudson: msgtxt.bbs is missing"}},
      {"a killed writer's header ahead of the index", killedWriter, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.make(dir.path());
    // Taken before the area exists and compared after it is closed and destroyed, so a change made
    // at the close is caught too.
    const auto before = filesOf(dir.path());
    {
      HudsonArea area;
      area.setLocation(testing::boardLocation(3, dir.path()));
      EXPECT_EQ(area.openBaseForReading(), c.status);
      if (c.status == 0) {
        area.seekFrom(1);
        EXPECT_TRUE(area.msgFound());
        EXPECT_FALSE(area.lockBase());
        EXPECT_NE(store(area, "Nobody"), 1);
      } else {
        EXPECT_EQ(msgarea::diagnoseArea(area), c.problems);
      }
      area.closeBase();
    }
    EXPECT_EQ(filesOf(dir.path()), before);
  }
}

TEST_F(HudsonAreaTest, LocationsOutsideTheBoardsAreRefused) {
  for (const char* board : {"000", "201", "12/", "abc", "", "7"}) {
    HudsonArea h;
    // The board text is joined straight to the directory. "000" and "201" are three digits just
    // outside the range, while the others are not three digits at all, so even "7" is refused
    // although board 7 is a valid board.
    h.setLocation(std::string(board) + dir_.str());
    EXPECT_FALSE(h.baseExists()) << board;
    EXPECT_EQ(h.createBase(0, 0), kStatusBadBoard) << board;
    EXPECT_EQ(h.openBase(), kStatusBadBoard) << board;
  }
  // A refused board must leave nothing behind, although createBase and openBase would both make
  // files for a good one.
  EXPECT_TRUE(fs::is_empty(dir_.path()));
  // Where a base is, a mistyped board is told as such.
  open(5)->closeBase();
  const auto before = filesOf(dir_.path());
  for (const char* board : {"000", "201"}) {
    HudsonArea h;
    h.setLocation(std::string(board) + dir_.str());
    EXPECT_TRUE(h.baseExists()) << board;
    EXPECT_EQ(h.openBaseForReading(), kStatusBadBoard) << board;
    EXPECT_EQ(h.openBase(), kStatusBadBoard) << board;
    const std::string words = std::string("board ") + board + " is outside 1..200";
    EXPECT_EQ(h.statusText(kStatusBadBoard), words);
    EXPECT_EQ(msgarea::diagnoseArea(h), std::vector<std::string>{"Hudson: " + words});
  }
  EXPECT_EQ(filesOf(dir_.path()), before);
  // A long directory is kept whole, not cut at 50 characters.
  fs::path deep = dir_.path() / std::string(60, 'd') / std::string(60, 'e');
  HudsonArea area;
  area.setLocation(testing::boardLocation(200, deep));
  // The test does not make the two nested directories itself, so the open has to make them along
  // with the base files.
  ASSERT_EQ(area.openBase(), 0);
  EXPECT_EQ(area.directory(), deep.string() + "/");
  EXPECT_EQ(store(area, "All"), 1);
  EXPECT_TRUE(fs::exists(deep / "msginfo.bbs"));
}

TEST_F(HudsonAreaTest, MessagesGetNumbersRecordsAndCounts) {
  auto seven = open(7);
  auto twelve = open(12);
  EXPECT_EQ(store(*seven, "One"), 1);
  EXPECT_EQ(store(*twelve, "Two"), 2);  // one numbering for the whole base
  EXPECT_EQ(store(*seven, "Three"), 3);
  // Positions count records from 0 over the whole base, not per board. Message 3 is only the
  // second on board 7, but it is record 2 because board 12's message lies between.
  EXPECT_EQ(seven->getPosition(), 2);  // its record
  EXPECT_EQ(seven->getMsgCount(), 2);
  EXPECT_EQ(twelve->getMsgCount(), 1);
  // The highest number of each board's own messages.
  EXPECT_EQ(seven->getHighestNumber(), 3);
  EXPECT_EQ(twelve->getHighestNumber(), 2);
  EXPECT_EQ(twelve->seekLast(), 2);
  EXPECT_EQ(open(9)->getHighestNumber(), 0);
  testing::RawBase base = raw();
  EXPECT_EQ(base.total, 3u);
  EXPECT_EQ(base.boardCounts[7], 2u);
  EXPECT_EQ(base.boardCounts[12], 1u);
  EXPECT_EQ(base.headers[1].board, 12u);
  expectConsistent();
}

TEST_F(HudsonAreaTest, TextsFillTheirBlocksAndAreNeverCut) {
  struct Case {
    std::size_t bytes;  // written, without the CR that ends them
    std::size_t full;   // blocks of 255 bytes before the last
    unsigned last;
  };
  // Each last value is the written bytes plus one for the CR, less 255 for each full block: 16400
  // - 16320 leaves 80, and 20001 - 19890 leaves 111. With 254 bytes the CR fills the block
  // exactly, and no empty block may follow it.
  const Case cases[] = {
      {299, 1, 45},  // 300 bytes with the CR the area adds
      {254, 0, 255},
      {16399, 64, 16400 - 64 * 255},  // 65 blocks, not cut at 64
      {20000, 78, 20001 - 78 * 255},
  };
  auto area = open(3, msgarea::kAreaLocal);
  int64_t record = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::vector<unsigned> blocks(c.full, 255);
    blocks.push_back(c.last);
    std::string text;
    for (std::size_t i = 0; i < c.bytes; ++i) text.push_back(static_cast<char>('a' + i % 26));
    ASSERT_GT(store(*area, "All", text), 0);
    testing::RawBase base = raw();
    EXPECT_EQ(base.headers[static_cast<std::size_t>(record)].blockLengths, blocks);
    EXPECT_EQ(base.headers[static_cast<std::size_t>(record)].rawText, text + "\r");
    // setPosition only chooses the record; readHeader then loads it and forgets the text held from
    // the message before. The record counter works because each pass appends exactly one message
    // to a base that began empty.
    area->setPosition(static_cast<int32_t>(record++));
    area->readHeader();
    // This is what loads the text. textEnded does not load it by itself, so the loop below would
    // otherwise ask about a text that has not been read yet.
    area->rewindText();
    std::string back;
    while (!area->textEnded()) back.push_back(static_cast<char>(area->readChar()));
    back.pop_back();  // the 0 that says the end
    EXPECT_EQ(back, text + "\r");
  }
  expectConsistent();
}

TEST_F(HudsonAreaTest, NetmailPointsTravelInControlLines) {
  auto net = open(1, msgarea::kAreaNetmail);
  net->startMessage();
  net->writeLine("first");
  // The destination point goes into the text where the writing stands at this moment, so the TOPT
  // line lands between "first" and "second". The origin has point 0 and gets no FMPT line.
  net->setDestAddress({2, 5020, 1, 5});
  net->setOrigAddress({2, 5030, 2, 0});
  net->writeLine("second");
  net->setExportPending(true);
  ASSERT_EQ(net->writeMessage(), 0);
  auto echo = open(2, msgarea::kAreaEcho);
  echo->startMessage();
  // Outside netmail a point has no place to go: no control line is written, and the origin's point
  // 3 reads back as 0 further down.
  echo->setDestAddress({2, 5020, 1, 5});
  echo->setOrigAddress({2, 5030, 2, 3});
  echo->writeLine("text");
  ASSERT_EQ(echo->writeMessage(), 0);

  testing::RawBase base = raw();
  EXPECT_EQ(base.headers[0].rawText, "first\r\x01TOPT 5\rsecond\r");
  EXPECT_EQ(base.headers[0].msgAttr, 0x06u);  // netmail, not yet moved
  EXPECT_EQ(testutil::readFile(dir_ / "netmail.bbs"), std::string(2, '\0'));
  EXPECT_EQ(base.headers[1].rawText, "text\r");
  EXPECT_EQ(base.headers[1].msgAttr, 0x00u);  // never asked to wait for export
  EXPECT_FALSE(fs::exists(dir_ / "echomail.bbs"));
  EXPECT_EQ(base.headers[1].destZone, 2u);
  EXPECT_EQ(base.headers[1].origNode, 2);

  // Read back, the points come from the control lines at the start.
  net->startMessage();
  // The addresses are set before any text, so the control lines open the message. resolvePoints
  // stops at the first line that does not begin with byte 1; in the first message, where "first"
  // precedes TOPT, it would find no point.
  net->setDestAddress({1, 2, 3, 4});
  net->setOrigAddress({1, 2, 3, 9});
  ASSERT_EQ(net->writeMessage(), 0);
  net->setPosition(2);
  net->readHeader();
  msgarea::NetAddress a;
  net->getDestAddress(a);
  EXPECT_EQ(a, (msgarea::NetAddress{1, 2, 3, 4}));
  net->getOrigAddress(a);
  EXPECT_EQ(a, (msgarea::NetAddress{1, 2, 3, 9}));
  echo->setPosition(1);
  echo->readHeader();
  echo->getOrigAddress(a);
  EXPECT_EQ(a, (msgarea::NetAddress{2, 5030, 2, 0}));

  // A zone the header cannot hold is refused, not cut.
  net->startMessage();
  net->setDestAddress({256, 1, 1, 0});
  // writeMessage returns this status before it calls base_.store, so the base still holds the
  // three messages stored above.
  EXPECT_EQ(net->writeMessage(), kStatusBadAddress);
  EXPECT_EQ(raw().headers.size(), 3u);
}

TEST_F(HudsonAreaTest, DateAndTimeTexts) {
  struct Case {
    const char* date;
    const char* stored;
  };
  // The expected texts follow from a field of 8 places, cut at the right, filled with zeros at the
  // left, and with "-" forced into the third and sixth place. "3-5-99" becomes "003-5-99" and then
  // "00--5-99", while "12-31-2001" simply loses its last two digits.
  const Case dates[] = {{"03-05-99", "03-05-99"},
                        {"3-5-99", "00--5-99"},
                        {"03 05 99", "03-05-99"},
                        {"12-31-2001", "12-31-20"}};
  auto area = open(1);
  for (const Case& c : dates) {
    area->startMessage();
    area->setDateText(c.date);
    EXPECT_EQ(area->getDateText(), c.stored) << c.date;
  }
  const Case times[] = {{"14:07:30", "14:07"}, {"9:05", "09:05"}, {"14 07", "14:07"}};
  for (const Case& c : times) {
    // The same two fields now hold times, which have 5 places: "14:07:30" loses its seconds, and
    // "9:05" gains a zero in front.
    area->setTimeText(c.date);
    EXPECT_EQ(area->getTimeText(), c.stored) << c.date;
  }
  area->startMessage();
  EXPECT_EQ(area->getDateText(), "00-00-00");
  EXPECT_EQ(area->getTimeText(), "00:00");
  EXPECT_EQ(area->getToName(), "* Blank *");
}

TEST_F(HudsonAreaTest, WalksPassOtherBoardsAndDeletedRecords) {
  auto seven = open(7);
  auto twelve = open(12);
  EXPECT_EQ(store(*twelve, "a"), 1);
  EXPECT_EQ(store(*seven, "b"), 2);
  EXPECT_EQ(store(*twelve, "c"), 3);
  EXPECT_EQ(store(*seven, "d"), 4);
  EXPECT_EQ(store(*twelve, "e"), 5);
  twelve->seekFrom(3);
  // A deleted message stays current, so the second call meets the same record, already marked. The
  // total may drop by one only, from 5 to 4.
  twelve->deleteMessage();
  twelve->deleteMessage();  // counted off once
  // A delete under a lock that the caller holds counts off when the lock
  // goes, also when it goes with the close.
  {
    auto other = open(12);
    ASSERT_TRUE(other->lockBase());
    other->seekFrom(5);
    other->deleteMessage();
    // Number 5 is marked by now, but the count still shows 4, because the caller's lock is held.
    // The close releases the lock and brings the count to 3.
    EXPECT_EQ(raw().total, 4u);
    EXPECT_EQ(other->closeBase(), 0);
    EXPECT_EQ(raw().total, 3u);
  }
  // Numbers are not given out again: 5 was the highest and is deleted, yet the next message gets
  // 6.
  EXPECT_EQ(store(*twelve, "e"), 6);
  testing::RawBase base = raw();
  EXPECT_EQ(base.total, 4u);
  EXPECT_EQ(base.boardCounts[12], 2u);
  EXPECT_EQ(base.idx[2].first, 0xFFFFu);
  EXPECT_EQ(base.toIdx[2], "* Deleted *");
  expectConsistent();

  auto walk = [](HudsonArea& area, bool forward) {
    std::vector<int32_t> seen;
    if (forward) {
      for (area.seekFrom(1); area.msgFound(); area.seekNext()) seen.push_back(area.getMsgNumber());
    } else {
      for (area.seekLast(); area.msgFound(); area.seekPrev()) seen.push_back(area.getMsgNumber());
    }
    return seen;
  };
  EXPECT_EQ(walk(*twelve, true), (std::vector<int32_t>{1, 6}));
  EXPECT_EQ(walk(*twelve, false), (std::vector<int32_t>{6, 1}));
  // Board 7's last message is not the base's highest number.
  EXPECT_EQ(walk(*seven, false), (std::vector<int32_t>{4, 2}));
  EXPECT_EQ(walk(*seven, true), (std::vector<int32_t>{2, 4}));
  auto empty = open(9);
  empty->seekFrom(1);
  EXPECT_FALSE(empty->msgFound());
  EXPECT_EQ(empty->seekLast(), 0);
}

TEST_F(HudsonAreaTest, SearchesFoldCaseAndPassMarks) {
  auto one = open(1);
  auto two = open(2);
  EXPECT_EQ(store(*one, "SysOp"), 1);
  EXPECT_EQ(store(*one, "Sysop"), 2);
  EXPECT_EQ(store(*two, "SYSOP"), 3);    // another board
  EXPECT_EQ(store(*one, "  sysop"), 4);  // the record is compared as it stands
  // Record 1 is message number 2. Once it is marked received its name record no longer holds the
  // name, so the search below has to pass it.
  one->setPosition(1);
  one->readHeader();
  one->setReceived(true);
  one->rewriteHeader();
  EXPECT_EQ(one->lastChangeStatus(), 0);
  EXPECT_EQ(raw().toIdx[1], "* Received *");
  // Stored received (news-area post --received, a copy), it is marked at
  // once.
  one->startMessage();
  one->setToName("Sysop");
  one->setReceived(true);
  ASSERT_EQ(one->writeMessage(), 0);
  EXPECT_EQ(raw().toIdx[4], "* Received *");

  std::vector<int32_t> found;
  // Board 1 holds numbers 1, 2, 4 and 5. Numbers 2 and 5 are marked received, and 4 has leading
  // blanks in its stored name, which leaves 1. The blanks around the searched name are ignored,
  // unlike those in the record.
  for (one->findFirstTo(" sysop ", "nobody"); one->searchFound(); one->findNextTo()) {
    found.push_back(one->getMsgNumber());
  }
  EXPECT_EQ(found, (std::vector<int32_t>{1}));
  two->findFirstTo("sysop", "");
  ASSERT_TRUE(two->searchFound());
  EXPECT_EQ(two->getMsgNumber(), 3);
  expectConsistent();
}

TEST_F(HudsonAreaTest, LastReadRecordsGrowWithZeros) {
  auto area = open(5);
  EXPECT_EQ(area->getLastRead(3), 0);
  area->setLastRead(3, 77);
  // Each user has 400 bytes, 2 for each of the 200 boards. Writing for user 3 needs users 0 to 3
  // in the file, so it grows to 4 * 400 = 1600 bytes.
  EXPECT_EQ(fs::file_size(dir_ / "lastread.bbs"), 1600u);
  EXPECT_EQ(area->getLastRead(3), 77);
  EXPECT_EQ(area->getLastRead(0), 0);
  std::string bytes = testutil::readFile(dir_ / "lastread.bbs");
  // User 3 begins at 3 * 400 = 1200, and board 5 is the fifth entry, 8 bytes further. The value is
  // stored low byte first: 77 is 4d 00.
  EXPECT_EQ(bytes.substr(1200 + 8, 2), std::string("\x4d\0", 2));
  EXPECT_EQ(bytes.find_first_not_of('\0'), 1208u);
  auto other = open(6);
  other->setLastRead(3, 9);
  EXPECT_EQ(area->getLastRead(3), 77);
  EXPECT_EQ(other->getLastRead(3), 9);
  // A number the 16-bit entry cannot hold changes nothing, nor grows the
  // file for a user it does not reach yet.
  const std::string held = testutil::readFile(dir_ / "lastread.bbs");
  // 65536 is the smallest number too large for the entry. User 9 lies past the end of the file, so
  // a check made only after growing it would show as a changed size.
  for (int32_t n : {70000, 65536, -1}) {
    area->setLastRead(3, n);
    area->setLastRead(9, n);
  }
  EXPECT_EQ(testutil::readFile(dir_ / "lastread.bbs"), held);
  area->setLastRead(3, 65535);
  EXPECT_EQ(area->getLastRead(3), 65535);
}

TEST_F(HudsonAreaTest, UpperCaseBasesAreFound) {
  testutil::copyData("hudson-peer/base", dir_.path());
  for (const auto& e : fs::directory_iterator(dir_.path())) {
    std::string upper = e.path().filename().string();
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    fs::rename(e.path(), dir_.path() / upper);
  }
  auto area = open(12);
  EXPECT_EQ(area->getMsgCount(), 4);
  EXPECT_EQ(store(*area, "All"), 8);
  EXPECT_EQ(area->getLastRead(0), 4);
  // The store above must have gone into the upper-case files. A lower-case msginfo.bbs would mean
  // that a second base had been started beside them.
  EXPECT_FALSE(fs::exists(dir_ / "msginfo.bbs"));
  EXPECT_EQ(raw().headers.size(), 8u);
}

TEST_F(HudsonAreaTest, ARewriteKeepsWhatAnotherProgramChanged) {
  auto ours = open(3);
  auto theirs = open(3);
  ASSERT_EQ(store(*ours, "Sysop"), 1);
  ours->seekFrom(1);
  ours->readHeader();
  // Both areas must read the header before either rewrites it. Only then does ours hold an
  // outdated copy when its own turn comes.
  theirs->seekFrom(1);
  theirs->readHeader();
  theirs->setSent(true);
  theirs->setSubject("Changed there");
  theirs->rewriteHeader();
  ASSERT_EQ(theirs->lastChangeStatus(), 0);
  // Against the header as ours first read it, this bit is the only difference, so it alone is
  // carried onto the current header. Writing the whole copy back would undo the sent mark and the
  // new subject.
  ours->setReceived(true);
  ours->rewriteHeader();
  ASSERT_EQ(ours->lastChangeStatus(), 0);
  // A successful rewrite also replaces the area's own header with the merged one, so the other
  // program's changes show here without another readHeader.
  EXPECT_TRUE(ours->isSent());
  EXPECT_EQ(ours->getSubject(), "Changed there");
  testing::RawBase base = raw();
  EXPECT_EQ(base.headers[0].netAttr, kNetSent);
  EXPECT_EQ(base.headers[0].msgAttr & kMsgReceived, kMsgReceived);
  EXPECT_EQ(base.toIdx[0], "* Received *");
  expectConsistent();
}

TEST_F(HudsonAreaTest, ATextPastWhatAHeaderCanDescribeIsRefused) {
  auto area = open(3);
  area->startMessage();
  area->writeText(std::string(HudsonArea::kMaxText, 'z'));  // no room left for the CR
  EXPECT_EQ(area->writeMessage(), kStatusTextFull);
  EXPECT_EQ(raw().headers.size(), 0u);
}

// ---------------------------------------------------------------------------
// Failures while storing

// Writes to the one file named fail.
class FailingWrites : public testutil::ForwardingEnv {
 public:
  FailingWrites(platform::Env* base, std::string name)
      : ForwardingEnv(base), name_(std::move(name)) {}
  int16_t openFile(std::string_view path, uint8_t mode,
                   std::unique_ptr<platform::File>* out) override {
    int16_t status = base_->openFile(path, mode, out);
    // Only files whose name matches exactly are wrapped; a failed open and all other files pass
    // through as they are.
    if (status == 0 && fs::path(std::string(path)).filename() == name_) {
      *out = std::make_unique<File>(std::move(*out));
    }
    return status;
  }

 private:
  struct File : testutil::ForwardingFile {
    using ForwardingFile::ForwardingFile;
    int16_t write(const uint8_t*, std::size_t) override { return platform::kStatusDiskFull; }
    int16_t writeAt(int64_t pos, const uint8_t* buf, std::size_t n) override {
      // A torn write: some bytes land, then the disk is full.
      if (n > 1) file_->writeAt(pos, buf, n / 2);
      // A single byte cannot be torn, so nothing of it lands; of 6 bytes, 3 do. The caller sees
      // the same status either way and has to undo whatever reached the file.
      return platform::kStatusDiskFull;
    }
  };
  std::string name_;
};

TEST_F(HudsonAreaTest, AFailedStoreLeavesTheBaseAsItWas) {
  {
    auto area = open(4);
    area->startMessage();
    area->setToName("First");
    area->setExportPending(true);
    area->writeLine("Hi.");
    ASSERT_EQ(area->writeMessage(), 0);
    area->setLastRead(0, 1);
    ASSERT_EQ(raw().echomail, std::vector<unsigned>{0});
  }
  for (const char* name :
       {"msgtxt.bbs", "msghdr.bbs", "msgtoidx.bbs", "echomail.bbs", "msgidx.bbs", "msginfo.bbs"}) {
    SCOPED_TRACE(name);
    testing::RawBase before = raw();
    {
      // The order of these three matters: the area must be opened while the failing environment is
      // in force to get the wrapped files, and being declared last it is destroyed before the
      // environment its files came from.
      FailingWrites env(platform::Env::current(), name);
      testutil::ScopedEnv scope(&env);
      auto area = open(4);
      area->startMessage();
      area->setToName("Second");
      area->setExportPending(true);
      // 601 bytes with the CR, which makes three blocks of 255, 255 and 91, so a failure has more
      // than one block of text to take back.
      area->writeText(std::string(600, 'x'));
      EXPECT_EQ(area->writeMessage(), platform::kStatusDiskFull);
      EXPECT_EQ(area->getHighestNumber(), 1);
      // The lock went with the failure: another program takes it at once.
      HudsonArea other;
      other.setLocation(testing::boardLocation(4, dir_.path()));
      ASSERT_EQ(other.openBase(), 0);
      EXPECT_EQ(other.lockBase(), true);
      other.unlockBase();
    }
    EXPECT_EQ(raw().files, before.files);
  }
  auto area = open(4);
  // After six failed stores the next number is still 2: a failure uses up neither a number nor a
  // record.
  EXPECT_EQ(store(*area, "Second"), 2);
  expectConsistent();
}

// The export list follows the header's bit: an entry taken off leaves the
// others in their order, one added goes at the end, once.
TEST_F(HudsonAreaTest, TheExportListFollowsRewrites) {
  auto area = open(4, msgarea::kAreaNetmail);
  for (int i = 0; i < 3; ++i) {
    area->startMessage();
    area->setExportPending(true);
    ASSERT_EQ(area->writeMessage(), 0);
  }
  auto list = [this] { return testutil::readFile(dir_ / "netmail.bbs"); };
  EXPECT_EQ(list(), std::string("\0\0\1\0\2\0", 6));
  // Taking record 1 off leaves 0 and 2, putting it back gives 0, 2, 1, and the last pass finds it
  // already listed and must not add it twice.
  for (bool on : {false, true, true}) {
    area->setPosition(1);
    area->readHeader();
    area->setExportPending(on);
    area->rewriteHeader();
    EXPECT_EQ(area->lastChangeStatus(), 0);
    EXPECT_EQ(raw().headers[1].msgAttr & kMsgNetmailPending, on ? kMsgNetmailPending : 0);
  }
  EXPECT_EQ(list(), std::string("\0\0\2\0\1\0", 6));
  expectConsistent();
}

TEST_F(HudsonAreaTest, StatusesInWords) {
  auto area = open(4, msgarea::kAreaNetmail);
  area->startMessage();
  area->setOrigAddress({2, 5020, 1, 0});
  area->setDestAddress({300, 5020, 2, 0});
  // The refusal has to happen before the words are asked for, because the text names the zone of
  // this very message, 300.
  const int16_t refused = area->writeMessage();
  EXPECT_EQ(refused, kStatusBadAddress);
  const std::pair<int16_t, std::string> cases[] = {
      {refused, "zone 300 cannot be stored in a Hudson base"},
      {kStatusBrokenBase, "the base is broken: files missing or out of step"},
      {kStatusNumbersUsedUp, "the base has given out every message number (65534 is the last)"},
      {kStatusTextFull,
       "msgtxt.bbs is full: a new text must begin within its first 65280 blocks and end within "
       "65536 (256 bytes each)"},
      {platform::kStatusFileNotFound, "file not found"},
  };
  for (const auto& [status, words] : cases) EXPECT_EQ(area->statusText(status), words) << status;
}

TEST_F(HudsonAreaTest, FullBasesRefuseNewMessages) {
  {
    auto area = open(1);
    ASSERT_EQ(store(*area, "One"), 1);
  }
  // The numbers: 65535 marks a deleted record, so 65534 is the last one.
  std::string info = testutil::readFile(dir_ / "msginfo.bbs");
  // Bytes 2 and 3 hold the highest number, low byte first, so FE FF is 65534. The area above is
  // closed by then, and the next one reads the altered file when it opens.
  info[2] = static_cast<char>(0xFE);
  info[3] = static_cast<char>(0xFF);
  testutil::writeFile(dir_ / "msginfo.bbs", info);
  {
    auto area = open(1);
    EXPECT_EQ(store(*area, "Two"), -kStatusNumbersUsedUp);
    EXPECT_EQ(raw().headers.size(), 1u);
    EXPECT_EQ(raw().highest, 0xFFFEu);
  }
  info[2] = 1;
  info[3] = 0;
  testutil::writeFile(dir_ / "msginfo.bbs", info);
  // The text file: block numbers are 16 bits.
  fs::resize_file(dir_ / "msgtxt.bbs", (kMaxTextBlocks + 1) * kBlockSize);
  auto area = open(1);
  EXPECT_EQ(store(*area, "Two"), -kStatusTextFull);
  EXPECT_EQ(raw().headers.size(), 1u);
  // The area stays open while the file shrinks, so each store has to go by the file's size at that
  // time. The next text now begins at block kMaxTextBlocks, the last start allowed.
  fs::resize_file(dir_ / "msgtxt.bbs", kMaxTextBlocks * kBlockSize);
  // 257 blocks from block 65280 on would end past block 65535.
  EXPECT_EQ(store(*area, "Two", std::string(256 * 255 + 1, 'y')), -kStatusTextFull);
  // The same starting block takes a text of one block: the refusal above was about where the text
  // would end, not where it begins.
  EXPECT_EQ(store(*area, "Two", "short\r"), 2);
  EXPECT_EQ(raw().headers[1].startBlock, kMaxTextBlocks);
}

}  // namespace
}  // namespace hudson
