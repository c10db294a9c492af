// The Squish base an independent library wrote, read back field by field
// and line by line as the expected.json beside it says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/squish/squish_base_check.h"
#include "tests/testing/json_reader.h"
#include "tests/testing/test_util.h"

namespace squish {
namespace {

using testutil::Json;
using testutil::TempDir;
using testutil::unescapeBytes;

Json loadJson(const std::string& path) {
  Json j;
  std::string text = testutil::readFile(path);
  EXPECT_TRUE(testutil::readJson(text, &j)) << path;
  return j;
}

const Json& expected() {
  static const Json j = loadJson(testutil::testData("squish-peer/expected.json"));
  return j;
}

// The independent reader first: what it makes of the peer's bytes must be
// what the byte-level dump says, or it could not judge our own bases.
TEST(SquishFixture, IndependentReaderAgreesWithTheDump) {
  const Json& raw = expected()["raw"];
  check::Base base;
  std::vector<std::string> problems =
      check::checkBase(testutil::testData("squish-peer/TESTSQ"), &base);
  EXPECT_TRUE(problems.empty()) << problems.front();

  const Json& h = raw["baseHeader"];
  EXPECT_EQ(base.numMsg, h["numMsg"].integer());
  EXPECT_EQ(base.highMsg, h["highMsg"].integer());
  EXPECT_EQ(base.uid, h["uid"].integer());
  EXPECT_EQ(base.beginFrame, h["beginFrame"].integer());
  EXPECT_EQ(base.lastFrame, h["lastFrame"].integer());
  EXPECT_EQ(base.freeFrame, h["freeFrame"].integer());
  EXPECT_EQ(base.lastFreeFrame, h["lastFreeFrame"].integer());
  EXPECT_EQ(base.endFrame, h["endFrame"].integer());
  EXPECT_EQ(base.dataSize, raw["files"]["sqd"].integer());
  EXPECT_EQ(base.indexSize, raw["files"]["sqi"].integer());

  std::vector<const Json*> live, freed;
  for (const Json& f : raw["framesInFileOrder"].items) {
    (f["frameType"].integer() == 0 ? live : freed).push_back(&f);
  }
  ASSERT_EQ(base.messages.size(), live.size());
  for (std::size_t i = 0; i < live.size(); ++i) {
    const Json& f = *live[i];
    const check::Message& m = base.messages[i];
    SCOPED_TRACE("frame at " + std::to_string(f["offset"].integer()));
    EXPECT_EQ(m.frame.offset, f["offset"].integer());
    EXPECT_EQ(m.frame.next, f["next"].integer());
    EXPECT_EQ(m.frame.prev, f["prev"].integer());
    EXPECT_EQ(m.frame.frameLength, f["frameLength"].integer());
    EXPECT_EQ(m.frame.msgLength, f["msgLength"].integer());
    EXPECT_EQ(m.frame.ctrlLength, f["clen"].integer());
    EXPECT_EQ(m.attr, f["xattr"].hex());
    EXPECT_EQ(m.from, unescapeBytes(f["from"].text));
    EXPECT_EQ(m.to, unescapeBytes(f["to"].text));
    EXPECT_EQ(m.subject, unescapeBytes(f["subject"].text));
    EXPECT_EQ(m.ctrl, unescapeBytes(f["ctrlBytes"].text));
    EXPECT_EQ(m.text, unescapeBytes(f["textBytes"].text));
    EXPECT_EQ(m.uid, f["umsgid"].integer());
    EXPECT_EQ(m.hash, raw["index"][i]["hash"].hex());
  }
  ASSERT_EQ(base.freeFrames.size(), freed.size());
  EXPECT_EQ(base.freeFrames[0].offset, (*freed[0])["offset"].integer());
  EXPECT_EQ(base.freeFrames[0].frameLength, (*freed[0])["frameLength"].integer());
}

}  // namespace
}  // namespace squish
