// Repair of an Ezycom board: the files derived from its header file
// removed or damaged as the mutation test damages them, repaired, and the
// board read back message by message as it was; a dry run that changes no
// byte; damage that cannot be derived reported and left; and the diagnosis
// of a board that does not open.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "formats/ezycom/ezycom_area.h"
#include "formats/ezycom/ezycom_test_reader.h"
#include "tests/testing/test_util.h"

namespace ezycom {
namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

// Every message of the board as the walk shows it, one text per message.
std::vector<std::string> messagesOf(const fs::path& base) {
  EzycomArea area;
  area.setLocation("0005" + base.string());
  std::vector<std::string> out;
  EXPECT_EQ(area.openBase(), 0);
  for (area.seekFrom(1); area.msgFound(); area.seekNext()) {
    area.readHeader();
    std::string m = area.getFromName() + "|" + area.getToName() + "|" + area.getSubject() + "|" +
                    (area.isDeleted() ? "D" : "") + (area.isReceived() ? "R" : "") + "|";
    area.rewindText();
    while (!area.textEnded()) m += std::string(area.readLine(255)) + "/";
    out.push_back(m);
  }
  area.closeBase();
  return out;
}

std::vector<std::string> checked(const fs::path& base) {
  EzycomArea area;
  area.setLocation("0005" + base.string());
  EXPECT_EQ(area.openBase(), 0);
  std::vector<std::string> problems;
  area.checkFiles(&problems);
  area.closeBase();
  return problems;
}

std::vector<std::string> repaired(const fs::path& base, bool dryRun, int16_t* status) {
  EzycomArea area;
  area.setLocation("0005" + base.string());
  std::vector<std::string> mends;
  *status = area.repairFiles(dryRun, &mends);
  return mends;
}

// Every file under `dir`, by path, with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file())
      out[fs::relative(e.path(), dir).string()] = testutil::readFile(e.path());
  }
  return out;
}

void edit(const fs::path& file, const std::function<void(std::string*)>& change) {
  std::string bytes = testutil::readFile(file);
  change(&bytes);
  testutil::writeFile(file, bytes);
}

class EzycomRepair : public ::testing::Test {
 protected:
  // The peer's base (boards 5 and 105), with three messages of ours on
  // board 5 after the peer's five.
  void SetUp() override {
    testutil::copyData("ezycom-peer/base", base_);
    // Without the peer's repeated index records (EzycomFixture tells of them).
    edit(file("MSGFAST.BBS"), [](std::string* b) { b->resize(7 * 8); });
    EzycomArea area;
    area.setLocation("0005" + base_.string());
    ASSERT_EQ(area.openBase(), 0);
    area.setAreaKind(msgarea::kAreaNetmail);
    for (const char* to : {"Sysop", "All", "Bob Baker"}) {
      area.startMessage();
      area.setFromName("Writer");
      area.setToName(to);
      area.setSubject(std::string("To ") + to);
      area.writeLine("First line");
      area.writeLine(std::string("for ") + to);
      ASSERT_EQ(area.writeMessage(), 0);
    }
    ASSERT_EQ(area.closeBase(), 0);
    ASSERT_EQ(checked(base_), std::vector<std::string>{});
    before_ = messagesOf(base_);
    ASSERT_EQ(before_.size(), 8u);
  }

  fs::path file(const std::string& name) const { return base_ / name; }

  TempDir dir_;
  fs::path base_ = dir_.path() / "base";
  std::vector<std::string> before_;
};

TEST_F(EzycomRepair, DerivedFilesRemovedOrDamagedAreRebuilt) {
  using Damage = std::function<void(const fs::path&)>;
  const struct {
    const char* what;
    Damage damage;
    bool otherBoardLost = false;  // the index of every board is gone
  } cases[] = {
      {"index removed", [](const fs::path& b) { fs::remove(b / "MSGFAST.BBS"); }, true},
      {"index cut in a record",
       [](const fs::path& b) {
         edit(b / "MSGFAST.BBS", [](std::string* f) { f->resize(f->size() - 3); });
       }},
      {"index names messages the board lacks",
       [](const fs::path& b) {
         edit(b / "MSGFAST.BBS", [](std::string* f) {
           f->append(std::string("\x01\x02\x03\x04\x05\x00\x09\x00", 8));  // board 5, number 9
           f->append(std::string("\x01\x02\x03\x04\x05\x00\x00\x00", 8));  // board 5, number 0
         });
       }},
      {"index emptied", [](const fs::path& b) { testutil::writeFile(b / "MSGFAST.BBS", ""); },
       true},
      {"count removed", [](const fs::path& b) { fs::remove(b / "MSGCOUNT.BBS"); }},
      {"count zeroed",
       [](const fs::path& b) {
         edit(b / "MSGCOUNT.BBS", [](std::string* f) { (*f)[8] = (*f)[9] = 0; });
       }},
      {"header file ends in a torn record",
       [](const fs::path& b) {
         edit(b / "AREA1/MSGH005.BBS", [](std::string* f) { f->append(93, 'h'); });
       }},
      {"text file grown with noise",
       [](const fs::path& b) {
         edit(b / "AREA1/MSGT005.BBS", [](std::string* f) { f->append("noise\r\0", 7); });
       }},
  };
  const std::map<std::string, std::string> pristine = snapshot(base_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(base_);
    for (const auto& [name, bytes] : pristine) testutil::writeFile(base_ / name, bytes);
    c.damage(base_);
    int16_t status = -1;
    const std::vector<std::string> mends = repaired(base_, false, &status);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(mends.empty());
    EXPECT_EQ(checked(base_), std::vector<std::string>{});
    EXPECT_EQ(messagesOf(base_), before_);
    // The index names every message that wants a record (not the received
    // 2, not the deleted 4), once, and the other board keeps its records.
    std::map<std::pair<int, int>, int> named;
    for (const raw::FastRecord& r : raw::readFast(base_)) ++named[{r.board, r.number}];
    for (int n : {1, 3, 5, 6, 7, 8}) EXPECT_EQ(named[std::make_pair(5, n)], 1) << n;
    EXPECT_EQ(named[std::make_pair(105, 1)], c.otherBoardLost ? 0 : 1);
    EXPECT_EQ(raw::count(base_, 5), 8);
    // Nothing is left to mend.
    EXPECT_EQ(repaired(base_, false, &status), std::vector<std::string>{});
  }
}

TEST_F(EzycomRepair, DryRunSaysWhatItWouldDoAndChangesNothing) {
  fs::remove(file("MSGCOUNT.BBS"));
  edit(file("MSGFAST.BBS"), [](std::string* b) { b->resize(b->size() - 3); });
  edit(file("AREA1/MSGH005.BBS"), [](std::string* b) { b->append(10, 'h'); });
  const std::map<std::string, std::string> damaged = snapshot(base_);
  int16_t status = -1;
  const std::vector<std::string> mends = repaired(base_, true, &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(mends.size(), 3u);
  for (const std::string& m : mends) EXPECT_EQ(m.rfind("Ezycom: would ", 0), 0u) << m;
  EXPECT_EQ(snapshot(base_), damaged);
}

TEST_F(EzycomRepair, AHeaderWhoseTextLiesOutsideIsReportedAndLeft) {
  // Message 2's text start points far past the text file; the noise after
  // the last text stays too, as whose bytes they are is no longer known.
  edit(file("AREA1/MSGH005.BBS"), [](std::string* b) { (*b)[186 + 6] = 0x7f; });
  edit(file("AREA1/MSGT005.BBS"), [](std::string* b) { b->append("noise", 5); });
  const std::string headers = testutil::readFile(file("AREA1/MSGH005.BBS"));
  const std::string texts = testutil::readFile(file("AREA1/MSGT005.BBS"));
  int16_t status = -1;
  const std::vector<std::string> mends = repaired(base_, false, &status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(mends.size(), 1u);
  EXPECT_NE(mends[0].find("message 2: its text"), std::string::npos) << mends[0];
  EXPECT_NE(mends[0].find("left as it is"), std::string::npos) << mends[0];
  EXPECT_EQ(testutil::readFile(file("AREA1/MSGH005.BBS")), headers);
  EXPECT_EQ(testutil::readFile(file("AREA1/MSGT005.BBS")), texts);
  EXPECT_EQ(checked(base_).size(), 1u);
}

TEST(EzycomDiagnose, NamesWhatKeepsABoardShut) {
  TempDir dir;
  EzycomArea area;
  std::vector<std::string> problems;
  area.setLocation("0000" + dir.path().string());
  area.diagnoseFiles(&problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0], "Ezycom: board 0 is outside 1..999");
  problems.clear();
  area.setLocation("5" + dir.path().string());
  area.diagnoseFiles(&problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("names no board"), std::string::npos) << problems[0];

  // A header file that is a directory cannot be opened for update.
  fs::create_directories(dir.path() / "AREA1" / "MSGH005.BBS");
  testutil::writeFile(dir.path() / "AREA1" / "MSGT005.BBS", "");
  problems.clear();
  area.setLocation("0005" + dir.path().string());
  EXPECT_NE(area.openBase(), 0);
  area.diagnoseFiles(&problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("AREA1/MSGH005.BBS cannot be opened for update"), std::string::npos)
      << problems[0];
}

}  // namespace
}  // namespace ezycom
