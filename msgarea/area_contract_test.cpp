// The contract of message_area.h, run for every format of the table in
// area_contract_formats.cpp through the factory, as the robot and news-area
// use an area.
#include "msgarea/area_contract.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "formats/area_factory.h"
#include "msgarea/area_check.h"
#include "tests/testing/area_walk.h"
#include "tests/testing/forwarding_env.h"
#include "tests/testing/read_permission_only_env.h"
#include "tests/testing/test_util.h"

namespace msgarea::contract {
namespace {

namespace fs = std::filesystem;

class AreaContract : public ::testing::TestWithParam<Format> {
 protected:
  const Format& format() const { return GetParam(); }
  std::string areaId() const { return format().areaIdIn(dir_.str()); }

  // The area open, as the robot opens it (created when missing).
  AreaPtr open() {
    // The first call in a test creates the base, a later one finds it. The kind belongs to the new
    // object, so it is set again after each opening. After a failed opening the pointer is null,
    // which is why callers assert on it before using it.
    AreaPtr area;
    EXPECT_TRUE(openArea(area, areaId()));
    if (area) area->setAreaKind(kAreaNetmail);
    return area;
  }

  // Stores a message to `to` with the text lines given; its number.
  int32_t store(MessageArea& area, std::string_view to, const std::vector<std::string>& lines = {},
                bool received = false) {
    // The order matters: startMessage comes first, then fields and text in between, and
    // writeMessage last, which stores the whole. The number is asked for only after that, when the
    // new message is the current one.
    area.startMessage();
    area.setFromName("Sender");
    area.setToName(to);
    area.setSubject("Subject");
    area.setDateText("12-24-26");
    area.setTimeText("10:20:30");
    area.setOrigAddress({2, 5020, 9999, 0});
    area.setDestAddress({2, 5020, 1, 0});
    area.setReceived(received);
    for (const std::string& line : lines) area.writeLine(line);
    EXPECT_EQ(area.writeMessage(), 0);
    return area.getMsgNumber();
  }

  // Every number a forward walk from the first message visits.
  std::vector<int32_t> walkForward(MessageArea& area) {
    std::vector<int32_t> seen;
    area.seekFrom(1);
    // The bound turns a walk that does not advance into a failed comparison instead of a hanging
    // test. It also limits this helper to areas of fewer than 100 messages.
    while (area.msgFound() && seen.size() < 100) {
      seen.push_back(area.getMsgNumber());
      area.seekNext();
    }
    return seen;
  }

  // The whole text of the current message, line by line.
  std::vector<std::string> lines(MessageArea& area, uint16_t maxLen) {
    // Holds strings, not views: what readBodyLine returns is good only until the next call.
    // Trailing empty lines are dropped at the end, so this helper cannot show how many a text
    // ended with, while empty lines in the middle are kept.
    std::vector<std::string> out;
    // Loads the header as well as preparing the text, so callers may ask for getToName or
    // isReceived right after lines().
    area.readHeader();
    area.rewindText();
    while (!area.textEnded() && out.size() < 1000) out.emplace_back(area.readBodyLine(maxLen));
    while (!out.empty() && out.back().empty()) out.pop_back();  // what the format ends a text with
    return out;
  }

  // The rest of the current message's text as readChar hands it out.
  static std::string bytesOfReadChar(MessageArea& area) {
    std::string bytes;
    while (!area.textEnded() && bytes.size() < 200000) {
      const uint8_t c = area.readChar();
      if (c == 0 && area.textEnded()) break;
      bytes.push_back(static_cast<char>(c));
    }
    return bytes;
  }

  // A fixture member, so it outlives the area pointers local to a test body.
  testutil::TempDir dir_;
};

// Zero stands for "no message" in the highest number, the count and the result of seekLast. A seek
// or search over nothing must end as not found, not fail.
TEST_P(AreaContract, AnEmptyAreaHasNoMessages) {
  AreaPtr area = open();
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->getHighestNumber(), 0);
  EXPECT_EQ(area->getMsgCount(), 0);
  area->seekFrom(1);
  EXPECT_FALSE(area->msgFound());
  EXPECT_EQ(area->seekLast(), 0);
  area->findFirstTo("Robot", "Robot");
  EXPECT_FALSE(area->searchFound());
  EXPECT_TRUE(closeArea(area));
}

// Numbers must grow in the order of writing but need not be consecutive, so the test compares with
// the numbers returned by store and assumes no 1, 2, 3.
TEST_P(AreaContract, WalksEndInBothDirections) {
  AreaPtr area = open();
  ASSERT_NE(area, nullptr);
  std::vector<int32_t> stored;
  for (const char* to : {"One", "Two", "Three"}) stored.push_back(store(*area, to));
  ASSERT_LT(stored[0], stored[1]);
  ASSERT_LT(stored[1], stored[2]);
  EXPECT_TRUE(closeArea(area));

  // Reopened, so the walk, the count and the highest number must come from the stored base.
  area = open();
  EXPECT_EQ(walkForward(*area), stored);
  EXPECT_FALSE(area->msgFound());  // past the last
  EXPECT_EQ(area->seekLast(), stored[2]);
  EXPECT_EQ(area->getHighestNumber(), stored[2]);
  EXPECT_EQ(area->getMsgCount(), 3);
  std::vector<int32_t> back;
  while (area->msgFound() && back.size() < 10) {
    // Inserting at the front turns the backward visit Three, Two, One into the order of storing,
    // and the result can be compared with the same vector.
    back.insert(back.begin(), area->getMsgNumber());
    area->seekPrev();
  }
  EXPECT_EQ(back, stored);
  EXPECT_FALSE(area->msgFound());  // before the first
  area->seekFrom(stored[1]);
  ASSERT_TRUE(area->msgFound());
  EXPECT_EQ(area->getMsgNumber(), stored[1]);
  area->readHeader();
  EXPECT_EQ(area->getToName(), "Two");
  // One above the highest number: seekFrom must find nothing there, not fall back to the last
  // message.
  area->seekFrom(stored[2] + 1);
  EXPECT_FALSE(area->msgFound());
  EXPECT_TRUE(closeArea(area));
}

// A message to nobody in particular (an empty recipient) is a message like
// any other for the walk.
TEST_P(AreaContract, AMessageWithoutRecipientIsWalked) {
  // The empty name is stored first, so a walk that took it for an end or a gap would lose the
  // second message too, and a search that stopped at it would miss Robot.
  AreaPtr area = open();
  ASSERT_NE(area, nullptr);
  const int32_t nobody = store(*area, "");
  const int32_t robot = store(*area, "Robot");
  EXPECT_TRUE(closeArea(area));
  area = open();
  EXPECT_EQ(walkForward(*area), (std::vector<int32_t>{nobody, robot}));
  area->seekFrom(nobody);
  area->readHeader();
  EXPECT_EQ(area->getToName(), "");
  EXPECT_FALSE(area->isDeleted());
  area->findFirstTo("Robot", "Robot");
  ASSERT_TRUE(area->searchFound());
  EXPECT_EQ(area->getMsgNumber(), robot);
  EXPECT_TRUE(closeArea(area));
}

// A writer that holds the base's lock through several messages (a tosser
// through a packet, news-area copy) stores each of them whole.
TEST_P(AreaContract, MessagesWrittenUnderOneLock) {
  AreaPtr area = open();
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(area->lockBase());
  std::vector<int32_t> stored;
  for (const char* to : {"One", "Two", "Three"})
    stored.push_back(store(*area, to, {std::string("to ") + to}));
  EXPECT_TRUE(area->unlockBase());
  EXPECT_TRUE(closeArea(area));
  area = open();
  EXPECT_EQ(walkForward(*area), stored);
  const char* names[] = {"One", "Two", "Three"};
  for (std::size_t i = 0; i < stored.size(); ++i) {
    area->seekFrom(stored[i]);
    EXPECT_EQ(lines(*area, 79), (std::vector<std::string>{std::string("to ") + names[i]}));
    EXPECT_EQ(area->getToName(), names[i]);
  }
  EXPECT_EQ(area->getMsgCount(), 3);
  EXPECT_TRUE(closeArea(area));
}

// Five messages, three matches: "Other" fits neither name, and "ROBOT" fits but is already
// received. Case is ignored on both sides: "robot" matches the wanted "Robot", and "Alias" matches
// the wanted "alias".
TEST_P(AreaContract, TheSearchFindsUnreceivedMessagesToEitherName) {
  AreaPtr area = open();
  ASSERT_NE(area, nullptr);
  const int32_t toRobot = store(*area, "Robot");
  store(*area, "Other");
  store(*area, "ROBOT", {}, /*received=*/true);
  const int32_t toRobotLower = store(*area, "robot");
  const int32_t toAlias = store(*area, "Alias");
  EXPECT_TRUE(closeArea(area));

  area = open();
  std::vector<int32_t> found;
  std::vector<std::string> names;
  area->findFirstTo("Robot", "alias");
  while (area->searchFound() && found.size() < 10) {
    found.push_back(area->getMsgNumber());
    // Reading the header between two search steps must not disturb the search; findNextTo goes on
    // from this match.
    area->readHeader();  // the match is the current message
    names.push_back(area->getToName());
    area->findNextTo();
  }
  EXPECT_EQ(found, (std::vector<int32_t>{toRobot, toRobotLower, toAlias}));
  EXPECT_EQ(names, (std::vector<std::string>{"Robot", "robot", "Alias"}));
  EXPECT_TRUE(closeArea(area));
}

// Deleting the middle message leaves a neighbour on either side, so both the step away from a
// deleted message and the later walk across the gap are tested.
TEST_P(AreaContract, DeletedMessagesLeaveTheWalk) {
  AreaPtr area = open();
  ASSERT_NE(area, nullptr);
  std::vector<int32_t> stored;
  for (const char* to : {"One", "Two", "Three"}) stored.push_back(store(*area, to));
  area->seekFrom(stored[1]);
  ASSERT_TRUE(area->msgFound());
  area->readHeader();
  area->deleteMessage();
  EXPECT_TRUE(area->isDeleted());
  // The walk goes on from the deleted message.
  area->seekNext();
  ASSERT_TRUE(area->msgFound());
  EXPECT_EQ(area->getMsgNumber(), stored[2]);
  EXPECT_TRUE(closeArea(area));

  area = open();
  std::vector<int32_t> live;
  // walkForward runs to its end before the loop body starts, so the seekFrom calls inside do not
  // upset the walk. Filtering on isDeleted makes the result the same for formats that still visit
  // deleted messages.
  for (int32_t n : walkForward(*area)) {
    area->seekFrom(n);
    area->readHeader();
    if (!area->isDeleted()) live.push_back(n);
  }
  EXPECT_EQ(live, (std::vector<int32_t>{stored[0], stored[2]}));
  // Where deleted messages are hidden, the plain walk must already equal the filtered one and the
  // count falls from 3 to 2. For a format that shows them neither is demanded, as its count may
  // include the deleted record.
  if (!format().walkShowsDeleted) {
    EXPECT_EQ(walkForward(*area), live);
    EXPECT_EQ(area->getMsgCount(), 2);
  }
  EXPECT_TRUE(closeArea(area));
}

// Ties a bit of Format::attributesNotHeld to the setter and getter of the same attribute, so one
// loop can run through the attributes by member pointer.
struct AttributeCase {
  uint32_t bit;
  void (MessageArea::*set)(bool);
  bool (MessageArea::*is)();
};

// The position counts: the message written for entry i is the one expected to carry attribute i
// when it is read back.
const AttributeCase kAttributes[] = {
    {kLocal, &MessageArea::setLocal, &MessageArea::isLocal},
    {kReceived, &MessageArea::setReceived, &MessageArea::isReceived},
    {kPrivate, &MessageArea::setPrivate, &MessageArea::isPrivate},
    {kCrash, &MessageArea::setCrash, &MessageArea::isCrash},
    {kKillSent, &MessageArea::setKillSent, &MessageArea::isKillSent},
    {kSent, &MessageArea::setSent, &MessageArea::isSent},
    {kFileAttached, &MessageArea::setFileAttached, &MessageArea::isFileAttached},
    {kReceiptRequest, &MessageArea::setReceiptRequest, &MessageArea::isReceiptRequest},
    {kAuditRequest, &MessageArea::setAuditRequest, &MessageArea::isAuditRequest},
    {kIsReceipt, &MessageArea::setIsReceipt, &MessageArea::isReceipt},
    {kFileRequest, &MessageArea::setFileRequest, &MessageArea::isFileRequest},
};

// Origin and destination differ in each of their four parts, so swapped or mixed addresses are
// caught. The date is a leap day, and its 29 cannot pass for a month.
TEST_P(AreaContract, EveryHeaderFieldComesBackAsStored) {
  AreaPtr area = open();
  ASSERT_NE(area, nullptr);
  // One message per attribute, that attribute alone set.
  std::vector<int32_t> numbers;
  for (const AttributeCase& a : kAttributes) {
    area->startMessage();
    area->setFromName("Ivan Petrov");
    area->setToName("News Robot");
    area->setSubject("SUBSCRIBE");
    area->setDateText("02-29-24");
    area->setTimeText("23:58:44");
    area->setOrigAddress({2, 5020, 1957, 27});
    area->setDestAddress({1, 261, 38, 0});
    ((*area).*(a.set))(true);
    area->writeLine("text");
    ASSERT_EQ(area->writeMessage(), 0);
    numbers.push_back(area->getMsgNumber());
  }
  EXPECT_TRUE(closeArea(area));

  area = open();
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    area->seekFrom(numbers[i]);
    ASSERT_TRUE(area->msgFound());
    area->readHeader();
    EXPECT_EQ(area->getFromName(), "Ivan Petrov");
    EXPECT_EQ(area->getToName(), "News Robot");
    EXPECT_EQ(area->getSubject(), "SUBSCRIBE");
    EXPECT_EQ(area->getDateText(), "02-29-24");
    EXPECT_EQ(area->getTimeText(), format().timeHasSeconds ? "23:58:44" : "23:58");
    NetAddress orig, dest;
    area->getOrigAddress(orig);
    area->getDestAddress(dest);
    EXPECT_EQ(orig, (NetAddress{2, 5020, 1957, 27}));
    EXPECT_EQ(dest, (NetAddress{1, 261, 38, 0}));
    for (const AttributeCase& a : kAttributes) {
      // Comparing addresses asks whether this is the very entry the message was written for. An
      // attribute the format has no room for must read back as false, even in its own message: in
      // Jam, message 9 was written with kIsReceipt and is expected to show no attribute at all.
      // The getters of the other attributes are checked too, so two sharing one stored bit would
      // fail.
      const bool expected = &a == &kAttributes[i] && (format().attributesNotHeld & a.bit) == 0;
      EXPECT_EQ(((*area).*(a.is))(), expected) << "message " << i << ", attribute " << a.bit;
    }
  }
  EXPECT_TRUE(closeArea(area));
}

// 300 bytes exceed each capacity in the table, so what returns is exactly the part kept: for
// Squish 34 bytes of a name and 71 of the subject. Less than the declared capacity fails just as
// more would.
TEST_P(AreaContract, LongNamesAreCutToTheFormatsCapacity) {
  AreaPtr area = open();
  ASSERT_NE(area, nullptr);
  const std::string longText(300, 'n');
  area->startMessage();
  area->setFromName(longText);
  area->setToName(longText);
  area->setSubject(longText);
  ASSERT_EQ(area->writeMessage(), 0);
  area->readHeader();
  EXPECT_EQ(area->getFromName(), longText.substr(0, format().nameCapacity));
  EXPECT_EQ(area->getToName(), longText.substr(0, format().nameCapacity));
  EXPECT_EQ(area->getSubject(), longText.substr(0, format().subjectCapacity));
  EXPECT_TRUE(closeArea(area));
}

// Both messages go to the same name, so the search tells whether the change reached the base: once
// the first is marked received, the second must be the first match. The text is read again to show
// that rewriting the header left it alone.
TEST_P(AreaContract, AChangedHeaderIsWrittenBack) {
  AreaPtr area = open();
  ASSERT_NE(area, nullptr);
  const int32_t first = store(*area, "Robot", {"keep this"});
  const int32_t second = store(*area, "Robot");
  EXPECT_TRUE(closeArea(area));

  area = open();
  area->seekFrom(first);
  area->readHeader();
  area->setReceived(true);
  area->rewriteHeader();
  EXPECT_TRUE(closeArea(area));

  area = open();
  area->findFirstTo("Robot", "Robot");
  ASSERT_TRUE(area->searchFound());
  EXPECT_EQ(area->getMsgNumber(), second);
  area->seekFrom(first);
  EXPECT_EQ(lines(*area, 79), (std::vector<std::string>{"keep this"}));
  EXPECT_TRUE(area->isReceived());
  EXPECT_TRUE(closeArea(area));
}

// A user without a stored value reads as 0, whether nothing is stored yet, the slot lies between
// two written ones (1, between 0 and 3), or it lies far beyond them (200).
TEST_P(AreaContract, LastReadIsKeptPerUser) {
  AreaPtr area = open();
  ASSERT_NE(area, nullptr);
  const int32_t first = store(*area, "One");
  const int32_t second = store(*area, "Two");
  EXPECT_EQ(area->getLastRead(0), 0);
  EXPECT_EQ(area->getLastRead(7), 0);
  area->setLastRead(0, first);
  area->setLastRead(3, second);
  EXPECT_TRUE(closeArea(area));

  area = open();
  EXPECT_EQ(area->getLastRead(0), first);
  EXPECT_EQ(area->getLastRead(3), second);
  EXPECT_EQ(area->getLastRead(1), 0);    // between the two
  EXPECT_EQ(area->getLastRead(200), 0);  // past the end of what is stored
  EXPECT_TRUE(closeArea(area));
}

// One text and the lines expected from it at a given width; maxLen counts bytes, a kept trailing
// blank included.
struct LineCase {
  std::string text;  // as written with writeText
  uint16_t maxLen;
  std::vector<std::string> lines;  // as readBodyLine gives them back
};

TEST_P(AreaContract, TextLinesComeBackAsWritten) {
  // Wrapping prefers a blank. At width 11 "alpha beta " fills the line exactly and keeps its
  // blank. At width 6 "alpha " is full, and the second blank is swallowed, so the next line starts
  // with "beta". Without a blank the cut is hard: ten letters at width 4 give 4, 4 and 2. A line
  // feed after a carriage return adds no line, and the line starting with \x01 is skipped by
  // readBodyLine.
  const std::vector<LineCase> cases = {
      {"one\rtwo\r", 79, {"one", "two"}},
      {"one\r\rthree\r", 79, {"one", "", "three"}},
      {"alpha beta gamma\r", 11, {"alpha beta ", "gamma"}},
      {"alpha  beta\r", 6, {"alpha ", "beta"}},  // one blank goes with the break
      {"abcdefghij\r", 4, {"abcd", "efgh", "ij"}},
      {"a\r\nb\r\n", 79, {"a", "b"}},
      {"\x01MSGID: 2:5020/9999 1\rbody\r", 79, {"body"}},
      {"last line without end", 79, {"last line without end"}},
      {std::string(300, 'x') + "\r", 200, {std::string(200, 'x'), std::string(100, 'x')}},
  };
  AreaPtr area = open();
  ASSERT_NE(area, nullptr);
  std::vector<int32_t> numbers;
  // The texts are stored first and read after reopening, so one that ran into its neighbour would
  // show as extra lines.
  for (const LineCase& c : cases) {
    area->startMessage();
    area->setToName("All");
    area->writeText(c.text);
    ASSERT_EQ(area->writeMessage(), 0);
    numbers.push_back(area->getMsgNumber());
  }
  EXPECT_TRUE(closeArea(area));
  area = open();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    area->seekFrom(numbers[i]);
    ASSERT_TRUE(area->msgFound());
    EXPECT_EQ(lines(*area, cases[i].maxLen), cases[i].lines) << "case " << i;
    EXPECT_TRUE(area->textEnded());
    EXPECT_EQ(area->readLine(79), "");  // the end stays the end
  }
  EXPECT_TRUE(closeArea(area));
}

// The rules of the default line reader, one byte at a time, over the bytes
// readChar hands out: what every format's own reader must give, line by
// line with the same wrap marks. A format that keeps 0x8D takes it as a
// letter; the others drop it with LF and NUL. A line of a format that
// reads lines in blocks ends where its block does.
std::vector<std::pair<std::string, bool>> linesByTheRules(std::string_view text, uint16_t maxLen,
                                                          bool softCrEndsLine, std::size_t block) {
  std::vector<std::pair<std::string, bool>> out;
  const std::size_t limit = std::min<std::size_t>(maxLen, 255);
  std::size_t pos = 0;
  bool wrapped = false;
  while (pos < text.size()) {
    const bool continuation = wrapped;
    std::string line;
    const std::size_t start = pos;
    std::size_t cut = 0, afterCut = 0;
    bool blankDropped = false;
    wrapped = true;
    for (;;) {
      if (pos >= text.size()) break;
      if (line.size() >= limit) {
        if (cut > 0) {
          line.resize(cut);
          pos = afterCut;
        }
        break;
      }
      const auto c = static_cast<uint8_t>(text[pos++]);
      if (c == '\r') {
        wrapped = false;
        break;
      }
      if (c == ' ' && line.empty() && continuation && !blankDropped) {
        blankDropped = true;
      } else if (c != 0 && c != '\n' && !(softCrEndsLine && c == 0x8D)) {
        line.push_back(static_cast<char>(c));
        if (c == ' ') {
          cut = line.size();
          afterCut = pos;
        }
      }
      if (block != 0 && pos - start >= block) break;
    }
    out.emplace_back(std::move(line), wrapped);
  }
  return out;
}

// Random texts of every byte the rules treat apart, some behind control
// lines, some long enough to cross read windows and blocks, read at many
// widths: the format's own line reader gives what the rules give, byte for
// byte. How a text's end reads (one more empty line or none) is the
// format's own, so empty wrapped lines at the end are not compared.
TEST_P(AreaContract, LinesAreCutByTheRules) {
  AreaPtr area = open();
  ASSERT_NE(area, nullptr);
  std::mt19937 rng(5);
  const char alphabet[] = {'a', 'b', ' ', ' ', '\r', '\n', static_cast<char>(0x8D), 'c'};
  const uint16_t widths[] = {1, 2, 4, 8, 79, 200, 254};
  auto trimEnd = [](std::vector<std::pair<std::string, bool>>& lines) {
    while (!lines.empty() && lines.back().first.empty() && lines.back().second) lines.pop_back();
  };
  for (int round = 0; round < 300; ++round) {
    std::string text;
    if (round % 4 == 1) text = "\x01MSGID: 2:5020/9999 1\r\x01PID: test\r";
    const std::size_t length =
        round % 25 == 0 ? 9000 : std::uniform_int_distribution<std::size_t>(0, 600)(rng);
    while (text.size() < length) {
      if (rng() % 8 == 0) {
        text += std::string(1 + rng() % 300, static_cast<char>('d' + rng() % 20));
      } else {
        text.push_back(alphabet[rng() % sizeof alphabet]);
      }
    }
    area->startMessage();
    area->setToName("All");
    area->writeText(text);
    ASSERT_EQ(area->writeMessage(), 0);
    const uint16_t width = widths[rng() % (sizeof widths / sizeof widths[0])];
    area->readHeader();
    area->rewindText();
    std::string bytes = bytesOfReadChar(*area);
    if (format().lineBlock != 0) bytes.push_back('\0');  // a block holds the stored end
    auto want = linesByTheRules(bytes, width, format().softCrEndsLine, format().lineBlock);
    area->rewindText();
    std::vector<std::pair<std::string, bool>> got;
    while (!area->textEnded() && got.size() < 20000) {
      const std::string_view line = area->readLine(width);
      got.emplace_back(std::string(line), area->lastLineWrapped());
    }
    // In batches, the same lines, and the same wrap mark after each batch.
    area->rewindText();
    std::vector<std::string> batched;
    for (auto lines = area->readLines(width); !lines.empty() && batched.size() < 20000;
         lines = area->readLines(width)) {
      ASSERT_LE(lines.size(), kMaxBatchLines);
      batched.insert(batched.end(), lines.begin(), lines.end());
      ASSERT_LE(batched.size(), got.size()) << "round " << round;
      ASSERT_EQ(area->lastLineWrapped(), got[batched.size() - 1].second) << "round " << round;
    }
    ASSERT_EQ(batched.size(), got.size()) << "round " << round << ", width " << width;
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(batched[i], got[i].first) << "round " << round << ", line " << i;
    }
    trimEnd(want);
    trimEnd(got);
    ASSERT_EQ(got, want) << "round " << round << ", width " << width;
  }
  EXPECT_TRUE(closeArea(area));
}

// Runs of text hand out the very bytes readChar does, control lines of the
// formats that keep them apart included, across read windows and blocks.
TEST_P(AreaContract, TextRunsAreTheBytesOfReadChar) {
  std::string text = "\x01MSGID: 2:5020/9999 1\r\x01PID: test\rfirst\r\nsecond\n\x8D\r";
  for (int i = 0; text.size() < 70000; ++i)
    text += "line " + std::to_string(i) + " of a long text\r";
  AreaPtr area = open();
  ASSERT_NE(area, nullptr);
  for (const std::string& t : {text, std::string("x"), std::string()}) {
    area->startMessage();
    area->setToName("All");
    area->writeText(t);
    ASSERT_EQ(area->writeMessage(), 0);
  }
  EXPECT_TRUE(closeArea(area));
  area = open();
  for (area->seekFrom(1); area->msgFound(); area->seekNext()) {
    area->readHeader();
    area->rewindText();
    const std::string bytes = bytesOfReadChar(*area);
    area->rewindText();
    std::string runs;
    for (std::string_view run; runs.size() < 200000 && !(run = area->readTextRun()).empty();)
      runs += run;
    EXPECT_EQ(runs, bytes) << "message " << area->getMsgNumber();
    EXPECT_TRUE(area->textEnded());
    EXPECT_EQ(area->readTextRun(), "");
  }
  EXPECT_TRUE(closeArea(area));
}

// The byte 0x8D is both a soft line end and a letter. A format with softCrEndsLine drops it and
// leaves only "\xA0" of the three bytes; the others must return the three unchanged.
TEST_P(AreaContract, SoftCarriageReturnsAsTheFormatKeepsThem) {
  AreaPtr area = open();
  ASSERT_NE(area, nullptr);
  area->startMessage();
  area->setToName("All");
  area->writeText("\x8D\xA0\x8D\r");  // "НаН" in code page 866
  ASSERT_EQ(area->writeMessage(), 0);
  const int32_t n = area->getMsgNumber();
  EXPECT_TRUE(closeArea(area));
  area = open();
  area->seekFrom(n);
  EXPECT_EQ(lines(*area, 79),
            (std::vector<std::string>{format().softCrEndsLine ? "\xA0" : "\x8D\xA0\x8D"}));
  EXPECT_TRUE(closeArea(area));
}

// The first line is copied before the second is read, and the view itself is not looked at again,
// since the second call may reuse its storage. Both lines have the same length, so overwritten
// storage could not be told by size.
TEST_P(AreaContract, ALineStaysValidUntilTheNextCall) {
  AreaPtr area = open();
  ASSERT_NE(area, nullptr);
  const std::string a(70, 'a'), b(70, 'b');
  store(*area, "All", {a, b});
  area->readHeader();
  area->rewindText();
  std::string_view first = area->readBodyLine(79);
  EXPECT_EQ(first, a);
  std::string copy(first);
  std::string_view second = area->readBodyLine(79);
  EXPECT_EQ(copy, a);
  EXPECT_EQ(second, b);
  EXPECT_TRUE(closeArea(area));
}

// A base damaged anywhere (bytes changed, files cut short or grown) is
// walked, searched, changed and written to without a crash or a read
// outside a buffer (the sanitizer build runs this too).
TEST_P(AreaContract, ADamagedBaseNeverCrashes) {
  const fs::path seed = dir_.path() / "seed";
  const fs::path work = dir_.path() / "work";
  fs::create_directories(seed);
  {
    AreaPtr area;
    ASSERT_TRUE(openArea(area, format().areaIdIn(seed.string())));
    area->setAreaKind(kAreaNetmail);
    for (int i = 0; i < 6; ++i) {
      std::vector<std::string> text = {"\x01MSGID: 2:5020/9999 " + std::to_string(i)};
      for (int j = 0; j < i * i * 10; ++j)
        text.push_back("line of text number " + std::to_string(j));
      store(*area, i % 2 ? "All" : "Sysop", text, i == 3);
    }
    area->setLastRead(2, 3);
    EXPECT_TRUE(closeArea(area));
  }
  std::mt19937 rng(20261224);
  int64_t messages = 0;
  constexpr int kRounds = 120;
  for (int round = 0; round < kRounds; ++round) {
    fs::remove_all(work);
    fs::copy(seed, work, fs::copy_options::recursive);
    for (const auto& entry : fs::recursive_directory_iterator(work)) {
      if (!entry.is_regular_file() || std::uniform_int_distribution<int>(0, 2)(rng) != 0) continue;
      std::string bytes = testutil::readFile(entry.path());
      testutil::damageBytes(&bytes, rng);
      testutil::writeFile(entry.path(), bytes);
    }
    AreaPtr area;
    if (!createArea(area, format().areaIdIn(work.string()))) continue;
    area->setAreaKind(kAreaNetmail);
    if (area->openBase() == 0) checkArea(*area);  // what news-area check does
    area.reset();
    ASSERT_TRUE(createArea(area, format().areaIdIn(work.string())));
    area->setAreaKind(kAreaNetmail);
    messages += testutil::walkArea(*area).messages;
  }
  EXPECT_GT(messages, kRounds);  // the damage is local: most of the base still reads
}

// A base as the format writes it passes the check.
TEST_P(AreaContract, ASoundBasePassesTheCheck) {
  AreaPtr area = open();
  ASSERT_NE(area, nullptr);
  for (const char* to : {"One", "Two", "Three"}) store(*area, to, {"text"});
  // Deletes the second message, so the check also meets a deleted one. Two are live then, and
  // checkArea accepts a count that equals either the live messages or the steps of the walk, which
  // is 3 where deleted messages are still visited.
  area->seekFrom(1);
  area->seekNext();
  area->readHeader();
  area->deleteMessage();
  EXPECT_EQ(checkArea(*area), std::vector<std::string>{});
  EXPECT_TRUE(closeArea(area));
}

// The export state as the caller sets it: a new message waits or not as
// asked, and a stored one changes with rewriteHeader; a copy that keeps it
// never makes a tosser send again what it has sent.
TEST_P(AreaContract, TheExportStateIsKeptAndChanged) {
  if (!format().keepsExportState) GTEST_SKIP() << "the format keeps no export state";
  AreaPtr area = open();
  ASSERT_NE(area, nullptr);
  std::vector<int32_t> stored;
  for (bool waits : {true, false}) {
    area->startMessage();
    area->setFromName("Sender");
    area->setToName(waits ? "Waits" : "Sent");
    area->setSubject("Subject");
    area->setDateText("12-24-26");
    area->setTimeText("10:20:30");
    area->setOrigAddress({2, 5020, 9999, 0});
    area->setDestAddress({2, 5020, 1, 0});
    area->setLocal(true);
    area->setExportPending(waits);
    area->writeLine("text");
    ASSERT_EQ(area->writeMessage(), 0);
    stored.push_back(area->getMsgNumber());
  }
  ASSERT_TRUE(closeArea(area));
  auto pending = [this, &stored]() {
    std::vector<bool> out;
    AreaPtr reading = open();
    for (int32_t n : stored) {
      reading->seekFrom(n);
      reading->readHeader();
      out.push_back(reading->isExportPending());
    }
    closeArea(reading);
    return out;
  };
  EXPECT_EQ(pending(), (std::vector<bool>{true, false}));

  area = open();
  for (std::size_t i = 0; i < stored.size(); ++i) {
    area->seekFrom(stored[i]);
    area->readHeader();
    area->setExportPending(i == 1);
    area->rewriteHeader();
  }
  ASSERT_TRUE(closeArea(area));
  EXPECT_EQ(pending(), (std::vector<bool>{false, true}));
  area = open();
  EXPECT_EQ(checkArea(*area), std::vector<std::string>{});
  closeArea(area);
}

// Every byte of every file under `dir`.
std::map<std::string, std::string> filesUnder(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) out[e.path().string()] = testutil::readFile(e.path());
  }
  return out;
}

// A reader with read permission only opens the base for reading, walks,
// searches and reads it whole; its changes fail; no byte of the base and
// no file of it changes, and none appears.
TEST_P(AreaContract, AReaderWithReadPermissionOnlyReadsEverything) {
  std::vector<int32_t> stored;
  {
    AreaPtr area = open();
    ASSERT_NE(area, nullptr);
    for (const char* to : {"One", "Two", "Robot"})
      stored.push_back(store(*area, to, {std::string("to ") + to}));
    area->setLastRead(1, stored[1]);
    ASSERT_TRUE(closeArea(area));
  }
  const auto before = filesUnder(dir_.path());
  {
    testutil::ReadPermissionOnly env(platform::Env::current());
    testutil::ScopedEnv scoped(&env);
    AreaPtr area;
    ASSERT_TRUE(createArea(area, areaId()));
    ASSERT_EQ(area->openBaseForReading(), 0);
    area->setAreaKind(kAreaNetmail);
    EXPECT_EQ(walkForward(*area), stored);
    area->seekFrom(stored[2]);
    EXPECT_EQ(lines(*area, 79), std::vector<std::string>{"to Robot"});
    area->findFirstTo("Robot", "Robot");
    EXPECT_TRUE(area->searchFound());
    EXPECT_EQ(area->getLastRead(1), stored[1]);
    EXPECT_EQ(area->getMsgCount(), 3);
    EXPECT_EQ(checkArea(*area), std::vector<std::string>{});

    area->startMessage();
    area->setToName("Nobody");
    area->writeLine("never stored");
    EXPECT_NE(area->writeMessage(), 0);
    area->seekFrom(stored[0]);
    area->readHeader();
    area->setReceived(true);
    area->rewriteHeader();
    area->deleteMessage();
    area->setLastRead(1, stored[2]);
    area->closeBase();
  }
  EXPECT_EQ(filesUnder(dir_.path()), before);
}

// A writer without write permission is told which file refused it.
TEST_P(AreaContract, AWriterWithoutWritePermissionIsToldTheFile) {
  {
    AreaPtr area = open();
    ASSERT_NE(area, nullptr);
    store(*area, "One", {"to One"});
    ASSERT_TRUE(closeArea(area));
  }
  testutil::ReadPermissionOnly env(platform::Env::current());
  testutil::ScopedEnv scoped(&env);
  AreaPtr area;
  ASSERT_TRUE(createArea(area, areaId()));
  int16_t status = area->openBase();
  const bool opened = status == 0;
  if (opened) {
    area->startMessage();
    area->setToName("Nobody");
    area->writeLine("never stored");
    status = area->writeMessage();
  }
  ASSERT_NE(status, 0);
  EXPECT_THAT(area->statusText(status),
              ::testing::HasSubstr("permission denied: " + dir_.path().string()));
  if (opened) area->closeBase();
}

// Runs each TEST_P above once per table entry. formats() builds its table on the first call, so
// the order of static initialization between files does not matter.
INSTANTIATE_TEST_SUITE_P(Formats, AreaContract, ::testing::ValuesIn(formats()),
                         [](const ::testing::TestParamInfo<Format>& info) {
                           // Becomes the last part of the test name, as in
                           // Formats/AreaContract.WalksEndInBothDirections/Jam, and can be used in
                           // a test filter.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace msgarea::contract
