#include "formats/msg/msg_file_area.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace std::string_literals;

#include "formats/msg/msg_dir_scan.h"
#include "platform/env.h"
#include "support/coding.h"
#include "support/dates.h"
#include "support/line_scan.h"
#include "support/strings.h"
#include "tests/testing/fault_env.h"
#include "tests/testing/forwarding_env.h"
#include "tests/testing/other_programs.h"
#include "tests/testing/test_util.h"

namespace msgfmt {
namespace {

namespace fs = std::filesystem;
using support::NetAddress;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

// A stored message built byte by byte: the header fields the tests need and
// the text as given.
std::string messageFile(const std::string& to, const std::string& text, uint16_t attr = 0,
                        const std::string& date = "01 Jan 99  12:34:56") {
  std::string h(kHeaderSize, '\0');
  auto put = [&](int32_t off, const std::string& s) { h.replace(off, s.size(), s); };
  put(kOffFrom, "Sender");
  put(kOffTo, to);
  put(kOffSubject, "Subject");
  put(kOffDate, date);
  uint8_t w[2];
  support::encodeFixed16(w, attr);
  put(kOffAttrLow, std::string(reinterpret_cast<char*>(w), 2));
  support::encodeFixed16(w, 5020);
  put(kOffOrigNet, std::string(reinterpret_cast<char*>(w), 2));
  support::encodeFixed16(w, 1234);
  put(kOffOrigNode, std::string(reinterpret_cast<char*>(w), 2));
  return h + text;
}

class MsgAreaTest : public ::testing::Test {
 protected:
  void SetUp() override { DirScanMemory::forget(); }
  std::string dirName() const { return (dir_.path() / "net").string(); }
  void put(const std::string& name, const std::string& bytes) {
    writeFile(dir_.path() / "net" / name, bytes);
  }
  std::string file(const std::string& name) { return readFile(dir_.path() / "net" / name); }
  bool exists(const std::string& name) { return fs::exists(dir_.path() / "net" / name); }
  std::unique_ptr<MsgFileArea> open(uint8_t kind = msgarea::kAreaNetmail) {
    fs::create_directories(dir_.path() / "net");
    auto a = std::make_unique<MsgFileArea>();
    a->setLocation(dirName());
    EXPECT_EQ(a->openBase(), 0);
    a->setAreaKind(kind);
    return a;
  }
  // The area over a directory holding `bytes` as message 2, at that message
  // with its header read.
  std::unique_ptr<MsgFileArea> openMessage(const std::string& bytes) {
    put("2.msg", bytes);
    DirScanMemory::forget();
    auto a = open();
    a->seekFrom(2);
    a->readHeader();
    return a;
  }
  int16_t writeSimple(MsgFileArea& a, const std::string& text = "Hello") {
    a.startMessage();
    a.setFromName("Robot");
    a.setToName("User");
    a.setSubject("Re: help");
    a.setDateText("03-15-99");
    a.setTimeText("12:34:56");
    a.writeLine(text);
    return a.writeMessage();
  }
  TempDir dir_;
};

TEST_F(MsgAreaTest, NumbersComeFromTheScan) {
  put("1.MSG", messageFile("a", ""));
  put("2.msg", messageFile("b", ""));
  put("7.Msg", messageFile("c", ""));
  put("READ.ME", "x");
  put("32000.MSG", messageFile("d", ""));
  auto a = open();
  EXPECT_EQ(a->getMsgCount(), 3);
  EXPECT_EQ(a->getHighestNumber(), 7);
  a->seekFrom(3);
  EXPECT_EQ(a->getMsgNumber(), 7);
  a->seekNext();
  EXPECT_EQ(a->getMsgNumber(), 0);
  EXPECT_FALSE(a->msgFound());
  a->setPosition(7);
  a->seekPrev();
  EXPECT_EQ(a->getMsgNumber(), 2);
  a->setPosition(1);
  a->seekPrev();
  EXPECT_EQ(a->getMsgNumber(), 0);
  a->seekPrev();
  EXPECT_EQ(a->getMsgNumber(), 0);
  EXPECT_EQ(a->seekLast(), 7);
}

// A FIFO would hang the open, a link could lead out of the directory, a
// directory is no file: none of them is a message.
TEST_F(MsgAreaTest, OnlyRegularFilesAreMessages) {
  put("2.msg", messageFile("a", ""));
  fs::create_directories(dir_.path() / "net" / "3.msg");
  ASSERT_EQ(mkfifo((dir_.path() / "net" / "4.msg").c_str(), 0644), 0);
  fs::create_symlink("2.msg", dir_.path() / "net" / "5.msg");
  fs::create_symlink("nowhere", dir_.path() / "net" / "6.msg");
  auto a = open();
  EXPECT_EQ(a->getMsgCount(), 1);
  EXPECT_EQ(a->getHighestNumber(), 2);
}

// Entries that take a message's place after the scan, or are reached by a
// number the scan did not give: a FIFO opens without waiting for a writer
// and is no message, a link is not followed (a mark set through it would
// change a file outside the directory). A child process runs the reads,
// so that a hang shows as a failure instead of stopping the tests.
TEST_F(MsgAreaTest, AFifoOrALinkInAMessagesPlaceIsNoMessage) {
  put("2.msg", messageFile("target", "Text\r"));
  put("3.msg", messageFile("three", "Three\r"));
  auto a = open();
  fs::remove(dir_.path() / "net" / "3.msg");
  ASSERT_EQ(mkfifo((dir_.path() / "net" / "3.msg").c_str(), 0644), 0);
  fs::create_symlink("2.msg", dir_.path() / "net" / "4.msg");
  const std::string before = file("2.msg");
  pid_t pid = fork();
  if (pid == 0) {
    alarm(10);
    bool ok = true;
    for (int32_t n : {3, 4}) {
      a->setPosition(n);
      a->readHeader();
      ok = ok && a->status() == kStatusNoMessageFile && a->getToName().empty();
      a->setReceived(true);
    }
    a->setPosition(2);
    a->readHeader();  // the area moves on: any change would be written now
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(file("2.msg"), before);
}

// A file shorter than a header is no message: it reads as nothing, a mark
// leaves it as it is, and the walk after that passes it by.
TEST_F(MsgAreaTest, AFileShorterThanAHeaderIsNoMessage) {
  put("2.msg", messageFile("two", "Two\r"));
  const std::string shortFile(kHeaderSize - 1, 'x');
  put("3.msg", shortFile);
  put("4.msg", "");
  auto a = open();
  for (int32_t n : {3, 4}) {
    a->setPosition(n);
    a->readHeader();
    EXPECT_EQ(a->status(), kStatusNotAMessage) << n;
    EXPECT_EQ(a->getToName(), "") << n;
    EXPECT_TRUE(a->textEnded() || a->readLine(80).empty()) << n;
    a->setReceived(true);
    a->setToName("padded");
  }
  a->seekFrom(1);
  a->readHeader();  // moves on: a change would be written now
  EXPECT_EQ(file("3.msg"), shortFile);
  EXPECT_EQ(file("4.msg"), "");
  std::vector<int32_t> walked;
  for (a->seekFrom(1); a->msgFound(); a->seekNext()) walked.push_back(a->getMsgNumber());
  EXPECT_EQ(walked, (std::vector<int32_t>{2}));
}

// Of two spellings of one number the byte-wise smaller is read, whatever
// order the directory keeps them in.
TEST_F(MsgAreaTest, CaseTwinsReadUnderTheSmallerSpelling) {
  put("12.msg", messageFile("lower", ""));
  put("12.MSG", messageFile("upper", ""));
  put("0012.msg", messageFile("zeros", ""));
  auto a = open();
  EXPECT_EQ(a->getMsgCount(), 1);
  a->seekFrom(12);
  a->readHeader();
  EXPECT_EQ(a->getToName(), "zeros");
}

TEST_F(MsgAreaTest, EmptyDirectory) {
  auto a = open();
  EXPECT_EQ(a->getHighestNumber(), 0);
  EXPECT_EQ(a->getMsgCount(), 0);
  a->seekFrom(1);
  EXPECT_FALSE(a->msgFound());
  EXPECT_EQ(a->seekLast(), 0);
  EXPECT_FALSE(a->msgFound());
}

TEST_F(MsgAreaTest, CaseVariantsAreOneNumberAndReadUnderTheirOwnName) {
  for (const char* name : {"12.MSG", "12.msg", "12.Msg"}) {
    SCOPED_TRACE(name);
    fs::remove_all(dir_.path() / "net");
    DirScanMemory::forget();
    put(name, messageFile(std::string("To ") + name, "Text\r"));
    auto a = open();
    EXPECT_EQ(a->getMsgCount(), 1);
    a->seekFrom(1);
    ASSERT_EQ(a->getMsgNumber(), 12);
    a->readHeader();
    EXPECT_EQ(a->status(), 0);
    EXPECT_EQ(a->getToName(), std::string("To ") + name);
    EXPECT_FALSE(a->isDeleted());
  }
}

TEST_F(MsgAreaTest, LinesOfAStoredText) {
  struct Case {
    std::string text;
    uint16_t maxLen;
    std::vector<std::pair<std::string, bool>> lines;  // line, textEnded after it
  } cases[] = {
      {"Hello\rWorld\r\0"s, 80, {{"Hello", false}, {"World", false}, {"", false}, {"", true}}},
      {"Hello\rWorld\r", 80, {{"Hello", false}, {"World", false}, {"", true}}},
      {"one two three\r", 8, {{"one two ", false}, {"three", false}, {"", true}}},
      {"abcdefg\r", 4, {{"abcd", false}, {"efg", false}, {"", true}}},
      {"a\x8D"
       "b\r",
       80,
       {{"ab", false}, {"", true}}},
      {"line\r\nnext\r", 80, {{"line", false}, {"next", false}, {"", true}}},
      // A full line goes back to its last blank across a dropped byte.
      {"ab cd\x8D"
       "efgh\r",
       6,
       {{"ab ", false}, {"cdefgh", false}, {"", false}, {"", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = openMessage(messageFile("x", c.text));
    for (const auto& [line, ended] : c.lines) {
      EXPECT_EQ(a->readLine(c.maxLen), line);
      EXPECT_EQ(a->textEnded(), ended) << line;
    }
  }
}

// The line reader's rules written out plainly over the bytes of a text,
// one call at a time: what every path of MsgFileArea::readLine (lines handed
// out where they lie in the window, lines put together byte by byte) must
// give. `end` is the end of the text; a call reads up to 255 bytes from
// `pos` whatever `end` says.
struct PlainLineReader {
  std::string bytes;  // the whole file
  std::size_t pos = kHeaderSize;
  std::size_t end = 0;
  bool wrapped = false;
  bool ended = false;

  std::string read(uint16_t maxLen) {
    const std::size_t m = std::min<uint16_t>(maxLen, 254);
    bool continuation = wrapped;
    wrapped = true;
    if (pos >= end) {
      ended = true;
      ++pos;
      return std::string();
    }
    const std::string block = bytes.substr(pos, 255);
    std::string taken;
    bool spaceTaken = false;
    std::size_t lengthAtSpace = 0, afterSpace = 0, idx = 0;
    while (taken.size() < m && !ended) {
      const uint8_t b = static_cast<uint8_t>(block[idx]);
      if (b == 13) {
        wrapped = false;
        pos += idx + 1;
        return taken;
      }
      if (b == ' ' && taken.empty() && continuation) {
        continuation = false;
      } else if (b == ' ') {
        taken += ' ';
        spaceTaken = true;
        lengthAtSpace = taken.size();
        afterSpace = pos + idx + 1;
      } else if (b != 0 && b != 10 && b != support::kSoftCr) {
        taken += static_cast<char>(b);
      }
      if (++idx >= block.size()) {
        pos += block.size();
        return taken;
      }
    }
    if (!spaceTaken) {
      pos += idx;
      return taken;
    }
    pos = afterSpace;
    return taken.substr(0, lengthAtSpace);
  }
};

// Random texts of every kind of byte the rules treat apart, long enough to
// move the window, read at several lengths: the area gives what the plain
// reader gives, line by line, with the same position and marks. The first
// line ends with a return, so the text ends where the file does.
TEST_F(MsgAreaTest, ReadLineFollowsThePlainRules) {
  static const char kSome[] = "\r\r\r\n\x8D\x01 ITFabcxyz";
  const std::string kBytes = std::string(kSome, sizeof kSome - 1) + '\0';
  uint32_t x = 12345;
  auto next = [&x] { return (x = x * 1103515245u + 12345u) >> 16; };
  for (int round = 0; round < 60; ++round) {
    std::string text = "x\r";
    const std::size_t length = round % 3 == 0 ? 9000 : next() % 600;
    while (text.size() < length) {
      // Runs of letters make lines of every length, up to and past 254.
      const uint32_t r = next() % 100;
      if (r < 60)
        text += std::string(1 + next() % 90, static_cast<char>('a' + r % 26));
      else
        text += kBytes[next() % kBytes.size()];
    }
    text += '\0';
    const uint16_t maxLen = std::vector<uint16_t>{4, 8, 79, 128, 254, 255, 300}[round % 7];
    SCOPED_TRACE(testing::Message() << "round " << round << ", maxLen " << maxLen);
    auto a = openMessage(messageFile("x", text));
    PlainLineReader plain;
    plain.bytes = file("2.msg");
    plain.end = plain.bytes.size();
    for (int line = 0; line < 20000 && !plain.ended; ++line) {
      const std::string want = plain.read(maxLen);
      ASSERT_EQ(std::string(a->readLine(maxLen)), want) << "line " << line;
      ASSERT_EQ(a->textEnded(), plain.ended) << "line " << line;
      ASSERT_EQ(a->lastLineWrapped(), plain.wrapped) << "line " << line;
      ASSERT_EQ(a->getTextPos(), static_cast<int32_t>(plain.pos)) << "line " << line;
    }
  }
}

// readHeader's scan for control lines and the text's end, step by step as
// the rules give it, over the plain reader: the zones and points it finds
// and where the text ends.
struct PlainScan {
  NetAddress dest{1, 0, 0, 0}, orig{1, 0, 0, 0};
  std::size_t textEnd = 0;

  void parse(std::string line) {
    if (!line.empty() && line[0] == '\n') line.erase(0, 1);
    if (!line.empty() && line[0] == '\x01') line.erase(0, 1);
    const std::string head = support::upperCase(line.substr(0, 4));
    auto word = [&](int n) { return support::trimBoth(support::extractWord(line, n), ' '); };
    if (head == "INTL") {
      auto zone = [&](int n) -> uint16_t {
        std::string w = word(n);
        uint16_t z = 0;
        std::size_t colon = w.find(':');
        if (colon == std::string::npos || support::strToWord(w.substr(0, colon), &z) != 0) return 0;
        return z;
      };
      dest.zone = zone(2);
      orig.zone = zone(3);
    }
    uint16_t point = 0;
    if (head == "TOPT" && support::strToWord(word(2), &point) == 0) dest.point = point;
    if (head == "FMPT" && support::strToWord(word(2), &point) == 0) orig.point = point;
  }

  explicit PlainScan(const std::string& bytes) {
    PlainLineReader r;
    r.bytes = bytes;
    r.end = bytes.size();
    auto byteAt = [&](std::size_t at) {
      return at < bytes.size() ? static_cast<uint8_t>(bytes[at]) : 0;
    };
    parse(r.read(128));
    --r.pos;
    uint8_t scan = byteAt(r.pos);
    std::size_t found = 0;
    while (found == 0 && r.pos <= r.end) {
      if (scan == 0) {
        found = r.pos;
      } else if (scan == 13) {
        ++r.pos;
        std::string line = r.read(128);
        parse(line);
        if (!line.empty()) --r.pos;
      } else {
        ++r.pos;
        scan = byteAt(r.pos);
      }
    }
    textEnd = found != 0 ? found : r.end;
  }
};

// Random texts made of control lines, lines that only look like them, long
// and short lines and the bytes the rules drop: readHeader finds the zones,
// points and text end that the plain scan finds, and the lines then read
// as the plain reader reads them up to that end.
TEST_F(MsgAreaTest, TheHeaderScanFollowsThePlainRules) {
  static const char* const kPieces[] = {"\x01INTL 2:5020/1 1:234/5\r",
                                        "\x01TOPT 7\r",
                                        "\x01"
                                        "FMPT 3\r",
                                        "intl 3:1/2 4:5/6\r",
                                        "TOPT 9",
                                        "\x01MSGID: 2:5020/1 abc\r",
                                        "Topt;5\r",
                                        "IN\x8DTL 6:1/1 7:1/1\r",
                                        "\r",
                                        "\r\r",
                                        "\x01\x01"
                                        "FMPT 4\r",
                                        "the tosser today\r",
                                        "F",
                                        "\n",
                                        "\x8D",
                                        " ",
                                        "\0",
                                        "xyz\r"};
  uint32_t x = 777;
  auto next = [&x] { return (x = x * 1103515245u + 12345u) >> 16; };
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const std::size_t pieces = next() % 40;
    for (std::size_t i = 0; i < pieces; ++i) {
      const uint32_t r = next() % 100;
      if (r < 15)
        text += std::string(1 + next() % 200, 'w') + (r < 10 ? " tail\r" : "");
      else
        text += kPieces[next() % (sizeof kPieces / sizeof kPieces[0])];
    }
    if (round % 2 == 0) text += '\0';
    SCOPED_TRACE(testing::Message() << "round " << round);
    auto a = openMessage(messageFile("x", text));
    const std::string bytes = file("2.msg");
    PlainScan plain(bytes);
    NetAddress dest, orig;
    a->getDestAddress(dest);
    a->getOrigAddress(orig);
    EXPECT_EQ(dest.zone, plain.dest.zone);
    EXPECT_EQ(dest.point, plain.dest.point);
    EXPECT_EQ(orig.zone, plain.orig.zone);
    EXPECT_EQ(orig.point, plain.orig.point);
    PlainLineReader r;
    r.bytes = bytes;
    r.end = plain.textEnd;
    for (int line = 0; line < 2000 && !r.ended; ++line) {
      const std::string want = r.read(79);
      ASSERT_EQ(std::string(a->readLine(79)), want) << "line " << line;
      ASSERT_EQ(a->getTextPos(), static_cast<int32_t>(r.pos)) << "line " << line;
    }
  }
}

// The text is scanned at its first use; a text position set before then
// stays, and the control lines still count.
TEST_F(MsgAreaTest, APositionSetBeforeTheFirstReadStays) {
  const std::string intl = "\x01INTL 2:5020/1 3:1/1\r";
  auto a = openMessage(messageFile("x", intl + "Hello world\r\0"s));
  a->setTextPos(kHeaderSize + static_cast<int32_t>(intl.size()) + 6);
  EXPECT_EQ(a->readLine(80), "world");
  NetAddress dest;
  a->getDestAddress(dest);
  EXPECT_EQ(dest.zone, 2);
  a->rewindText();
  EXPECT_EQ(a->readLine(80), intl.substr(0, intl.size() - 1));
}

// The header's fields answer the same before and after the whole text of
// a long message was read, and a mark set then reaches the file.
TEST_F(MsgAreaTest, HeaderFieldsAfterALongText) {
  std::string text;
  while (text.size() < 9000) text += "a line of the long text\r";
  auto a = openMessage(messageFile("Robot", text, kAttrPrivate));
  while (!a->textEnded()) a->readLine(80);
  EXPECT_EQ(a->getToName(), "Robot");
  EXPECT_EQ(a->getSubject(), "Subject");
  EXPECT_TRUE(a->isPrivate());
  a->setReceived(true);
  EXPECT_TRUE(a->isReceived());
  a->seekFrom(1);
  a->readHeader();
  const std::string f = file("2.msg");
  EXPECT_EQ(support::decodeFixed16(reinterpret_cast<const uint8_t*>(f.data()) + kOffAttrLow),
            kAttrPrivate | kAttrReceived);
  EXPECT_EQ(f.substr(kHeaderSize), text);
}

TEST_F(MsgAreaTest, WrappedLinesDropOneLeadingSpace) {
  auto a = openMessage(messageFile("x", "aaaa  bb\r"));
  EXPECT_EQ(a->readLine(4), "aaaa");
  EXPECT_TRUE(a->lastLineWrapped());
  EXPECT_EQ(a->readLine(80), " bb");  // the second space is kept
  EXPECT_FALSE(a->lastLineWrapped());
}

TEST_F(MsgAreaTest, ReadLineLongerThanTheLimit) {
  std::string longLine(300, 'x');
  auto a = openMessage(messageFile("x", longLine + "\r"));
  EXPECT_EQ(a->readLine(300).size(), 254u);
}

TEST_F(MsgAreaTest, ReadBodyLineSkipsControlLines) {
  auto a = openMessage(messageFile("x", "\x01MSGID: 1\r\x01PID: x\rHello\r"));
  EXPECT_EQ(a->readBodyLine(80), "Hello");
}

TEST_F(MsgAreaTest, AddressesFromControlLines) {
  struct Case {
    std::string text;
    std::string orig, dest;
  } cases[] = {
      {"\x01INTL 2:234/5 2:5020/1234\r\x01"
       "FMPT 5\rHi\r",
       "2:5020/1234.5", "2:0/0"},
      {"Hi\r", "1:5020/1234", "1:0/0"},
      {"\x01INTL 2:123/456 1:234/5\r\x01TOPT 7\r", "1:5020/1234", "2:0/0.7"},
      // Control lines are looked for in lines of at most 128 bytes, so the
      // rest of a longer line counts as a line of its own.
      {"x\r" + std::string(127, 'a') + "\r\x01INTL 2:1/1 3:2/2\r", "3:5020/1234", "2:0/0"},
      {"x\r" + std::string(128, 'a') + "INTL 2:1/1 3:2/2\r", "3:5020/1234", "2:0/0"},
      {"x\r" + std::string(127, 'a') + "INTL 2:1/1 3:2/2\r", "1:5020/1234", "1:0/0"},
      {"x\r" + std::string(123, 'a') + " INTL 2:1/1 3:2/2\r", "3:5020/1234", "2:0/0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = openMessage(messageFile("x", c.text));
    NetAddress o, d;
    a->getOrigAddress(o);
    a->getDestAddress(d);
    EXPECT_EQ(support::formatNetAddress(o), c.orig);
    EXPECT_EQ(support::formatNetAddress(d), c.dest);
  }
}

TEST_F(MsgAreaTest, UnreadableDateGivesTheDefaults) {
  auto a = openMessage(messageFile("x", "", 0, "1999-03-15"));
  EXPECT_EQ(a->getDateText(), "09-06-89");
  EXPECT_EQ(a->getTimeText(), "19:76");
}

TEST_F(MsgAreaTest, FirstMessageOfAnEmptyDirectoryIsTwo) {
  auto a = open();
  ASSERT_EQ(writeSimple(*a), 0);
  EXPECT_EQ(a->getMsgNumber(), 2);
  EXPECT_TRUE(exists("2.msg"));
  EXPECT_FALSE(exists("1.msg"));
  ASSERT_EQ(writeSimple(*a), 0);
  EXPECT_EQ(a->getMsgNumber(), 3);
  EXPECT_TRUE(exists("3.msg"));
  // No temporary file stays behind.
  int files = 0;
  for (auto& e : fs::directory_iterator(dir_.path() / "net")) files += e.is_regular_file();
  EXPECT_EQ(files, 2);
}

// A store changes the directory in two steps: the unnamed file made in it,
// and the link that names it; a text of several windows goes out in one
// write between them, and the message reads back whole.
TEST_F(MsgAreaTest, AStoreIsAnUnnamedFileOneWriteAndALink) {
  auto a = open();
  std::string text;
  while (text.size() < 9000) text += "A line of the text that is long enough to fill windows. ";
  testutil::FaultEnv env(testutil::FaultEnv::kCount, 0);
  env.keepTrace(true);
  {
    testutil::ScopedEnv scoped(&env);
    ASSERT_EQ(writeSimple(*a, text), 0);
  }
  ASSERT_EQ(env.trace().size(), 3u);
  EXPECT_EQ(env.trace()[0], "create in net");
  EXPECT_EQ(env.trace()[1].rfind("write ", 0), 0u) << env.trace()[1];
  EXPECT_EQ(env.trace()[2], "link 2.msg");
  const std::string stored = file("2.msg");
  EXPECT_EQ(stored.substr(kHeaderSize), text + "\r" + std::string(1, '\0'));
}

TEST_F(MsgAreaTest, NextNumberFollowsTheHighest) {
  put("3.MSG", messageFile("a", ""));
  put("10.MSG", messageFile("b", ""));
  auto a = open();
  ASSERT_EQ(writeSimple(*a), 0);
  EXPECT_EQ(a->getMsgNumber(), 11);
  EXPECT_TRUE(exists("11.msg"));
}

TEST_F(MsgAreaTest, ANumberTakenMeanwhileIsNeverReplaced) {
  // Both roads of a store: the unnamed file linked in, and (an Env that
  // makes no unnamed files) the temporary name renamed.
  testutil::ForwardingEnv withoutUnnamed(platform::Env::current());
  platform::Env* const roads[] = {platform::Env::current(), &withoutUnnamed};
  for (platform::Env* env : roads) {
    // Each spelling that another program may use for the number we pick.
    for (const char* rival : {"11.msg", "11.MSG", "11.Msg"}) {
      SCOPED_TRACE(std::string(rival) + (env == &withoutUnnamed ? " under a temporary name" : ""));
      testutil::ScopedEnv scoped(env);
      fs::remove_all(dir_.path() / "net");
      DirScanMemory::forget();
      put("10.msg", messageFile("a", ""));
      auto a = open();
      a->startMessage();
      a->writeLine("ours");
      std::string theirs = messageFile("theirs", "not ours\r");
      put(rival, theirs);  // between the scan and the store
      ASSERT_EQ(a->writeMessage(), 0);
      EXPECT_EQ(a->getMsgNumber(), 12);
      EXPECT_EQ(file(rival), theirs);
      EXPECT_TRUE(exists("12.msg"));
    }
  }
}

// Entries that are no messages but hold the numbers above the highest (a
// directory, a dangling link): the store steps past them instead of giving
// up.
TEST_F(MsgAreaTest, AStoreStepsPastNamesThatAreTaken) {
  put("2.msg", messageFile("a", ""));
  fs::create_directories(dir_.path() / "net" / "3.msg");
  fs::create_symlink("nowhere", dir_.path() / "net" / "4.msg");
  auto a = open();
  ASSERT_EQ(writeSimple(*a), 0);
  EXPECT_EQ(a->getMsgNumber(), 5);
  EXPECT_TRUE(exists("5.msg"));
  EXPECT_TRUE(fs::is_directory(dir_.path() / "net" / "3.msg"));

  // A store that really fails says why: the rename's own status.
  class NoRename final : public testutil::ForwardingEnv {
   public:
    using ForwardingEnv::ForwardingEnv;
    int16_t renameNoReplace(std::string_view, std::string_view) override {
      return platform::kStatusAccessDenied;
    }
  };
  NoRename env(platform::Env::current());
  testutil::ScopedEnv scoped(&env);
  EXPECT_EQ(writeSimple(*a), platform::kStatusAccessDenied);
}

// Four writers of ours at once, each message through its own open: every
// one is stored, under a number of its own.
// What a killed writer leaves: its temporary file, under a name no tosser
// takes for a message; the first open of the directory clears the stale
// ones of that kind and leaves everything else alone.
TEST_F(MsgAreaTest, StaleTemporaryFilesOfAKilledWriterGo) {
  fs::create_directories(dir_.path() / "net");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(25);
  for (const char* name : {"abcdefgh.msg-tmp", "abcdefgh", "abcdefgh.tmp", "2.msg"}) {
    put(name, std::string(200, 'x'));
    fs::last_write_time(dir_.path() / "net" / name, old);
  }
  put("zyxwvuts.msg-tmp", "being written");
  auto a = open();
  EXPECT_FALSE(exists("abcdefgh.msg-tmp"));
  for (const char* kept : {"abcdefgh", "abcdefgh.tmp", "2.msg", "zyxwvuts.msg-tmp"}) {
    EXPECT_TRUE(exists(kept)) << kept;
  }
  // A message being composed has no name at all until it is stored; where
  // the file system makes no unnamed files (an Env without them), it
  // carries a temporary name of that kind.
  auto entriesWhileComposing = [&] {
    a->startMessage();
    a->writeLine("being composed");
    int count = 0, temporary = 0;
    for (const auto& e : fs::directory_iterator(dir_.path() / "net")) {
      const std::string name = e.path().filename().string();
      ++count;
      temporary += name.size() == 16 && name != "zyxwvuts.msg-tmp" && name.substr(8) == ".msg-tmp";
    }
    a->startMessage();  // discards it
    return std::make_pair(count, temporary);
  };
  EXPECT_EQ(entriesWhileComposing(), std::make_pair(4, 0));
  testutil::ForwardingEnv withoutUnnamed(platform::Env::current());
  testutil::ScopedEnv scoped(&withoutUnnamed);
  EXPECT_EQ(entriesWhileComposing(), std::make_pair(5, 1));
}

TEST_F(MsgAreaTest, FourWritersAtOnceStoreEveryMessage) {
  constexpr int kWriters = 4;
  constexpr int kEach = 100;
  fs::create_directories(dir_.path() / "net");
  EXPECT_TRUE(testutil::runWriterProcesses(kWriters, [&](int w) {
    int failures = 0;
    for (int i = 0; i < kEach; ++i) {
      MsgFileArea area;
      area.setLocation(dirName());
      if (!area.baseExists() || area.openBase() != 0) {
        ++failures;
        continue;
      }
      area.setAreaKind(msgarea::kAreaNetmail);
      if (writeSimple(area, "w" + std::to_string(w) + "-" + std::to_string(i)) != 0) ++failures;
    }
    return failures == 0;
  }));
  std::set<std::string> texts;
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir_.path() / "net")) {
    ++files;
    const std::string bytes = readFile(e.path());
    texts.insert(bytes.substr(kHeaderSize));
  }
  EXPECT_EQ(files, kWriters * kEach);  // no temporary file left either
  EXPECT_EQ(texts.size(), static_cast<std::size_t>(kWriters * kEach));
}

TEST_F(MsgAreaTest, NoNumberPastTheTopOfTheRange) {
  put("31999.msg", messageFile("a", ""));
  auto a = open();
  EXPECT_EQ(writeSimple(*a), kStatusNoNumberLeft);
  EXPECT_FALSE(exists("32000.msg"));
  EXPECT_EQ(a->getMsgCount(), 1);
}

TEST_F(MsgAreaTest, WrittenHeaderAndText) {
  auto a = open();
  a->startMessage();
  a->setDateText("03-15-99");
  a->setTimeText("12:34:56");
  a->setLocal(true);
  a->setPrivate(true);
  a->setDestAddress(NetAddress{2, 123, 456, 7});
  a->setOrigAddress(NetAddress{2, 234, 5, 0});
  a->setFromName("Robot");
  a->setToName("User");
  a->setSubject("Re: help");
  a->writeLine("Hello");
  ASSERT_EQ(a->writeMessage(), 0);
  std::string f = file("2.msg");
  ASSERT_GE(f.size(), 190u);
  EXPECT_EQ(f.substr(kOffDate, 20), std::string("15 Mar 99  12:34:56\0", 20));
  EXPECT_EQ(support::decodeFixed16(reinterpret_cast<const uint8_t*>(f.data()) + kOffAttrLow),
            kAttrLocal | kAttrPrivate);
  EXPECT_EQ(f.substr(190), "\x01TOPT 7\r\x01INTL 2:123/456 2:234/5\rHello\r"s + '\0');
  support::DosDateTime written =
      decodeStamp(reinterpret_cast<const uint8_t*>(f.data()) + kOffDateWritten);
  support::DateTimeFields w = support::unpackDosDateTime(written);
  EXPECT_EQ(w.year, 1999);
  EXPECT_EQ(w.month, 3);
  EXPECT_EQ(w.day, 15);
  EXPECT_EQ(w.hour, 12);
  EXPECT_EQ(w.minute, 34);
  EXPECT_EQ(a->getTimeText(), "12:34");
  // The date word comes first, as peers read the stamp: 15 Mar 1999, then
  // 12:34:00.
  const auto* raw = reinterpret_cast<const uint8_t*>(f.data());
  EXPECT_EQ(support::decodeFixed16(raw + kOffDateWritten), (19 << 9) | (3 << 5) | 15);
  EXPECT_EQ(support::decodeFixed16(raw + kOffDateWritten + 2), (12 << 11) | (34 << 5));
  const auto arrived = support::unpackDosDateTime(decodeStamp(raw + kOffDateArrived));
  EXPECT_GE(arrived.year, 2020);
  EXPECT_LE(arrived.month, 12);

  // Read back through a new area.
  auto b = open();
  b->seekFrom(2);
  b->readHeader();
  NetAddress o, d;
  b->getOrigAddress(o);
  b->getDestAddress(d);
  EXPECT_EQ(o, (NetAddress{2, 234, 5, 0}));
  EXPECT_EQ(d, (NetAddress{2, 123, 456, 7}));
  EXPECT_EQ(b->getFromName(), "Robot");
  EXPECT_EQ(b->getDateText(), "03-15-99");
  EXPECT_TRUE(b->isLocal());
  EXPECT_FALSE(b->isReceived());
}

TEST_F(MsgAreaTest, ControlLinesOfTheAddressSetters) {
  struct Case {
    uint8_t kind;
    bool lineFirst;  // writeLine("Hello") before the address, else writeText
    std::string text;
  } cases[] = {
      {msgarea::kAreaNetmail, false,
       "Hello\r\x01TOPT 7\r\x01"
       "FMPT 3\r\x01INTL 2:123/456 1:234/5\r"},
      {msgarea::kAreaNetmail, true,
       "Hello\r\x01TOPT 7\r\x01"
       "FMPT 3\r\x01INTL 2:123/456 1:234/5\r"},
      {msgarea::kAreaEcho, false, "Hello"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_.path() / "net");
    DirScanMemory::forget();
    auto a = open(c.kind);
    a->startMessage();
    if (c.lineFirst)
      a->writeLine("Hello");
    else
      a->writeText("Hello");
    a->setDestAddress(NetAddress{2, 123, 456, 7});
    a->setOrigAddress(NetAddress{1, 234, 5, 3});
    ASSERT_EQ(a->writeMessage(), 0);
    EXPECT_EQ(file("2.msg").substr(190), c.text + '\0');
  }
}

TEST_F(MsgAreaTest, DateStampYears) {
  struct Case {
    std::string date;
    int year;
  } cases[] = {{"03-15-99", 1999}, {"03-15-05", 2005}, {"03-15-79", 2079}, {"03-15-80", 1980}};
  for (const Case& c : cases) {
    fs::remove_all(dir_.path() / "net");
    DirScanMemory::forget();
    auto a = open();
    a->startMessage();
    a->setDateText(c.date);
    a->setTimeText("12:34");
    ASSERT_EQ(a->writeMessage(), 0);
    std::string f = file("2.msg");
    EXPECT_EQ(f.substr(kOffDate, 20),
              std::string("15 Mar ") + c.date.substr(6) + "  12:34:00" + '\0');
    auto w = support::unpackDosDateTime(
        decodeStamp(reinterpret_cast<const uint8_t*>(f.data()) + kOffDateWritten));
    EXPECT_EQ(w.year, c.year) << c.date;
  }
}

// Text in runs that cross the window several times, single bytes among
// them, a header field and the date set again after the text: the file
// holds every byte where one write per byte would have put it, and the
// stamps of the date that stands at the store.
TEST_F(MsgAreaTest, ALongTextInRunsLandsByteForByte) {
  auto a = open(msgarea::kAreaLocal);
  a->startMessage();
  a->setDateText("01-01-99");
  a->setTimeText("10:00");
  std::string want;
  for (int i = 0; i < 40; ++i) {
    std::string run(1 + (i * 577) % 900, static_cast<char>('a' + i % 26));
    a->writeText(run);
    a->writeChar(static_cast<uint8_t>('0' + i % 10));
    a->writeLine("");
    want += run + static_cast<char>('0' + i % 10) + '\r';
  }
  a->setSubject("Set after the text");
  a->setDateText("03-15-99");
  a->setTimeText("12:34");
  ASSERT_EQ(a->writeMessage(), 0);
  const std::string f = file("2.msg");
  EXPECT_EQ(f.substr(kHeaderSize), want + '\0');
  EXPECT_EQ(f.substr(kOffSubject, 19), std::string("Set after the text") + '\0');
  auto w = support::unpackDosDateTime(
      decodeStamp(reinterpret_cast<const uint8_t*>(f.data()) + kOffDateWritten));
  EXPECT_EQ(w.year, 1999);
  EXPECT_EQ(w.month, 3);
  EXPECT_EQ(w.day, 15);
  EXPECT_EQ(w.hour, 12);
  EXPECT_EQ(w.minute, 34);
}

TEST_F(MsgAreaTest, DeleteMessage) {
  for (int n : {3, 7, 9}) put(std::to_string(n) + ".MSG", messageFile("x", ""));
  auto a = open();
  a->seekFrom(7);
  a->readHeader();
  a->deleteMessage();
  EXPECT_FALSE(exists("7.MSG"));
  EXPECT_EQ(a->getMsgCount(), 2);
  EXPECT_TRUE(a->isDeleted());
  a->seekNext();
  EXPECT_EQ(a->getMsgNumber(), 9);
}

TEST_F(MsgAreaTest, ReceivedMarkReachesTheFileWhenTheAreaMovesOn) {
  put("2.msg", messageFile("x", "Hi\r", kAttrPrivate | kAttrHold));
  put("3.msg", messageFile("y", "Ho\r"));
  auto a = open();
  a->seekFrom(2);
  a->readHeader();
  a->setReceived(true);
  a->seekNext();
  a->readHeader();
  uint16_t attr =
      support::decodeFixed16(reinterpret_cast<const uint8_t*>(file("2.msg").data()) + kOffAttrLow);
  EXPECT_EQ(attr, kAttrPrivate | kAttrHold | kAttrReceived);
}

// A message another program owns: it opens for reading, never for writing
// (as when the tosser's files are read-only to the robot).
class ReadOnlyMessages final : public testutil::ForwardingEnv {
 public:
  ReadOnlyMessages(platform::Env* base, std::string name)
      : ForwardingEnv(base), name_(std::move(name)) {}
  int16_t openFile(std::string_view path, uint8_t mode,
                   std::unique_ptr<platform::File>* out) override {
    const bool writes = (mode & 0x0F) != 0;
    if (writes && path.size() >= name_.size() && path.substr(path.size() - name_.size()) == name_) {
      return platform::kStatusAccessDenied;
    }
    return base_->openFile(path, mode, out);
  }

 private:
  std::string name_;
};

// A mark that cannot be written back is lost, and said so at closeBase; the
// walk goes on to the next messages, which read as themselves, and the
// marked one reads as it stands on disk.
TEST_F(MsgAreaTest, AMarkThatCannotBeWrittenBackLetsTheWalkGoOn) {
  for (bool deleting : {false, true}) {
    SCOPED_TRACE(deleting ? "delete" : "mark");
    fs::remove_all(dir_.path() / "net");
    DirScanMemory::forget();
    put("2.msg", messageFile("two", "Two\r"));
    put("3.msg", messageFile("three", "Three\r"));
    put("4.msg", messageFile("four", "Four\r"));
    ReadOnlyMessages env(platform::Env::current(), "/2.msg");
    testutil::ScopedEnv scoped(&env);
    auto a = open();
    a->seekFrom(1);
    a->readHeader();
    a->setReceived(true);
    if (deleting) a->deleteMessage();
    std::vector<std::string> seen;
    for (a->seekNext(); a->msgFound(); a->seekNext()) {
      a->readHeader();
      seen.push_back(a->getToName());
      EXPECT_EQ(std::string(a->readLine(80)), seen.back() == "three" ? "Three" : "Four");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"three", "four"}));
    if (deleting) {
      // The lost mark went with the message: nothing to report.
      EXPECT_FALSE(exists("2.msg"));
      EXPECT_EQ(a->closeBase(), 0);
      continue;
    }
    a->setPosition(2);
    a->readHeader();
    EXPECT_EQ(a->getToName(), "two");
    EXPECT_FALSE(a->isReceived());
    EXPECT_NE(a->closeBase(), 0);
  }
}

TEST_F(MsgAreaTest, LastRead) {
  auto a = open();
  a->setLastRead(3, 42);
  std::string lr = file("LastRead");
  EXPECT_EQ(lr, std::string("\0\0\0\0\0\0\x2a\0", 8));
  EXPECT_EQ(a->getLastRead(3), 42);
  EXPECT_EQ(a->getLastRead(4), 0);
  EXPECT_EQ(a->getLastRead(0), 0);
  a->setLastRead(1, 70000);  // does not fit 16 bits: nothing is written
  EXPECT_EQ(a->getLastRead(1), 0);
}

TEST_F(MsgAreaTest, FindFirstToSkipsReceivedMessages) {
  put("2.msg", messageFile("Robot", "", kAttrReceived));
  put("3.msg", messageFile("someone", ""));
  put("4.msg", messageFile("ROBOT", ""));
  put("5.msg", messageFile("robot2", ""));
  auto a = open();
  a->findFirstTo("robot", "ROBOT2");
  ASSERT_TRUE(a->searchFound());
  EXPECT_EQ(a->getMsgNumber(), 4);
  a->findNextTo();
  EXPECT_EQ(a->getMsgNumber(), 5);
  a->findNextTo();
  EXPECT_FALSE(a->searchFound());
}

TEST_F(MsgAreaTest, MissingMessageReadsAsEmpty) {
  auto a = openMessage(messageFile("x", "Hi\r"));
  std::string date = a->getDateText();
  fs::remove(dir_.path() / "net" / "2.msg");
  a->setPosition(2);
  a->readHeader();
  EXPECT_EQ(a->status(), kStatusNoMessageFile);
  EXPECT_EQ(a->getToName(), "");
  EXPECT_EQ(a->getDateText(), date);
  EXPECT_TRUE(a->isDeleted());
  EXPECT_EQ(a->readLine(80), "");
  EXPECT_TRUE(a->textEnded());
}

TEST_F(MsgAreaTest, StartWithoutADirectoryReportsOnWrite) {
  auto a = std::make_unique<MsgFileArea>();
  a->setLocation((dir_.path() / "missing").string());
  EXPECT_EQ(a->openBase(), kStatusNoDirectory);
  a->startMessage();
  EXPECT_NE(a->status(), 0);
  EXPECT_NE(a->writeMessage(), 0);
}

// The first write-out of a long text fails, later ones succeed: the message
// would lack those bytes, so it is not stored.
TEST_F(MsgAreaTest, ATextWithALostWriteIsNotStored) {
  class OneFailedWrite final : public testutil::ForwardingEnv {
   public:
    using ForwardingEnv::ForwardingEnv;
    int16_t createFile(std::string_view path, uint8_t mode, bool exclusive,
                       std::unique_ptr<platform::File>* out) override {
      std::unique_ptr<platform::File> real;
      int16_t st = base_->createFile(path, mode, exclusive, &real);
      if (st == 0) *out = std::make_unique<FailsOnce>(std::move(real));
      return st;
    }

   private:
    class FailsOnce final : public testutil::ForwardingFile {
     public:
      using ForwardingFile::ForwardingFile;
      int16_t write(const uint8_t* b, std::size_t n) override {
        return failed_++ == 0 ? platform::kStatusDiskFull : file_->write(b, n);
      }
      int16_t writeAt(int64_t pos, const uint8_t* b, std::size_t n) override {
        return failed_++ == 0 ? platform::kStatusDiskFull : file_->writeAt(pos, b, n);
      }

     private:
      int failed_ = 0;
    };
  };
  auto a = open();
  OneFailedWrite env(platform::Env::current());
  testutil::ScopedEnv scoped(&env);
  EXPECT_NE(writeSimple(*a, std::string(9000, 'w')), 0);
  a.reset();  // the temporary file goes with the area
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path() / "net"), fs::directory_iterator()),
            0);
}

TEST_F(MsgAreaTest, AnOpenOfAnUnchangedDirectoryReusesTheScan) {
  put("5.msg", messageFile("a", ""));
  auto a = open();
  ASSERT_EQ(writeSimple(*a), 0);  // 6.msg, recorded in the memory
  auto b = open();
  EXPECT_EQ(b->getHighestNumber(), 6);
  EXPECT_EQ(b->getMsgCount(), 2);
  // A change by someone else shows at the next open.
  put("9.MSG", messageFile("b", ""));
  auto c = open();
  EXPECT_EQ(c->getHighestNumber(), 9);
}

}  // namespace
}  // namespace msgfmt
