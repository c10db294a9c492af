// The maintenance jobs that change a base (link, undelete, renumber, pack),
// stopped before each of their file-system steps as SIGKILL stops them:
// the base must open with every message whole, and the same job run again
// must bring it to what an unbroken run gives, with check clean (after
// repair, for the kills a format leaves to it).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "formats/area_factory.h"
#include "msgarea/area_check.h"
#include "msgarea/area_contract.h"
#include "msgarea/area_maintain.h"
#include "tests/testing/fault_env.h"
#include "tests/testing/test_util.h"

namespace msgarea::contract {
namespace {

namespace fs = std::filesystem;
using testutil::FaultEnv;

// Which job a case runs. kLink and kUndelete need an open area, kRenumber and kPack one that is
// made but not open; runChore splits on that.
enum class Chore { kLink, kUndelete, kRenumber, kPack };

// One job on one format: letter selects the format through formatOf, and name becomes the test's
// suffix, so it must be unique and made of letters and digits.
struct ChoreCase {
  char letter;
  Chore chore;
  const char* name;
};
// gtest finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the struct's bytes.
void PrintTo(const ChoreCase& c, std::ostream* out) { *out << c.name; }

const ChoreCase kCases[] = {
    {'F', Chore::kLink, "MsgLink"},
    {'J', Chore::kLink, "JamLink"},
    {'H', Chore::kLink, "HudsonLink"},
    {'E', Chore::kLink, "EzycomLink"},
    {'S', Chore::kLink, "SquishLink"},
    {'J', Chore::kUndelete, "JamUndelete"},
    {'H', Chore::kUndelete, "HudsonUndelete"},
    {'E', Chore::kUndelete, "EzycomUndelete"},
    {'F', Chore::kRenumber, "MsgRenumber"},
    {'J', Chore::kPack, "JamPack"},
    {'J', Chore::kRenumber, "JamRenumber"},
    {'S', Chore::kPack, "SquishPack"},
    {'H', Chore::kPack, "HudsonPack"},
    {'E', Chore::kPack, "EzycomPack"},
    {'H', Chore::kRenumber, "HudsonRenumber"},
};

// Each letter in kCases must belong to one of formats(): an unknown one falls back to the first
// format, and the case would then run on that.
const Format& formatOf(char letter) {
  for (const Format& f : formats()) {
    if (f.letter == letter) return f;
  }
  return formats().front();
}

// What the base shows: every live message by number, with its links, and
// user 0's last-read number.
struct Shown {
  // Keyed by number, so a message that ends under another number counts as a difference. The tuple
  // holds to-name, reply-to, first reply and text lines; the to-name (Old1 to Old5) is what
  // identifies a message across renumbering.
  std::map<int32_t, std::tuple<std::string, int32_t, int32_t, std::vector<std::string>>> messages;
  int32_t lastRead = 0;
  bool operator==(const Shown& o) const { return messages == o.messages && lastRead == o.lastRead; }
};

class MaintainKill : public ::testing::TestWithParam<ChoreCase> {
 protected:
  const Format& format() const { return formatOf(GetParam().letter); }
  std::string areaIdIn(const fs::path& dir) const { return format().areaIdIn(dir.string()); }

  // Five messages: a thread of an original and two answers by MSGID and
  // REPLY, the third deleted (a gap, and something to bring back).
  void makeSeed() {
    fs::create_directories(seed_);
    AreaPtr area;
    ASSERT_TRUE(openArea(area, areaIdIn(seed_)));
    area->setAreaKind(kAreaEcho);
    // One entry per message, an empty one writing no control line: the second and fourth name the
    // MSGID of the first.
    const char* kludges[] = {"\x01MSGID: 2:5020/1 0000abcd", "\x01REPLY: 2:5020/1 0000abcd", "",
                             "\x01REPLY: 2:5020/1 0000abcd", ""};
    for (int i = 0; i < 5; ++i) {
      area->startMessage();
      area->setFromName("Sender");
      area->setToName("Old" + std::to_string(i + 1));
      area->setSubject("Subject");
      area->setDateText("12-24-26");
      area->setTimeText("10:20:30");
      if (*kludges[i]) area->writeKludge(kludges[i]);
      area->writeLine("Text of Old" + std::to_string(i + 1));
      ASSERT_EQ(area->writeMessage(), 0);
      // The format assigns the numbers, so later steps name a message by its place here:
      // numbers_[2] is the one deleted, numbers_[3] the last-read one.
      numbers_.push_back(area->getMsgNumber());
    }
    // The last answers the third, which goes: a link to clear or to follow.
    area->seekFrom(numbers_[4]);
    area->readHeader();
    area->setReplyTo(numbers_[2]);
    area->rewriteHeader();
    area->seekFrom(numbers_[2]);
    area->readHeader();
    area->deleteMessage();
    // Last-read stands behind the gap, so closing the gap has to move it: with numbers 1 to 5 and
    // 3 deleted, message 4 becomes 3 and the record must follow.
    area->setLastRead(0, numbers_[3]);
    ASSERT_TRUE(closeArea(area));
  }

  // Statuses are dropped on purpose: a second run may find its work already done, as when the
  // message is back before undelete starts. The test judges by what show and problems find in the
  // base afterwards.
  void runChore(const fs::path& dir) const {
    AreaPtr area;
    if (GetParam().chore == Chore::kRenumber || GetParam().chore == Chore::kPack) {
      if (!createArea(area, areaIdIn(dir))) return;
      MaintenanceReport report;
      if (GetParam().chore == Chore::kRenumber) {
        renumberArea(*area, false, &report);
      } else {
        packArea(*area, false, &report);
      }
      disposeArea(area);
      return;
    }
    if (!openArea(area, areaIdIn(dir))) return;
    area->setAreaKind(kAreaEcho);
    if (GetParam().chore == Chore::kLink) {
      linkArea(*area, false);
    } else {
      undeleteMessage(*area, numbers_[2]);
    }
    closeArea(area);
  }

  // Reads the base as a user of the contract would. The limits on messages and lines, and the stop
  // when numbers do not rise, keep a damaged base from walking forever.
  Shown show(const fs::path& dir, const std::string& when) const {
    Shown out;
    AreaPtr area;
    EXPECT_TRUE(openArea(area, areaIdIn(dir))) << when << ": the base does not open";
    if (!area) return out;
    area->setAreaKind(kAreaEcho);
    int32_t last = 0;
    for (area->seekFrom(1); area->msgFound() && out.messages.size() < 20; area->seekNext()) {
      const int32_t n = area->getMsgNumber();
      EXPECT_GT(n, last) << when;
      if (n <= last) break;
      last = n;
      area->readHeader();
      // A format that walks by record may still visit deleted messages, so they are left out here.
      if (area->isDeleted()) continue;
      std::vector<std::string> lines;
      area->rewindText();
      while (!area->textEnded() && lines.size() < 10) lines.emplace_back(area->readBodyLine(79));
      while (!lines.empty() && lines.back().empty()) lines.pop_back();
      out.messages[n] = {area->getToName(), area->getReplyTo(), area->getFirstReply(), lines};
    }
    out.lastRead = area->getLastRead(0);
    EXPECT_TRUE(closeArea(area)) << when;
    return out;
  }

  // A base that does not open is reported as a problem line too, so the test's repair step covers
  // it like any other finding.
  std::vector<std::string> problems(const fs::path& dir) const {
    AreaPtr area;
    if (!createArea(area, areaIdIn(dir)) || area->openBase() != 0)
      return {"the base does not open"};
    return checkArea(*area);
  }

  // Must stay declared before seed_, whose initializer uses it.
  testutil::TempDir dir_;
  fs::path seed_ = dir_ / "seed";
  std::vector<int32_t> numbers_;
};

TEST_P(MaintainKill, EveryStepLeavesABaseThatTheNextRunFinishes) {
  makeSeed();
  const fs::path reference = dir_ / "reference";
  fs::copy(seed_, reference, fs::copy_options::recursive);
  std::vector<std::string> steps;
  {
    // A first run on a copy, with nothing killed, records the job's file-system steps; their
    // number sets how many kills follow. The seed itself stays untouched, since every kill starts
    // from a fresh copy of it.
    FaultEnv env(FaultEnv::kCount, 0);
    env.keepTrace(true);
    testutil::ScopedEnv scoped(&env);
    runChore(reference);
    steps = env.trace();
  }
  ASSERT_FALSE(steps.empty());
  const Shown want = show(reference, "unbroken");
  ASSERT_EQ(problems(reference), std::vector<std::string>{});
  // The fast style forks the child from this point, so it keeps the seed directory and numbers_.
  // The threadsafe style would run the test again from its start in the child.
  GTEST_FLAG_SET(death_test_style, "fast");
  // Steps count from 1, the trace from 0, hence steps[at - 1].
  for (std::size_t at = 1; at <= steps.size(); ++at) {
    for (bool torn : {false, true}) {
      // Only a write can stop half-way, so other steps are killed once, not twice.
      if (torn && steps[at - 1].rfind("write", 0) != 0) continue;
      const fs::path dir = dir_ / ("kill" + std::to_string(at) + (torn ? "torn" : ""));
      fs::copy(seed_, dir, fs::copy_options::recursive);
      const std::string when = "killed before step " + std::to_string(at) + " (" + steps[at - 1] +
                               (torn ? ", half written" : "") + ")";
      // The kill happens in a child process, so the parent goes on with the files as the child
      // left them and with no fault environment installed. A child that outlives the job exits
      // with 0, which fails the expectation: the step was never reached.
      EXPECT_EXIT(
          {
            FaultEnv env(FaultEnv::kKill, static_cast<long>(at));
            env.tearWrites(torn);
            platform::Env::install(&env);
            runChore(dir);
            std::_Exit(0);
          },
          ::testing::ExitedWithCode(FaultEnv::kKilledExit), "")
          << when;
      // Every message whole under one number, none twice.
      const Shown killed = show(dir, when);
      std::set<std::string> names;
      for (const auto& [n, m] : killed.messages) {
        EXPECT_TRUE(names.insert(std::get<0>(m)).second)
            << when << ": " << std::get<0>(m) << " twice";
        // The text carries the name of its message, so a header joined to another message's text
        // shows up here, as would a cut or doubled text.
        EXPECT_EQ(std::get<3>(m), std::vector<std::string>{"Text of " + std::get<0>(m)}) << when;
      }
      // Old3 is not asked for: it is deleted in the seed, and whether it shows depends on the job
      // and the step.
      for (const char* to : {"Old1", "Old2", "Old4", "Old5"})
        EXPECT_TRUE(names.count(to)) << when << ": " << to;
      // The next run finishes the job.
      if (!problems(dir).empty()) {
        // Repair comes before the second run, on an area that is made but not opened; its own
        // result is not tested, only the state after the job.
        AreaPtr area;
        std::vector<std::string> mends;
        ASSERT_TRUE(createArea(area, areaIdIn(dir)));
        repairArea(*area, false, &mends);
      }
      runChore(dir);
      // Compares with the unbroken run, numbers, links and last-read included.
      EXPECT_TRUE(show(dir, when + ", then run again") == want)
          << when << ": the run again differs";
      EXPECT_EQ(problems(dir), std::vector<std::string>{}) << when;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Chores, MaintainKill, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ChoreCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace msgarea::contract
