// The Ezycom base an independent editor wrote (tests/data/ezycom-peer),
// read back field by field and line by line as its expected.json says: once
// through the independent reader of the tests, once through EzycomArea.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/ezycom/ezycom_raw_reader.h"
#include "support/net_address.h"
#include "tests/testing/json_reader.h"
#include "tests/testing/test_util.h"

namespace ezycom {
namespace {

using testutil::Json;
using testutil::TempDir;

Json loadJson(const std::string& path) {
  Json j;
  EXPECT_TRUE(testutil::readJson(testutil::readFile(path), &j)) << path;
  return j;
}

std::string addressText(const uint16_t a[4]) {
  support::NetAddress n{a[0], a[1], a[2], a[3]};
  return support::formatNetAddress(n);
}

class EzycomFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    testutil::copyData("ezycom-peer/base", dir_.path());
    want_ = loadJson(testutil::testData("ezycom-peer/expected.json"));
  }
  TempDir dir_;
  Json want_;
};

TEST_F(EzycomFixture, IndependentReaderAgreesWithTheDump) {
  for (const auto& [name, size] : want_["files"].members) {
    EXPECT_EQ(testutil::readFile(dir_.path() / name).size(), static_cast<std::size_t>(size.integer()))
        << name;
  }
  std::vector<raw::FastRecord> fast = raw::readFast(dir_.path());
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
      EXPECT_EQ(raw::nameCrc(h.to), w["toCrc"].hex());
      EXPECT_EQ(h.text, w["rawText"].text);
      std::vector<std::string> lines;
      for (const Json& l : w["lines"].items) lines.push_back(l.text);
      EXPECT_EQ(raw::linesOf(h.text), lines);
    }
  }
}

}  // namespace
}  // namespace ezycom
