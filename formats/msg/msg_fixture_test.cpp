// Directories written by independent programs, read field by field and line
// by line and compared with their own readers' dumps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/msg/msg_dir_scan.h"
#include "formats/msg/msg_file_area.h"
#include "support/cp866.h"
#include "support/net_address.h"
#include "tests/testing/json_reader.h"
#include "tests/testing/test_util.h"

namespace msgfmt {
namespace {

using Value = testutil::Json;
using testutil::TempDir;

// A text that does not parse is reported with its path, yet the test runs on with whatever v
// holds: gtest's ASSERT macros cannot stand in a function that returns a value.
Value loadJson(const std::string& relative) {
  Value v;
  EXPECT_TRUE(testutil::readJson(testutil::readFile(testutil::testData(relative)), &v)) << relative;
  return v;
}

// Every line of the current message's text; the empty line that the final
// NUL (or the end of the text) gives is not one of the message's lines.
std::vector<std::string> allLines(MsgFileArea& area) {
  std::vector<std::string> lines;
  area.rewindText();
  while (!area.textEnded()) lines.emplace_back(area.readLine(255));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Only the tail is trimmed: an empty line between two lines of text stays, and a text of nothing
  // but empty lines gives an empty vector.
  return lines;
}

// Gathers the separate getters into one word, so that a single comparison covers them: a private,
// local message gives 0x0001 | 0x0100 = 0x0101.
uint16_t attributeWord(MsgFileArea& a) {
  uint16_t w = 0;
  if (a.isPrivate()) w |= kAttrPrivate;
  if (a.isCrash()) w |= kAttrCrash;
  if (a.isReceived()) w |= kAttrReceived;
  if (a.isSent()) w |= kAttrSent;
  if (a.isFileAttached()) w |= kAttrFileAttached;
  if (a.isKillSent()) w |= kAttrKillSent;
  if (a.isLocal()) w |= kAttrLocal;
  if (a.isFileRequest()) w |= kAttrFileRequest;
  if (a.isReceiptRequest()) w |= kAttrReceiptRequest;
  if (a.isReceipt()) w |= kAttrIsReceipt;
  if (a.isAuditRequest()) w |= kAttrAuditRequest;
  return w;
}

// The bits this system reads; the others (in transit, hold, ...) are kept
// on disk but have no getter.
constexpr uint16_t kReadBits = 0x7F9F;

std::string address(MsgFileArea& a, bool orig) {
  support::NetAddress n;
  if (orig)
    a.getOrigAddress(n);
  else
    a.getDestAddress(n);
  return support::formatNetAddress(n);
}

// "2024-03-05T14:07:30" -> "03-05-24" and "14:07".
std::string isoToDateText(const std::string& iso) {
  return iso.substr(5, 2) + "-" + iso.substr(8, 2) + "-" + iso.substr(2, 2);
}
std::string isoToTimeText(const std::string& iso) { return iso.substr(11, 5); }

class FixtureTest : public ::testing::Test {
 protected:
  // The scan memory belongs to the process, not to an area; without this, one test could meet what
  // an earlier one left.
  void SetUp() override { DirScanMemory::forget(); }
  // Copies before opening, so the area works on the copy and the test data stays as it was. True
  // only when openBase gives status 0.
  bool open(const std::string& relative) {
    testutil::copyData(relative, dir_.path() / "area");
    area_.setLocation((dir_.path() / "area").string());
    return area_.openBase() == 0;
  }
  // Declared before area_ and so destroyed after it: the area is gone before the object that holds
  // its directory.
  TempDir dir_;
  MsgFileArea area_;
};

TEST_F(FixtureTest, CrashmailNetmailReadsAsItsDumpSays) {
  Value expected = loadJson("msg_crashmail/netmail.json");
  ASSERT_TRUE(open("msg_crashmail/netmail"));
  // The loop pairs dump entries with messages by position, so a different count ends the test
  // here.
  ASSERT_EQ(area_.getMsgCount(), static_cast<int32_t>(expected.items.size()));
  area_.seekFrom(1);
  for (const Value& m : expected.items) {
    SCOPED_TRACE(m["file"].text);
    ASSERT_TRUE(area_.msgFound());
    EXPECT_EQ(area_.getMsgNumber(), m["number"].integer());
    area_.readHeader();
    EXPECT_EQ(area_.status(), 0);
    EXPECT_EQ(support::cp866ToUtf8(area_.getFromName()), m["from"].text);
    EXPECT_EQ(support::cp866ToUtf8(area_.getToName()), m["to"].text);
    EXPECT_EQ(support::cp866ToUtf8(area_.getSubject()), m["subject"].text);
    EXPECT_EQ(area_.getDateText(), isoToDateText(m["date_iso"].text));
    EXPECT_EQ(area_.getTimeText(), isoToTimeText(m["date_iso"].text));
    EXPECT_EQ(address(area_, true), m["orig"].text);
    EXPECT_EQ(address(area_, false), m["dest"].text);
    // The dump has the word as hexadecimal text; the mask takes out 0x0020, 0x0040 and 0x8000, so
    // 0x0121 is compared as 0x0101.
    EXPECT_EQ(attributeWord(area_), std::stoi(m["attributes"].text, nullptr, 16) & kReadBits);
    EXPECT_EQ(area_.getCost(), m["cost"].integer());
    EXPECT_EQ(area_.getReplyTo(), m["reply_to"].integer());
    EXPECT_EQ(area_.getFirstReply(), m["next_reply"].integer());

    // Lines that start with byte 0x01 go to kludges without that byte ("\x01TOPT 5" becomes "TOPT
    // 5"), the others to body. Each list keeps its order, but how the two were mixed in the
    // message is not compared.
    std::vector<std::string> kludges, body;
    for (const std::string& line : allLines(area_)) {
      if (!line.empty() && line[0] == '\x01') {
        kludges.push_back(support::cp866ToUtf8(line.substr(1)));
      } else {
        body.push_back(support::cp866ToUtf8(line));
      }
    }
    std::vector<std::string> wantKludges, wantBody;
    for (const Value& k : m["kludges"].items) wantKludges.push_back(k.text);
    for (const Value& b : m["body"].items) wantBody.push_back(b.text);
    EXPECT_EQ(kludges, wantKludges);
    EXPECT_EQ(body, wantBody);
    area_.seekNext();
  }
  EXPECT_FALSE(area_.msgFound());
}

// The library's own reader fills a missing zone from its default zone 2; a
// *.MSG reader without INTL takes zone 1, so that part of `api` is replaced.
std::string withZoneOne(const std::string& addr) { return "1" + addr.substr(addr.find(':')); }

// "1:2/3.0" becomes "1:2/3", while "1:2/3.10" stays, its last two characters being "10". The size
// is tested first so that size() - 2 cannot wrap.
std::string withoutNullPoint(const std::string& addr) {
  return addr.size() > 2 && addr.substr(addr.size() - 2) == ".0" ? addr.substr(0, addr.size() - 2)
                                                                 : addr;
}

// The dump describes each message twice: `raw` has the stored fields, compared here byte for byte
// after unescaping, and `api` has the library's reading, used for numbers, dates and addresses.
TEST_F(FixtureTest, PeerLibraryNetmailReadsAsItsDumpSays) {
  Value expected = loadJson("msg_peer/expected.json");
  ASSERT_TRUE(open("msg_peer/netmail"));
  const Value& api = expected["api"];
  EXPECT_EQ(area_.getMsgCount(), api["numMsg"].integer());
  EXPECT_EQ(area_.getHighestNumber(), api["highMsg"].integer());

  // Pointers into expected, which must outlive them. The last-read file is left out so that
  // raws[i] and the i-th api message are the same message.
  std::vector<const Value*> raws;
  for (const Value& f : expected["raw"]["files"].items) {
    if (f["name"].text != "lastread") raws.push_back(&f);
  }
  ASSERT_EQ(raws.size(), api["messages"].items.size());

  area_.seekFrom(1);
  for (std::size_t i = 0; i < raws.size(); ++i) {
    const Value& raw = *raws[i];
    const Value& m = api["messages"][i];
    SCOPED_TRACE(raw["name"].text);
    ASSERT_TRUE(area_.msgFound());
    EXPECT_EQ(area_.getMsgNumber(), m["uid"].integer());
    area_.readHeader();
    EXPECT_EQ(area_.getFromName(), testutil::unescapeBytes(raw["from"].text));
    EXPECT_EQ(area_.getToName(), testutil::unescapeBytes(raw["to"].text));
    EXPECT_EQ(area_.getSubject(), testutil::unescapeBytes(raw["subject"].text));
    EXPECT_EQ(area_.getDateText(), isoToDateText(m["dateWritten"].text));
    EXPECT_EQ(area_.getTimeText(), isoToTimeText(m["dateWritten"].text));
    EXPECT_EQ(attributeWord(area_), std::stoi(raw["attr"].text, nullptr, 16) & kReadBits);
    EXPECT_EQ(area_.getReplyTo(), raw["replyTo"].integer());
    EXPECT_EQ(area_.getFirstReply(), raw["nextReply"].integer());
    EXPECT_EQ(area_.getCost(), raw["cost"].integer());

    std::string body = testutil::unescapeBytes(raw["body"].text);
    // With an INTL line the library's zones stand as they are; without one, "2:30/4" is expected
    // as "1:30/4".
    bool hasIntl = body.find("\x01INTL ") != std::string::npos;
    std::string orig = withoutNullPoint(m["orig"].text);
    std::string dest = withoutNullPoint(m["dest"].text);
    EXPECT_EQ(address(area_, true), hasIntl ? orig : withZoneOne(orig));
    EXPECT_EQ(address(area_, false), hasIntl ? dest : withZoneOne(dest));

    // The stored text cut at its carriage returns; the line readers drop
    // the final NUL (and would drop LF and 0x8D, which these texts lack).
    std::vector<std::string> want;
    // "a\rb\r" and a final NUL give "a" and "b", the lone NUL being dropped below; text after the
    // last carriage return counts as one more line.
    std::size_t start = 0;
    for (std::size_t cr; (cr = body.find('\r', start)) != std::string::npos; start = cr + 1) {
      want.push_back(body.substr(start, cr - start));
    }
    std::string rest = body.substr(start);
    if (!rest.empty() && rest != std::string(1, '\0')) want.push_back(rest);
    EXPECT_EQ(allLines(area_), want);
    area_.seekNext();
  }
  EXPECT_FALSE(area_.msgFound());

  // Taken by position: the dump has to list the last-read file first.
  const Value& lastRead = expected["raw"]["files"][0]["lastreadUsers0to3"];
  for (int user = 0; user < 4; ++user) {
    EXPECT_EQ(area_.getLastRead(user), lastRead[user].integer()) << "user " << user;
  }
}

}  // namespace
}  // namespace msgfmt
