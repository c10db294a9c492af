/*
 * Runs the factory against real directories under temporary folders. An identifier goes into
 * openArea, the AreaPtr it fills is used and then given to closeArea, which leaves it null and
 * ready for the next open. Refused identifiers must leave it null as well. The accepted paths are
 * also looked up on disk, which shows that the location reached the format uncut.
 */
#include "formats/area_factory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "msgarea/area_contract.h"
#include "tests/testing/test_util.h"

namespace msgarea {
namespace {

namespace fs = std::filesystem;

// Every letter of a format built here gives a working area in either case;
// the letters of formats not built here and anything else give none.
TEST(AreaFactoryTest, EveryFormatLetterInEitherCase) {
  std::string built;
  for (const contract::Format& format : contract::formats()) {
    // Remembers the letters tested here, so the second loop expects a refusal only from the
    // remaining ones.
    built += format.letter;
    for (bool lower : {false, true}) {
      testutil::TempDir dir;
      std::string id = format.areaIdIn(dir.str());
      // Only the letter changes case ('F' - 'A' + 'a' is 'f'); the rest is a path, where case can
      // matter.
      if (lower) id[0] = static_cast<char>(id[0] - 'A' + 'a');
      AreaPtr area;
      ASSERT_TRUE(openArea(area, id)) << id;
      EXPECT_TRUE(area->baseExists()) << id;
      EXPECT_TRUE(closeArea(area));
    }
  }
  for (char letter : std::string("EFHJS")) {
    if (built.find(letter) != std::string::npos) continue;
    testutil::TempDir dir;
    AreaPtr area;
    EXPECT_FALSE(openArea(area, std::string(1, letter) + "001" + dir.str())) << letter;
    EXPECT_EQ(area, nullptr);
  }
}

TEST(AreaFactoryTest, UnknownLettersAndEmptyIdentifiers) {
  for (const char* id : {"", "X/tmp", "Q", "1/tmp", "A/tmp/x", "Z/tmp/x"}) {
    AreaPtr area;
    EXPECT_FALSE(openArea(area, id)) << id;
    EXPECT_EQ(area, nullptr);
  }
}

TEST(AreaFactoryTest, OpeningCreatesTheDirectoryWithItsParents) {
  testutil::TempDir dir;
  fs::path where = dir.path() / "a" / "b" / "netmail";
  AreaPtr area;
  ASSERT_TRUE(openArea(area, "F" + where.string()));
  EXPECT_TRUE(fs::is_directory(where));
  EXPECT_TRUE(closeArea(area));
  EXPECT_EQ(area, nullptr);
}

TEST(AreaFactoryTest, ALocationIsNeverCut) {
  testutil::TempDir dir;
  // 200 bytes: more than the old 128, still a whole path; it must be used.
  std::string longPath = dir.str() + "/" + std::string(200 - dir.str().size() - 1, 'd');
  AreaPtr area;
  ASSERT_TRUE(openArea(area, "F" + longPath));
  EXPECT_TRUE(fs::is_directory(longPath));
  closeArea(area);
  // Exactly 255 bytes: what the area writes lands inside it.
  std::string fullPath = dir.str() + "/" + std::string(255 - dir.str().size() - 1, 'f');
  ASSERT_EQ(fullPath.size(), 255u);
  ASSERT_TRUE(openArea(area, "F" + fullPath));
  // Storing a last-read number makes the area write a file, whose place shows which directory it
  // really uses.
  area->setLastRead(0, 5);
  closeArea(area);
  EXPECT_TRUE(fs::exists(fs::path(fullPath) / "LastRead"));
  // Two entries, the 'd' and the 'f' directory; a shortened path would have left a third.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
  // Beyond 255 bytes: refused, and nothing is created.
  std::string tooLong = dir.str() + "/" + std::string(300, 'e');
  EXPECT_FALSE(openArea(area, "F" + tooLong));
  EXPECT_EQ(area, nullptr);
  EXPECT_FALSE(fs::exists(dir.path() / std::string(300, 'e').substr(0, 200)));
}

TEST(AreaFactoryTest, ClosingNothing) {
  AreaPtr area;
  EXPECT_FALSE(closeArea(area));
  disposeArea(area);
  EXPECT_EQ(area, nullptr);
}

TEST(AreaFactoryTest, AMessageWrittenThroughTheFactoryIsFound) {
  testutil::TempDir dir;
  AreaPtr area;
  ASSERT_TRUE(openArea(area, "F" + dir.str()));
  area->setAreaKind(kAreaNetmail);
  area->startMessage();
  area->setToName("Someone");
  area->writeLine("Hello");
  EXPECT_EQ(area->writeMessage(), 0);
  EXPECT_TRUE(closeArea(area));
  // Opened anew, so the message must come from disk and not from the writing area's memory.
  ASSERT_TRUE(openArea(area, "F" + dir.str()));
  area->seekFrom(1);
  ASSERT_TRUE(area->msgFound());
  area->readHeader();
  EXPECT_EQ(area->getToName(), "Someone");
  // Read without rewindText: in this format the text is ready after readHeader, whereas
  // EzycomArea's readHeader clears its reader.
  EXPECT_EQ(area->readLine(80), "Hello");
  closeArea(area);
}

}  // namespace
}  // namespace msgarea
