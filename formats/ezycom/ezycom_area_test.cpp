// EzycomArea on boards it creates and on copies of the peer's base: what it
// writes read back through the independent reader, file names in any case,
// short tables, long texts, board numbers, last-read words, the failure
// paths of writeMessage, damaged bases and the lock of another program.
#include "formats/ezycom/ezycom_area.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "files/current_time.h"
#include "files/shared_file.h"
#include "formats/area_factory.h"
#include "formats/ezycom/ezycom_settings.h"
#include "formats/ezycom/ezycom_test_reader.h"
#include "support/dates.h"
#include "tests/testing/forwarding_env.h"
#include "tests/testing/test_util.h"

namespace ezycom {
namespace {

namespace fs = std::filesystem;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

std::string locationOf(int board, const fs::path& dir) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", board);
  return digits + dir.string();
}

struct Post {
  std::string to = "All";
  std::string text = "Hi";  // written with writeText, no line end
  std::string date = "03-05-99";
  std::string time = "14:07";
  bool received = false;
  bool exportPending = false;
};

int16_t post(EzycomArea& area, const Post& p) {
  area.startMessage();
  if (!p.date.empty()) area.setDateText(p.date);
  if (!p.time.empty()) area.setTimeText(p.time);
  area.setFromName("Tester");
  area.setToName(p.to);
  area.setSubject("subject");
  area.setLocal(true);
  if (p.received) area.setReceived(true);
  if (p.exportPending) area.setExportPending(true);
  area.writeText(p.text);
  return area.writeMessage();
}

std::vector<std::string> readLines(EzycomArea& area) {
  std::vector<std::string> lines;
  area.rewindText();
  while (!area.textEnded() && lines.size() < 100000) lines.emplace_back(area.readLine(255));
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

class EzycomAreaTest : public ::testing::Test {
 protected:
  void open(EzycomArea& area, int board = 5, uint8_t kind = msgarea::kAreaEcho) {
    area.setLocation(locationOf(board, dir_.path()));
    ASSERT_EQ(area.openBase(), 0);
    area.setAreaKind(kind);
  }
  void copyPeer() { testutil::copyData("ezycom-peer/base", dir_.path()); }
  TempDir dir_;
};

TEST_F(EzycomAreaTest, OpeningAMissingBoardCreatesItsFilesAndTheTables) {
  EzycomArea area;
  open(area, 5);
  EXPECT_EQ(area.getMsgCount(), 0);
  EXPECT_EQ(readFile(dir_ / "AREA1" / "MSGH005.BBS"), "");
  EXPECT_EQ(readFile(dir_ / "AREA1" / "MSGT005.BBS"), "");
  EXPECT_EQ(readFile(dir_ / "MSGFAST.BBS"), "");
  EXPECT_EQ(readFile(dir_ / "MSGEXPRT.BBS"), std::string(1024, '\0'));
  EXPECT_EQ(readFile(dir_ / "MSGCOUNT.BBS"), std::string(2048, '\0'));

  struct Case {
    int board;
    const char* file;
  };
  for (const Case& c : {Case{100, "AREA1/MSGH100.BBS"}, Case{101, "AREA2/MSGH101.BBS"},
                        Case{999, "AREA10/MSGH999.BBS"}}) {
    EzycomArea other;
    open(other, c.board);
    EXPECT_TRUE(fs::exists(dir_ / c.file)) << c.file;
  }
  // Creating again, as a second program opening the new board at once
  // would, empties nothing.
  ASSERT_EQ(post(area, {}), 0);
  EXPECT_EQ(area.createBase(0, 0), 0);
  EXPECT_EQ(raw::readBoard(dir_.path(), 5).headers.size(), 1u);
  EXPECT_EQ(raw::count(dir_.path(), 5), 1);
}

// Another program creating the board this moment has made its header file
// and not yet its text file: the open makes what is missing and goes on.
TEST_F(EzycomAreaTest, ABoardHalfMadeByAnotherWriterOpens) {
  fs::create_directories(dir_ / "AREA1");
  testutil::writeFile(dir_ / "AREA1" / "MSGH005.BBS", "");
  EzycomArea area;
  open(area, 5);
  EXPECT_TRUE(fs::exists(dir_ / "AREA1" / "MSGT005.BBS"));
  EXPECT_EQ(post(area, Post{}), 0);
}

// A reader makes nothing: not the board's missing files, not the tables
// it does not need; a board it cannot read whole stays shut and says why.
TEST_F(EzycomAreaTest, AReaderMakesNothingAndNamesWhatIsMissing) {
  struct Case {
    std::vector<std::string> files;  // under the base directory
    int16_t status;
    std::string said;
  };
  const Case cases[] = {
      {{"AREA1/MSGH005.BBS"},
       platform::kStatusFileNotFound,
       "Ezycom: AREA1/MSGT005.BBS is missing"},
      {{"AREA1/MSGT005.BBS"},
       platform::kStatusFileNotFound,
       "Ezycom: AREA1/MSGH005.BBS is missing"},
      {{"MSGFAST.BBS"},
       platform::kStatusPathNotFound,
       "Ezycom: the board directory AREA1/ is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    TempDir dir;
    fs::create_directories(dir / "AREA1");
    for (const std::string& f : c.files) writeFile(dir / f, "");
    if (c.said.find("directory") != std::string::npos) fs::remove(dir / "AREA1");
    EzycomArea area;
    area.setLocation(locationOf(5, dir.path()));
    EXPECT_EQ(area.openBaseForReading(), c.status);
    std::vector<std::string> problems;
    area.diagnoseFiles(&problems);
    EXPECT_EQ(problems, std::vector<std::string>{c.said});
    std::vector<std::string> there;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
      there.push_back(fs::relative(e.path(), dir.path()).string());
    }
    std::vector<std::string> want = c.files;
    if (c.said.find("directory") == std::string::npos) want.insert(want.begin(), "AREA1");
    std::sort(there.begin(), there.end());
    EXPECT_EQ(there, want);
  }

  fs::create_directories(dir_ / "AREA1");
  writeFile(dir_ / "AREA1" / "MSGH005.BBS", "");
  writeFile(dir_ / "AREA1" / "MSGT005.BBS", "");
  EzycomArea area;
  area.setLocation(locationOf(5, dir_.path()));
  ASSERT_EQ(area.openBaseForReading(), 0);
  EXPECT_EQ(post(area, {}), platform::kStatusAccessDenied);
  EXPECT_FALSE(area.lockBase());
  EXPECT_EQ(area.closeBase(), platform::kStatusAccessDenied);
  EXPECT_EQ(readFile(dir_ / "AREA1" / "MSGH005.BBS"), "");
  EXPECT_FALSE(fs::exists(dir_ / "MSGCOUNT.BBS"));
  EXPECT_FALSE(fs::exists(dir_ / "MSGEXPRT.BBS"));
  EXPECT_FALSE(fs::exists(dir_ / "MSGFAST.BBS"));
}

TEST_F(EzycomAreaTest, AMessageReadsBackThroughTheIndependentReader) {
  EzycomArea area;
  open(area, 3);
  ASSERT_EQ(post(area, {.to = "Sysop", .text = "Hi", .exportPending = true}), 0);
  EXPECT_EQ(area.getMsgNumber(), 1);
  ASSERT_EQ(post(area, {.to = "All", .text = "one\rtwo\r", .date = "03-05-05", .received = true}),
            0);
  EXPECT_EQ(area.getMsgNumber(), 2);

  raw::Board b = raw::readBoard(dir_.path(), 3);
  ASSERT_EQ(b.headers.size(), 2u);
  const raw::Header& first = b.headers[0];
  EXPECT_EQ(first.text, std::string("Hi\r\0", 4));  // CR added, NUL closes
  EXPECT_EQ(first.textStart, 0);
  EXPECT_EQ(first.textLength, 4);
  EXPECT_EQ(first.to, "Sysop");
  EXPECT_EQ(first.from, "Tester");
  EXPECT_EQ(first.msgAttr, kMsgLocal | kMsgEchomailPending);
  EXPECT_EQ(first.extAttr, 0);
  const support::DateTimeFields when{1999, 3, 5, 14, 7, 0};
  EXPECT_EQ(support::unpackDosDateTime(first.written), when);
  EXPECT_EQ(first.received, first.written);
  const raw::Header& second = b.headers[1];
  EXPECT_EQ(second.text, std::string("one\rtwo\r\0", 9));  // no second CR
  EXPECT_EQ(second.textStart, 4);                          // right after the first
  EXPECT_EQ(support::unpackDosDateTime(second.written).year, 2005);
  EXPECT_EQ(b.textBytes, 13u);

  // The received message gets no index record; the export flag is the first one's.
  std::vector<raw::FastRecord> fast = raw::readFast(dir_.path());
  ASSERT_EQ(fast.size(), 1u);
  EXPECT_EQ(fast[0].crc, raw::nameCrc("SYSOP"));
  EXPECT_EQ(fast[0].board, 3);
  EXPECT_EQ(fast[0].number, 1);
  EXPECT_EQ(raw::exportFlag(dir_.path(), 3), 1);
  EXPECT_EQ(raw::exportFlag(dir_.path(), 4), 0);
  EXPECT_EQ(raw::count(dir_.path(), 3), 2);

  // And the area itself reads them back.
  area.seekFrom(1);
  area.readHeader();
  EXPECT_EQ(readLines(area), std::vector<std::string>{"Hi"});
  EXPECT_EQ(area.getDateText(), "03-05-99");
  EXPECT_EQ(area.getTimeText(), "14:07");
}

TEST_F(EzycomAreaTest, DateAndTimeNeverSetBecomeNow) {
  EzycomArea area;
  open(area);
  const support::DosDateTime before = files::currentDosDateTime();
  ASSERT_EQ(post(area, {.date = "", .time = ""}), 0);
  const support::DosDateTime after = files::currentDosDateTime();
  raw::Board b = raw::readBoard(dir_.path(), 5);
  ASSERT_EQ(b.headers.size(), 1u);
  // Seconds are 0 in a stamp made from texts: compare to the minute.
  EXPECT_GE(b.headers[0].written >> 5, (before >> 5) - 1);
  EXPECT_LE(b.headers[0].written >> 5, after >> 5);
  // The texts of one message are not those of the next.
  ASSERT_EQ(post(area, {.date = "01-02-03", .time = "04:05"}), 0);
  ASSERT_EQ(post(area, {.date = "", .time = ""}), 0);
  b = raw::readBoard(dir_.path(), 5);
  EXPECT_NE(support::unpackDosDateTime(b.headers[2].written).year, 2003);
}

TEST_F(EzycomAreaTest, LongTextsAreNeitherCutOnReadingNorOnWriting) {
  EzycomArea area;
  open(area);
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "line " + std::to_string(i) + " of a long text\r";
  ASSERT_GT(text.size(), 16001u);         // where the old limit cut
  std::string huge = text + text + text;  // beyond the read window too
  ASSERT_GT(huge.size(), EzycomArea::kTextWindowSize);
  ASSERT_EQ(post(area, {.text = text}), 0);
  ASSERT_EQ(post(area, {.text = huge}), 0);
  raw::Board b = raw::readBoard(dir_.path(), 5);
  EXPECT_EQ(b.headers[0].text, text + '\0');
  EXPECT_EQ(b.headers[1].text, huge + '\0');
  EXPECT_EQ(b.headers[1].textLength, static_cast<int32_t>(huge.size() + 1));

  EzycomArea reader;
  open(reader);
  reader.seekFrom(2);
  reader.readHeader();
  std::vector<std::string> lines = readLines(reader);
  ASSERT_EQ(lines.size(), 3000u);
  EXPECT_EQ(lines.back(), "line 999 of a long text");
}

TEST_F(EzycomAreaTest, ReadingStopsAtANulInsideTheText) {
  EzycomArea area;
  open(area);
  ASSERT_EQ(post(area, {.text = std::string("seen\rcut\0hidden\r", 16)}), 0);
  area.readHeader();
  EXPECT_EQ(readLines(area), (std::vector<std::string>{"seen", "cut"}));
}

TEST_F(EzycomAreaTest, FilesOfAnyCaseAreFoundAndNoSecondOneIsMade) {
  copyPeer();
  // Another program's spelling: everything in lower case.
  for (const char* name : {"MSGFAST.BBS", "MSGEXPRT.BBS", "MSGCOUNT.BBS", "LASTCOMB.BBS"}) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    fs::rename(dir_ / name, dir_ / lower);
  }
  fs::rename(dir_ / "AREA1" / "MSGH005.BBS", dir_ / "AREA1" / "msgh005.bbs");
  fs::rename(dir_ / "AREA1" / "MSGT005.BBS", dir_ / "AREA1" / "msgt005.bbs");
  fs::rename(dir_ / "AREA1", dir_ / "area1");

  EzycomArea area;
  open(area, 5);
  EXPECT_EQ(area.getMsgCount(), 5);
  EXPECT_EQ(area.getLastRead(0), 3);
  ASSERT_EQ(post(area, {.to = "Alice Able", .exportPending = true}), 0);
  EXPECT_EQ(area.getMsgNumber(), 6);
  area.setLastRead(0, 6);
  std::set<std::string> folded;
  std::size_t entries = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
    std::string name = e.path().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    folded.insert(name);
    ++entries;
  }
  EXPECT_EQ(entries, 10u);  // two board folders with two files each, four shared files
  EXPECT_EQ(folded.size(), entries);
  EXPECT_EQ(raw::readBoard(dir_.path(), 5).headers.size(), 6u);
  EXPECT_EQ(raw::count(dir_.path(), 5), 6);
  EXPECT_EQ(raw::readFast(dir_.path()).size(), 11u);
  EXPECT_EQ(raw::lastReadWord(dir_.path(), 5, 0, kLastReadRecordSize), 7);
}

TEST_F(EzycomAreaTest, ShortTablesReadAsZerosAndGrowWithZeros) {
  // The peer makes the tables only as long as its last write reaches.
  writeFile(dir_ / "MSGEXPRT.BBS", std::string(105, '\0'));
  std::string counts(210, '\0');
  counts[208] = 7;  // board 105 has 7
  writeFile(dir_ / "MSGCOUNT.BBS", counts);
  for (int board : {105, 300}) {
    EzycomArea area;
    open(area, board, msgarea::kAreaNetmail);
    ASSERT_EQ(post(area, {.exportPending = true}), 0);
  }
  EXPECT_EQ(raw::count(dir_.path(), 105), 8);
  EXPECT_EQ(raw::count(dir_.path(), 300), 1);
  EXPECT_EQ(raw::exportFlag(dir_.path(), 105), 1);
  EXPECT_EQ(raw::exportFlag(dir_.path(), 300), 1);
  std::string table = readFile(dir_ / "MSGCOUNT.BBS");
  EXPECT_EQ(table.size(), 600u);
  EXPECT_EQ(table.substr(210, 388), std::string(388, '\0'));
  EXPECT_EQ(readFile(dir_ / "MSGEXPRT.BBS").size(), 300u);
}

TEST_F(EzycomAreaTest, OnlyBoardsOneToNineHundredNinetyNine) {
  for (const char* location : {"0000", "1000", "9999", "12ab", "5", "-001"}) {
    SCOPED_TRACE(location);
    msgarea::AreaPtr area;
    EXPECT_FALSE(msgarea::openArea(area, std::string("E") + location + dir_.str()));
    EXPECT_EQ(area, nullptr);
  }
  EXPECT_TRUE(fs::is_empty(dir_.path()));
  msgarea::AreaPtr area;
  EXPECT_TRUE(msgarea::openArea(area, "e0999" + dir_.str()));
  EXPECT_EQ(area->getBoardNumber(), 999);
  EXPECT_TRUE(msgarea::closeArea(area));
}

TEST_F(EzycomAreaTest, TheLocationIsKeptWhole) {
  // 4 digits and a directory of 251 bytes: the longest location there is.
  fs::path deep = dir_.path();
  while (deep.string().size() < 251 - 11) deep /= "abcdefghij";
  deep /= std::string(251 - deep.string().size() - 1, 'x');
  ASSERT_EQ(deep.string().size(), 251u);
  EzycomArea area;
  area.setLocation(locationOf(7, deep));
  EXPECT_EQ(area.baseDirectory(), deep.string() + "/");
  ASSERT_EQ(area.openBase(), 0);
  ASSERT_EQ(post(area, {}), 0);
  EXPECT_EQ(raw::readBoard(deep, 7).headers.size(), 1u);
}

TEST_F(EzycomAreaTest, LastReadWords) {
  copyPeer();
  EzycomArea area;
  open(area, 5);
  EXPECT_EQ(area.getLastRead(1), 0);  // a stored 0: nothing read, not -1
  EXPECT_EQ(area.getLastRead(2), 5);
  EXPECT_EQ(area.getLastRead(50), 0);  // beyond the end of the file
  area.setLastRead(3, 4);              // extends the file with zeros
  EXPECT_EQ(area.getLastRead(3), 4);
  EXPECT_EQ(raw::lastReadWord(dir_.path(), 5, 3, kLastReadRecordSize), 5);
  area.setLastRead(3, 70000);  // no room in the word: not stored
  EXPECT_EQ(area.getLastRead(3), 4);

  // The factory's options move the file and change the record length of
  // the area made with them, and of no other; a length that is no number
  // keeps the usual one.
  fs::create_directories(dir_ / "sys");
  msgarea::AreaOptions options;
  options.set(kLastReadDirectoryOption, (dir_ / "sys").string());
  options.set(kLastReadRecordOption, "100");
  options.set("squish.unknown", "ignored");
  msgarea::AreaPtr moved;
  ASSERT_TRUE(msgarea::openArea(moved, "E0005" + dir_.str(), options));
  moved->setLastRead(2, 9);
  EXPECT_EQ(raw::lastReadWord(dir_ / "sys", 5, 2, 100), 10);
  EXPECT_EQ(moved->getLastRead(2), 9);
  EXPECT_EQ(area.getLastRead(2), 5);
  msgarea::closeArea(moved);
  options.set(kLastReadRecordOption, "1");
  ASSERT_TRUE(msgarea::openArea(moved, "E0005" + dir_.str(), options));
  moved->setLastRead(1, 7);
  EXPECT_EQ(raw::lastReadWord(dir_ / "sys", 5, 1, kLastReadRecordSize), 8);
  msgarea::closeArea(moved);

  // Without the file every user has read nothing.
  fs::remove(dir_ / "LASTCOMB.BBS");
  EXPECT_EQ(area.getLastRead(0), 0);
}

// A message waits for export only when told so, new or stored; the board's
// flag goes up with the first message that waits and stays up while
// another message's state is cleared.
TEST_F(EzycomAreaTest, TheExportStateIsTheMessagesAndTheFlagTheBoards) {
  EzycomArea netmail;
  open(netmail, 4, msgarea::kAreaNetmail);
  ASSERT_EQ(post(netmail, {}), 0);  // local, not told to wait
  EXPECT_EQ(raw::exportFlag(dir_.path(), 4), 0);
  ASSERT_EQ(post(netmail, {.exportPending = true}), 0);
  ASSERT_EQ(post(netmail, {}), 0);
  raw::Board four = raw::readBoard(dir_.path(), 4);
  ASSERT_EQ(four.headers.size(), 3u);
  EXPECT_EQ(four.headers[0].msgAttr, kMsgLocal);
  EXPECT_EQ(four.headers[1].msgAttr, kMsgLocal | kMsgNetmailPending);
  EXPECT_EQ(four.headers[2].msgAttr, kMsgLocal);
  EXPECT_EQ(raw::exportFlag(dir_.path(), 4), 1);

  // A tosser has sent message 2 and cleared the flag; message 3 is made to
  // wait, then message 2 is cleared again: the flag stays for message 3.
  std::string table = readFile(dir_ / "MSGEXPRT.BBS");
  table[3] = 0;
  writeFile(dir_ / "MSGEXPRT.BBS", table);
  struct Change {
    int32_t number;
    bool waits;
  };
  for (const Change& c : {Change{3, true}, Change{2, false}}) {
    netmail.seekFrom(c.number);
    netmail.readHeader();
    netmail.setExportPending(c.waits);
    netmail.rewriteHeader();
    EXPECT_EQ(raw::exportFlag(dir_.path(), 4), 1) << c.number;
  }
  four = raw::readBoard(dir_.path(), 4);
  EXPECT_EQ(four.headers[1].msgAttr, kMsgLocal);
  EXPECT_EQ(four.headers[2].msgAttr, kMsgLocal | kMsgNetmailPending);
  EXPECT_EQ(raw::exportFlag(dir_.path(), 5), 0);
}

TEST_F(EzycomAreaTest, ASetterOnAStoredMessageWritesItsRecordOverOtherChanges) {
  copyPeer();
  EzycomArea area;
  open(area, 5);
  area.seekFrom(3);
  area.readHeader();
  // Another program sets first reply of message 3 meanwhile.
  std::string hdr = readFile(dir_ / "AREA1" / "MSGH005.BBS");
  hdr[2 * 186 + 2] = 4;
  writeFile(dir_ / "AREA1" / "MSGH005.BBS", hdr);
  area.setReceived(true);  // the robot's mark of a request, no rewrite called

  raw::Board b = raw::readBoard(dir_.path(), 5);
  EXPECT_EQ(b.headers[2].msgAttr, kMsgLocal | kMsgEchomailPending | kMsgReceived);
  EXPECT_EQ(b.headers[2].firstReply, 4);
  EXPECT_EQ(b.headers[2].subject, "A long message");
  EXPECT_EQ(area.getFirstReply(), 4);

  area.deleteMessage();
  b = raw::readBoard(dir_.path(), 5);
  EXPECT_EQ(b.headers.size(), 5u);
  EXPECT_TRUE(b.headers[2].msgAttr & kMsgDeleted);
  EXPECT_TRUE(area.isDeleted());
  EXPECT_EQ(area.getMsgCount(), 5);
  EXPECT_EQ(raw::count(dir_.path(), 5), 5);

  // A new message's setters touch no stored record.
  const std::string before = readFile(dir_ / "AREA1" / "MSGH005.BBS");
  area.startMessage();
  area.setSubject("fresh");
  area.setReceived(false);
  EXPECT_EQ(readFile(dir_ / "AREA1" / "MSGH005.BBS"), before);
}

// Files of the board whose writes fail with "disk full" after `okWrites`.
class FailingWritesEnv : public testutil::ForwardingEnv {
 public:
  FailingWritesEnv(std::string nameWith, int okWrites)
      : ForwardingEnv(platform::Env::posix()),
        nameWith_(std::move(nameWith)),
        okWrites_(okWrites) {}
  int16_t openFile(std::string_view path, uint8_t mode,
                   std::unique_ptr<platform::File>* out) override {
    int16_t st = base_->openFile(path, mode, out);
    if (st == 0 && path.find(nameWith_) != std::string_view::npos) {
      *out = std::make_unique<File>(std::move(*out), &okWrites_);
    }
    return st;
  }

 private:
  struct File : testutil::ForwardingFile {
    File(std::unique_ptr<platform::File> f, int* ok) : ForwardingFile(std::move(f)), ok_(ok) {}
    int16_t writeAt(int64_t pos, const uint8_t* buf, std::size_t n) override {
      if ((*ok_)-- <= 0) return platform::kStatusDiskFull;
      return file_->writeAt(pos, buf, n);
    }
    int* ok_;
  };
  std::string nameWith_;
  int okWrites_;
};

TEST_F(EzycomAreaTest, AFailedWriteLeavesNoHeaderWithoutItsText) {
  copyPeer();
  const std::string hdrBefore = readFile(dir_ / "AREA1" / "MSGH005.BBS");
  const std::string txtBefore = readFile(dir_ / "AREA1" / "MSGT005.BBS");
  for (const char* file : {"MSGH005", "MSGT005"}) {
    SCOPED_TRACE(file);
    FailingWritesEnv env(file, 0);
    testutil::ScopedEnv scope(&env);
    EzycomArea area;
    open(area, 5);
    EXPECT_EQ(post(area, {.text = "lost\r"}), platform::kStatusDiskFull);
    EXPECT_EQ(area.getMsgCount(), 5);
    EXPECT_EQ(readFile(dir_ / "AREA1" / "MSGH005.BBS"), hdrBefore);
    EXPECT_EQ(readFile(dir_ / "AREA1" / "MSGT005.BBS"), txtBefore);
    EXPECT_EQ(raw::count(dir_.path(), 5), 5);
    EXPECT_EQ(raw::readFast(dir_.path()).size(), 10u);
  }
  // The writing text file was closed on the failed path: the board is free.
  EzycomArea area;
  open(area, 5);
  EXPECT_EQ(post(area, {.text = "stored\r"}), 0);
  EXPECT_EQ(area.getMsgNumber(), 6);
}

TEST_F(EzycomAreaTest, ADamagedBaseReadsWhatLiesInsideItsFiles) {
  copyPeer();
  std::string hdr = readFile(dir_ / "AREA1" / "MSGH005.BBS");
  auto put32 = [&](std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) hdr[at + i] = static_cast<char>(v >> (8 * i));
  };
  put32(0 * 186 + 4, 999999);      // 1: start beyond the text file
  put32(1 * 186 + 8, 0x7FFFFFFF);  // 2: length far beyond it
  put32(2 * 186 + 4, 0xFFFFFFF0);  // 3: a negative start
  hdr += std::string(100, 'x');    // a torn sixth record
  writeFile(dir_ / "AREA1" / "MSGH005.BBS", hdr);

  EzycomArea area;
  open(area, 5);
  EXPECT_EQ(area.getMsgCount(), 5);
  area.seekFrom(1);
  area.readHeader();
  EXPECT_TRUE(readLines(area).empty());
  EXPECT_EQ(area.lastStatus(), kStatusTextOutside);
  area.seekNext();
  area.readHeader();
  std::vector<std::string> lines = readLines(area);  // up to the NUL of text 2
  EXPECT_EQ(lines,
            (std::vector<std::string>{"Dear sysop,", "how do I change my password?", "Bob"}));
  area.seekNext();
  area.readHeader();
  EXPECT_TRUE(readLines(area).empty());
  EXPECT_EQ(area.lastStatus(), kStatusTextOutside);

  // The torn record is overwritten by the next message, whole.
  ASSERT_EQ(post(area, {}), 0);
  EXPECT_EQ(area.getMsgNumber(), 6);
  EXPECT_EQ(readFile(dir_ / "AREA1" / "MSGH005.BBS").size(), 6 * 186u);
  EXPECT_EQ(raw::readBoard(dir_.path(), 5).headers[5].text, std::string("Hi\r\0", 4));
}

TEST_F(EzycomAreaTest, TheCheckFindsWhatDoesNotAgree) {
  copyPeer();
  // Without the peer's repeated records (its fixture test tells of them).
  writeFile(dir_ / "MSGFAST.BBS", readFile(dir_ / "MSGFAST.BBS").substr(0, 7 * 8));
  {
    EzycomArea sound;
    open(sound, 5);
    std::vector<std::string> problems;
    sound.checkFiles(&problems);
    EXPECT_EQ(problems, std::vector<std::string>{});
  }
  std::string hdr = readFile(dir_ / "AREA1" / "MSGH005.BBS");
  hdr[1 * 186 + 8] = 100;  // message 2: 100 bytes at 100, past the file's 1364
  hdr[1 * 186 + 9] = 5;
  hdr += std::string(10, 'x');  // a torn record
  writeFile(dir_ / "AREA1" / "MSGH005.BBS", hdr);
  std::string fast = readFile(dir_ / "MSGFAST.BBS");
  fast += std::string("\0\0\0\0\x05\0\x09\0", 8);  // board 5, message 9
  writeFile(dir_ / "MSGFAST.BBS", fast);
  std::string counts = readFile(dir_ / "MSGCOUNT.BBS");
  counts[8] = 3;  // board 5 counts 3 of its 5 messages
  writeFile(dir_ / "MSGCOUNT.BBS", counts);

  EzycomArea area;
  open(area, 5);
  std::vector<std::string> problems;
  area.checkFiles(&problems);
  EXPECT_EQ(problems,
            (std::vector<std::string>{
                "Ezycom: the header file ends in a torn record (10 bytes)",
                "Ezycom: message 2: its text (1380 bytes at 100) lies outside the text file "
                "(1364 bytes)",
                "Ezycom: the recipient index names message 9, which the board does not hold",
                "Ezycom: the count table counts 3 messages, the header file holds 5",
            }));
}

// Two writers of another program that store into one board at once (no
// deny-write open keeps them apart on Linux) leave a second index record
// for one number, a count above the headers, and text that no header names.
TEST_F(EzycomAreaTest, TheCheckFindsWhatCollidingWritersLeave) {
  {
    EzycomArea area;
    open(area, 5);
    for (const char* to : {"One", "Two", "Three"}) ASSERT_EQ(post(area, {.to = to}), 0);
  }
  std::string fast = readFile(dir_ / "MSGFAST.BBS");
  writeFile(dir_ / "MSGFAST.BBS", fast + fast.substr(8, 8));  // message 2 again
  std::string counts = readFile(dir_ / "MSGCOUNT.BBS");
  counts[8] = 4;
  writeFile(dir_ / "MSGCOUNT.BBS", counts);
  // Message 2's header names the text the second writer wrote over its own.
  std::string hdr = readFile(dir_ / "AREA1" / "MSGH005.BBS");
  hdr[1 * 186 + 4] = 8;  // text start 8 (message 3's), 4 bytes of 4..8 left over
  writeFile(dir_ / "AREA1" / "MSGH005.BBS", hdr);

  EzycomArea area;
  ASSERT_EQ((area.setLocation(locationOf(5, dir_.path())), area.openBaseForReading()), 0);
  std::vector<std::string> problems;
  area.checkFiles(&problems);
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "Ezycom: 4 bytes of the text file (12 bytes) lie in no message's text",
                          "Ezycom: the recipient index names message 2 2 times",
                          "Ezycom: the count table counts 4 messages, the header file holds 3",
                      }));
}

// Four programs open a board that does not exist yet and store a message
// each, at once: the one that sees another's new header file must find the
// text file and the tables made too, and no creator may zero a count that
// another has stored.
TEST_F(EzycomAreaTest, FourProgramsOpeningANewBoardAtOnce) {
  constexpr int kRounds = 40;
  constexpr int kPrograms = 4;
  for (int round = 0; round < kRounds; ++round) {
    const fs::path base = dir_ / std::to_string(round);
    fs::create_directories(base);
    std::vector<pid_t> children;
    for (int p = 0; p < kPrograms; ++p) {
      pid_t pid = fork();
      if (pid == 0) {
        msgarea::AreaPtr area;
        if (!msgarea::openArea(area, "E0005" + base.string())) _exit(1);
        area->setAreaKind(msgarea::kAreaEcho);
        area->startMessage();
        area->setToName("All");
        area->setExportPending(true);
        area->writeLine("x");
        const bool stored = area->writeMessage() == 0;
        _exit(msgarea::closeArea(area) && stored ? 0 : 2);
      }
      children.push_back(pid);
    }
    for (pid_t pid : children) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    }
    EXPECT_EQ(raw::readBoard(base, 5).headers.size(), static_cast<std::size_t>(kPrograms));
    EXPECT_EQ(raw::count(base, 5), kPrograms) << "round " << round;
    EXPECT_EQ(raw::exportFlag(base, 5), 1);
    EXPECT_EQ(readFile(base / "MSGCOUNT.BBS").size(), 2048u);
  }
}

// Runs `hold` in a child process, which takes something (true when it got
// it), keeps it for `holdMs` and then runs `release`; meanwhile this
// process runs `meanwhile`. The child's exit status is checked.
void whileAnotherProcessHolds(const std::function<bool()>& hold, int holdMs,
                              const std::function<bool()>& release,
                              const std::function<void()>& meanwhile) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    char c = hold() ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    usleep(static_cast<useconds_t>(holdMs) * 1000);
    _exit(release() ? 0 : 3);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  meanwhile();
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Another writer of the board holds its text file (deny-write) for a while:
// the message goes in once it lets go.
TEST_F(EzycomAreaTest, AWriterWaitsForTheBoardsOtherWriter) {
  EzycomArea area;
  open(area, 5);
  files::SharedFile text;
  whileAnotherProcessHolds(
      [&] {
        text.bindFile((dir_ / "AREA1" / "MSGT005.BBS").string());
        return text.openRetry(platform::kModeReadWriteDenyWrite);
      },
      300, [] { return true; }, [&] { EXPECT_EQ(post(area, {}), 0); });
  EXPECT_EQ(raw::readBoard(dir_.path(), 5).headers.size(), 1u);
}

// The count word is locked by another program (a classic POSIX record lock,
// as the other Ezycom programs take it): the writer waits for it, and what
// the other one wrote under its lock is counted on, not overwritten.
TEST_F(EzycomAreaTest, TheCountWaitsForAnotherProgramsLock) {
  EzycomArea area;
  open(area, 5);
  int fd = -1;
  whileAnotherProcessHolds(
      [&] {
        fd = ::open((dir_ / "MSGCOUNT.BBS").c_str(), O_RDWR);
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 8;
        fl.l_len = 2;
        return fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0;
      },
      400,
      [&] {
        uint8_t word[2] = {41, 0};
        return pwrite(fd, word, 2, 8) == 2;
      },
      [&] { EXPECT_EQ(post(area, {}), 0); });
  EXPECT_EQ(raw::count(dir_.path(), 5), 42);
}

// A writer killed after its header (before its index record, flag and
// count) leaves the message above the board's count: the next writer's
// lock finds it there and gives it what it lacks, once.
TEST_F(EzycomAreaTest, TheNextLockMendsAMessageStoredWithoutItsSideRecords) {
  {
    EzycomArea area;
    open(area, 5, msgarea::kAreaNetmail);
    ASSERT_EQ(post(area, {.to = "Sysop"}), 0);
    ASSERT_EQ(post(area, {.to = "Bob", .exportPending = true}), 0);
  }
  std::string fast = readFile(dir_ / "MSGFAST.BBS");
  writeFile(dir_ / "MSGFAST.BBS", fast.substr(0, 8 + 3));  // Bob's record torn
  std::string counts = readFile(dir_ / "MSGCOUNT.BBS");
  counts[8] = 1;
  writeFile(dir_ / "MSGCOUNT.BBS", counts);
  std::string flags = readFile(dir_ / "MSGEXPRT.BBS");
  flags[4] = 0;
  writeFile(dir_ / "MSGEXPRT.BBS", flags);

  // A local board's message raises no flag: the flag is the mend's.
  EzycomArea area;
  open(area, 5, msgarea::kAreaLocal);
  ASSERT_TRUE(area.lockBase());
  ASSERT_EQ(post(area, {.to = "All"}), 0);
  // Written back at the last release, not before.
  EXPECT_EQ(raw::count(dir_.path(), 5), 1);
  ASSERT_TRUE(area.unlockBase());
  EXPECT_FALSE(area.unlockBase());

  EXPECT_EQ(raw::count(dir_.path(), 5), 3);
  EXPECT_EQ(raw::exportFlag(dir_.path(), 5), 1);
  std::vector<raw::FastRecord> records = raw::readFast(dir_.path());
  ASSERT_EQ(readFile(dir_ / "MSGFAST.BBS").size(), 3 * 8u);
  std::set<std::pair<uint16_t, uint32_t>> named;
  for (const raw::FastRecord& r : records) named.insert({r.number, r.crc});
  const std::set<std::pair<uint16_t, uint32_t>> want = {
      {1, raw::nameCrc("SYSOP")}, {2, raw::nameCrc("BOB")}, {3, raw::nameCrc("ALL")}};
  EXPECT_EQ(named, want);
}

}  // namespace
}  // namespace ezycom
