// JAM bases written by independent software, read back field by field and
// line by line as the expected.json beside each says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/jam/jam_area.h"
#include "support/cp866.h"
#include "support/net_address.h"
#include "tests/testing/json_reader.h"
#include "tests/testing/test_util.h"

namespace jam {
namespace {

using support::cp866FromUtf8;
using testutil::Json;
using testutil::TempDir;
using testutil::unescapeBytes;

Json loadJson(const std::string& path) {
  Json j;
  std::string text = testutil::readFile(path);
  EXPECT_TRUE(testutil::readJson(text, &j)) << path;
  return j;
}

// "2026-12-22T14:46:17" as the date and time texts of a JAM area.
void isoToTexts(const std::string& iso, std::string* date, std::string* time) {
  *date = iso.substr(5, 2) + "-" + iso.substr(8, 2) + "-" + iso.substr(2, 2);
  *time = iso.substr(11, 2) + ":" + iso.substr(14, 2) + ":" + iso.substr(17, 2);
}

// The kludge line a subfield reads as, written down here from the table
// of identifiers rather than taken from the code under test.
bool expectedKludge(int id, const std::string& data, std::string* line) {
  const char* prefix = nullptr;
  switch (id) {
    case 4: prefix = "MSGID: "; break;
    case 5: prefix = "REPLY: "; break;
    case 7: prefix = "PID: "; break;
    case 8: prefix = "Via "; break;
    case 2000: prefix = ""; break;
    case 2001: prefix = "SEEN-BY: "; break;
    case 2002: prefix = "PATH: "; break;
    // As the peer's own reader gives them in its control text (expected.json
    // "ctrl"): "FLAGS DIR" without a colon, the time zone as TZUTC.
    case 2003: prefix = "FLAGS "; break;
    case 2004: prefix = "TZUTC: "; break;
    default: return false;
  }
  *line = std::string("\x01") + prefix + data.substr(0, 240);
  return true;
}

std::vector<std::string> readAllLines(JamArea& area) {
  std::vector<std::string> lines;
  area.rewindText();
  while (!area.textEnded() && lines.size() < 10000) lines.emplace_back(area.readLine(255));
  return lines;
}

support::NetAddress address(const std::string& text) {
  support::NetAddress a;
  support::parseNetAddress(text, support::NetAddress(), &a);
  return a;
}

TEST(JamFixture, CrashmailEchomailReadsAsDumped) {
  TempDir dir;
  testutil::copyData("jam-crashmail", dir.path());
  Json want = loadJson(testutil::testData("jam-crashmail/expected.json"));

  JamArea area;
  area.setLocation(dir.str() + "/testnews");
  ASSERT_TRUE(area.baseExists());
  ASSERT_EQ(area.openBase(), 0);
  EXPECT_EQ(area.getMsgCount(), want["fixed_header"]["active_msgs"].integer());
  EXPECT_EQ(area.getHighestNumber(), static_cast<int32_t>(want["index"].size()));

  area.seekFrom(1);
  const Json& msgs = want["messages"];
  for (std::size_t m = 0; m < msgs.size(); ++m) {
    const Json& w = msgs[m];
    SCOPED_TRACE("message " + std::to_string(w["message_number"].integer()));
    ASSERT_TRUE(area.msgFound());
    area.readHeader();
    EXPECT_EQ(area.getMsgNumber(), w["message_number"].integer());
    std::string date, time;
    isoToTexts(w["date_written_iso"].text, &date, &time);
    EXPECT_EQ(area.getDateText(), date);
    EXPECT_EQ(area.getTimeText(), time);
    EXPECT_TRUE(area.isSent());
    EXPECT_FALSE(area.isLocal());
    EXPECT_FALSE(area.isDeleted());
    EXPECT_FALSE(area.isReceived());
    EXPECT_EQ(area.getReplyTo(), w["reply_to"].integer());

    std::vector<std::string> kludges;
    support::NetAddress orig;
    for (const Json& sf : w["subfields"].items) {
      std::string data = cp866FromUtf8(sf["text"].text);
      int id = static_cast<int>(sf["id"].integer());
      std::string line;
      if (id == 2) {
        EXPECT_EQ(area.getFromName(), data);
      } else if (id == 3) {
        EXPECT_EQ(area.getToName(), data);
      } else if (id == 6) {
        EXPECT_EQ(area.getSubject(), data);
      }
      if (id == 0) orig = address(data);
      if (expectedKludge(id, data, &line)) kludges.push_back(line);
    }
    support::NetAddress got;
    area.getOrigAddress(got);
    EXPECT_EQ(got, orig);
    area.getDestAddress(got);
    EXPECT_TRUE(got.isZero());

    std::vector<std::string> lines = readAllLines(area);
    std::vector<std::string> body;
    for (const Json& b : w["body"].items) body.push_back(cp866FromUtf8(b.text));
    ASSERT_EQ(lines.size(), kludges.size() + body.size());
    for (std::size_t i = 0; i < kludges.size(); ++i) EXPECT_EQ(lines[i], kludges[i]) << i;
    for (std::size_t i = 0; i < body.size(); ++i)
      EXPECT_EQ(lines[kludges.size() + i], body[i]) << i;
    area.seekNext();
  }
  EXPECT_FALSE(area.msgFound());

  // CrashMail's 64-bit build stores wrong recipient CRCs: a search that
  // compares CRCs, as every JAM reader does, finds nothing in this base.
  area.findFirstTo("News Robot", "All");
  EXPECT_FALSE(area.searchFound());
  EXPECT_EQ(area.getLastRead(0), 0);
  EXPECT_EQ(area.closeBase(), 0);
}

TEST(JamFixture, PeerLibraryBaseReadsAsDumped) {
  TempDir dir;
  testutil::copyData("jam-peer", dir.path());
  Json want = loadJson(testutil::testData("jam-peer/expected.json"));
  const Json& raw = want["raw"];

  JamArea area;
  // The files are spelt TESTJAM.*: found without regard to case.
  area.setLocation(dir.str() + "/testjam");
  ASSERT_TRUE(area.baseExists());
  ASSERT_EQ(area.openBase(), 0);
  EXPECT_EQ(area.getMsgCount(), raw["fixedHeader"]["activeMsgs"].integer());
  EXPECT_EQ(area.getHighestNumber(), static_cast<int32_t>(raw["index"].size()));

  // The live messages, in number order, with smapi's view beside them.
  std::vector<const Json*> live;
  for (const Json& h : raw["headersInFileOrder"].items) {
    if ((h["attribute"].hex() & kAttrDeleted) == 0) live.push_back(&h);
  }
  const Json& api = want["api"]["messages"];
  ASSERT_EQ(live.size(), api.size());

  area.seekFrom(1);
  for (std::size_t m = 0; m < live.size(); ++m) {
    const Json& h = *live[m];
    const Json& a = api[m];
    SCOPED_TRACE("message " + std::to_string(h["msgNum"].integer()));
    ASSERT_TRUE(area.msgFound());
    area.readHeader();
    EXPECT_EQ(area.getMsgNumber(), h["msgNum"].integer());
    EXPECT_EQ(area.getFromName(), unescapeBytes(a["from"].text));
    EXPECT_EQ(area.getToName(), unescapeBytes(a["to"].text));
    EXPECT_EQ(area.getSubject(), unescapeBytes(a["subject"].text));
    support::NetAddress got;
    area.getOrigAddress(got);
    EXPECT_EQ(got, address(a["orig"].text));
    area.getDestAddress(got);
    EXPECT_EQ(got, address(a["dest"].text));
    std::string date, time;
    isoToTexts(h["dateWritten"].text, &date, &time);
    EXPECT_EQ(area.getDateText(), date);
    EXPECT_EQ(area.getTimeText(), time);
    uint32_t attr = h["attribute"].hex();
    EXPECT_EQ(area.isLocal(), (attr & kAttrLocal) != 0);
    EXPECT_EQ(area.isPrivate(), (attr & kAttrPrivate) != 0);
    EXPECT_EQ(area.isReceived(), (attr & kAttrRead) != 0);
    EXPECT_EQ(area.isSent(), (attr & kAttrSent) != 0);
    EXPECT_EQ(area.isKillSent(), (attr & kAttrKillSent) != 0);
    EXPECT_EQ(area.isCrash(), (attr & kAttrCrash) != 0);
    EXPECT_EQ(area.isFileAttached(), (attr & kAttrFileAttached) != 0);
    EXPECT_FALSE(area.isDeleted());
    EXPECT_EQ(area.getReplyTo(), h["replyTo"].integer());
    EXPECT_EQ(area.getFirstReply(), h["reply1st"].integer());

    std::vector<std::string> kludges;
    for (const Json& sf : h["subfields"].items) {
      std::string line;
      if (expectedKludge(static_cast<int>(sf["loId"].integer()), unescapeBytes(sf["data"].text),
                         &line)) {
        kludges.push_back(line);
      }
    }
    // smapi's text is the stored text followed by the trace, SEEN-BY and
    // PATH lines it rebuilds from subfields; the stored text is its start.
    std::vector<std::string> body = testutil::splitAtCr(
        unescapeBytes(a["text"].text).substr(0, static_cast<std::size_t>(h["txtLen"].integer())));
    std::vector<std::string> lines = readAllLines(area);
    ASSERT_EQ(lines.size(), kludges.size() + body.size());
    for (std::size_t i = 0; i < kludges.size(); ++i) EXPECT_EQ(lines[i], kludges[i]) << i;
    for (std::size_t i = 0; i < body.size(); ++i)
      EXPECT_EQ(lines[kludges.size() + i], body[i]) << i;
    area.seekNext();
  }
  EXPECT_FALSE(area.msgFound());

  // The deleted message 4 is passed over both ways.
  area.seekFrom(4);
  area.readHeader();
  EXPECT_EQ(area.getMsgNumber(), 5);
  area.seekPrev();
  area.readHeader();
  EXPECT_EQ(area.getMsgNumber(), 3);

  // This peer stores right CRCs: the search finds the message to "Sysop"
  // whatever the case of the name asked for.
  area.findFirstTo("SYSOP", "nobody");
  ASSERT_TRUE(area.searchFound());
  EXPECT_EQ(area.getMsgNumber(), 2);
  area.findNextTo();
  EXPECT_FALSE(area.searchFound());

  const Json& lr = raw["lastreadUsers0to3"];
  for (int32_t user = 0; user < 4; ++user) {
    int64_t expected = lr[static_cast<std::size_t>(user)].isNull()
                           ? 0
                           : lr[static_cast<std::size_t>(user)][1].integer();
    EXPECT_EQ(area.getLastRead(user), expected) << user;
  }
  EXPECT_EQ(area.closeBase(), 0);
}

}  // namespace
}  // namespace jam
