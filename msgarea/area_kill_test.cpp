// Every write of every format, stopped before each of its file-system steps
// as SIGKILL stops it (a child process ends there; a write it was making
// left nothing on disk, or, tried apart, its first half):
// the base must open, list every message that was reported stored with its
// text, show nothing half-written and give no number twice; the next writer
// must store past everything there, and afterwards the base is sound, by
// itself or, for the kills a format leaves to it, after repair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "formats/area_factory.h"
#include "msgarea/area_check.h"
#include "msgarea/area_contract.h"
#include "tests/testing/fault_env.h"
#include "tests/testing/test_util.h"

namespace msgarea::contract {
namespace {

namespace fs = std::filesystem;
using testutil::FaultEnv;

struct JobCase {
  Job job;
  const char* name;
};
const JobCase kJobs[] = {
    {kJobPost, "Post"},         {kJobDelete, "Delete"}, {kJobMark, "Mark"},
    {kJobLastRead, "LastRead"}, {kJobCreate, "Create"}, {kJobBatch, "Batch"},
};

struct KillCase {
  Format format;
  JobCase job;
  // On a file system without unnamed files (*.MSG stores under a
  // temporary name then).
  bool temporaryNames = false;
};
std::string caseName(const KillCase& c) {
  return std::string(c.format.name) + c.job.name + (c.temporaryNames ? "UnderTemporaryNames" : "");
}
void PrintTo(const KillCase& c, std::ostream* out) { *out << caseName(c); }

std::vector<std::string> textOf(const std::string& to) {
  return {"The text of " + to, "and its second line"};
}

// A message as the walk shows it.
struct Seen {
  std::string to;
  std::vector<std::string> lines;
  bool received = false;
};

class AreaKill : public ::testing::TestWithParam<KillCase> {
 protected:
  const Format& format() const { return GetParam().format; }
  Job job() const { return GetParam().job.job; }
  std::string areaIdIn(const fs::path& dir) const { return format().areaIdIn(dir.string()); }

  static bool store(MessageArea& area, const std::string& to) {
    area.startMessage();
    area.setFromName("Sender");
    area.setToName(to);
    area.setSubject("Subject of " + to);
    area.setDateText("12-24-26");
    area.setTimeText("10:20:30");
    area.setOrigAddress({2, 5020, 9999, 0});
    area.setDestAddress({2, 5020, 1, 0});
    for (const std::string& line : textOf(to)) area.writeLine(line);
    return area.writeMessage() == 0;
  }

  // The job on the base in `dir`. A message whose store was reported gets a
  // mark file (written beside the base, past the Env), so that the test
  // knows which messages must be there after a kill.
  void runJob(const fs::path& dir) const {
    AreaPtr area;
    auto reported = [&dir](const std::string& to) {
      testutil::writeFile(dir / ("stored-" + to), "");
    };
    if (!openArea(area, areaIdIn(dir))) return;
    area->setAreaKind(kAreaNetmail);
    switch (job()) {
      case kJobPost:
      case kJobCreate:
        if (store(*area, "New1")) reported("New1");
        break;
      case kJobDelete:
        area->seekFrom(numbers_[2]);
        area->readHeader();
        area->deleteMessage();
        break;
      case kJobMark:
        area->seekFrom(numbers_[1]);
        area->readHeader();
        area->setReceived(true);
        area->rewriteHeader();
        break;
      case kJobLastRead: area->setLastRead(0, numbers_[2]); break;
      case kJobBatch:
        if (!area->lockBase()) break;
        for (const char* to : {"New1", "New2", "New3"}) {
          if (store(*area, to)) reported(to);
        }
        area->unlockBase();
        break;
    }
    closeArea(area);
  }

  // Every live message the walk shows, by number; a number shown twice or
  // out of order fails the test.
  std::map<int32_t, Seen> listing(const fs::path& dir, const std::string& when) {
    std::map<int32_t, Seen> out;
    AreaPtr area;
    EXPECT_TRUE(openArea(area, areaIdIn(dir))) << when << ": the base does not open";
    if (!area) return out;
    area->setAreaKind(kAreaNetmail);
    int32_t last = 0;
    for (area->seekFrom(1); area->msgFound() && out.size() < 50; area->seekNext()) {
      const int32_t n = area->getMsgNumber();
      EXPECT_GT(n, last) << when << ": the walk gives " << n << " after " << last;
      if (n <= last) break;
      last = n;
      area->readHeader();
      if (area->isDeleted()) continue;
      Seen s;
      s.to = area->getToName();
      s.received = area->isReceived();
      area->rewindText();
      while (!area->textEnded() && s.lines.size() < 20)
        s.lines.emplace_back(area->readBodyLine(79));
      while (!s.lines.empty() && s.lines.back().empty()) s.lines.pop_back();
      out[n] = s;
    }
    lastRead_ = area->getLastRead(0);
    EXPECT_TRUE(closeArea(area)) << when;
    return out;
  }

  // The rules of a kill, on what the walk shows after it.
  void expectWhole(const std::map<int32_t, Seen>& seen, const fs::path& dir,
                   const std::string& when) {
    std::set<std::string> names;
    for (const auto& [n, s] : seen) {
      EXPECT_TRUE(names.insert(s.to).second) << when << ": " << s.to << " listed twice";
      EXPECT_EQ(s.lines, textOf(s.to))
          << when << ": message " << n << " to " << s.to << " is not whole";
    }
    for (std::size_t i = 0; i < numbers_.size(); ++i) {
      const std::string to = "Old" + std::to_string(i + 1);
      const bool mayGo = job() == kJobDelete && i == 2;
      auto it = seen.find(numbers_[i]);
      if (it == seen.end()) {
        EXPECT_TRUE(mayGo) << when << ": message " << numbers_[i] << " (" << to << ") is lost";
      } else {
        EXPECT_EQ(it->second.to, to) << when << ": message " << numbers_[i] << " changed";
      }
    }
    for (const char* to : {"New1", "New2", "New3"}) {
      if (fs::exists(dir / (std::string("stored-") + to))) {
        EXPECT_TRUE(names.count(to)) << when << ": " << to << " was reported stored and is lost";
      }
    }
    if (job() == kJobLastRead) {
      EXPECT_TRUE(lastRead_ == lastReadBefore_ || lastRead_ == numbers_[2])
          << when << ": last-read " << lastRead_;
    }
  }

  void killAt(std::size_t at, const std::string& step, bool torn);

  // The base of four messages the jobs start from (none for kJobCreate).
  void makeSeed() {
    fs::create_directories(seed_);
    if (job() == kJobCreate) return;
    AreaPtr area;
    ASSERT_TRUE(openArea(area, areaIdIn(seed_)));
    area->setAreaKind(kAreaNetmail);
    for (int i = 1; i <= 4; ++i) {
      ASSERT_TRUE(store(*area, "Old" + std::to_string(i)));
      numbers_.push_back(area->getMsgNumber());
    }
    area->setLastRead(0, numbers_[0]);
    lastReadBefore_ = numbers_[0];
    ASSERT_TRUE(closeArea(area));
  }

  testutil::TempDir dir_;
  fs::path seed_ = dir_ / "seed";
  std::vector<int32_t> numbers_;
  int32_t lastReadBefore_ = 0;
  int32_t lastRead_ = 0;
};

// One kill point: a copy of the seed, the job killed before step `at`
// (with the first half of its write on disk when `torn`), then the rules
// of a kill, the next write and the check.
void AreaKill::killAt(std::size_t at, const std::string& step, bool torn) {
  const fs::path dir = dir_ / ("kill" + std::to_string(at) + (torn ? "torn" : ""));
  fs::copy(seed_, dir, fs::copy_options::recursive);
  const std::string when = "killed before step " + std::to_string(at) + " (" + step +
                           (torn ? ", half of it written" : "") + ")";
  EXPECT_EXIT(
      {
        FaultEnv env(FaultEnv::kKill, static_cast<long>(at));
        env.tearWrites(torn);
        env.withoutUnnamedFiles(GetParam().temporaryNames);
        platform::Env::install(&env);
        runJob(dir);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(FaultEnv::kKilledExit), "")
      << when;

  const std::map<int32_t, Seen> seen = listing(dir, when);
  expectWhole(seen, dir, when);

  // The next writer stores past everything that is there.
  AreaPtr area;
  ASSERT_TRUE(openArea(area, areaIdIn(dir))) << when;
  area->setAreaKind(kAreaNetmail);
  ASSERT_TRUE(store(*area, "Next")) << when << ": the next write fails";
  const int32_t next = area->getMsgNumber();
  if (!seen.empty()) {
    EXPECT_GT(next, seen.rbegin()->first) << when;
  }
  ASSERT_TRUE(closeArea(area));
  std::map<int32_t, Seen> after = listing(dir, when + ", then the next write");
  EXPECT_TRUE(after.count(next)) << when << ": the next message " << next << " is not listed";
  after.erase(next);
  EXPECT_EQ(after.size(), seen.size()) << when << ": the next write lost or showed messages";

  ASSERT_TRUE(createArea(area, areaIdIn(dir)));
  ASSERT_EQ(area->openBase(), 0) << when;
  std::vector<std::string> problems = checkArea(*area);
  area.reset();
  if (!problems.empty() && (format().killLeavesToRepair & job())) {
    std::vector<std::string> mends;
    ASSERT_TRUE(createArea(area, areaIdIn(dir)));
    EXPECT_EQ(repairArea(*area, false, &mends), 0) << when;
    area.reset();
    ASSERT_TRUE(createArea(area, areaIdIn(dir)));
    ASSERT_EQ(area->openBase(), 0) << when << ", after repair";
    problems = checkArea(*area);
    area.reset();
    std::map<int32_t, Seen> repaired = listing(dir, when + ", after repair");
    repaired.erase(next);
    EXPECT_EQ(repaired.size(), seen.size()) << when << ": repair lost or showed messages";
  }
  EXPECT_EQ(problems, std::vector<std::string>{}) << when;
}

TEST_P(AreaKill, EveryStepLeavesABaseThatOpensWhole) {
  makeSeed();
  // The steps of the job, counted on a copy.
  std::vector<std::string> steps;
  {
    const fs::path counted = dir_ / "counted";
    fs::copy(seed_, counted, fs::copy_options::recursive);
    FaultEnv env(FaultEnv::kCount, 0);
    env.keepTrace(true);
    env.withoutUnnamedFiles(GetParam().temporaryNames);
    {
      testutil::ScopedEnv scoped(&env);
      runJob(counted);
    }
    steps = env.trace();
  }
  ASSERT_FALSE(steps.empty());
  GTEST_FLAG_SET(death_test_style, "fast");
  const ::testing::TestResult* result =
      ::testing::UnitTest::GetInstance()->current_test_info()->result();
  std::size_t points = 0, sound = 0;
  for (std::size_t at = 1; at <= steps.size(); ++at) {
    // A write can also be cut in the middle; other steps happen whole or not.
    for (bool torn : {false, true}) {
      if (torn && steps[at - 1].rfind("write", 0) != 0) continue;
      const int before = result->total_part_count();
      killAt(at, steps[at - 1], torn);
      ++points;
      sound += result->total_part_count() == before;
    }
  }
  std::printf("[ kills    ] %s: %zu of %zu kill points sound\n", caseName(GetParam()).c_str(),
              sound, points);
}

std::vector<KillCase> allCases() {
  std::vector<KillCase> out;
  for (const Format& f : formats()) {
    for (const JobCase& j : kJobs) {
      out.push_back({f, j});
      // The other road of a *.MSG store.
      if (std::string(f.name) == "Msg" && (j.job == kJobPost || j.job == kJobBatch)) {
        out.push_back({f, j, true});
      }
    }
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Writes, AreaKill, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<KillCase>& info) {
                           return caseName(info.param);
                         });

}  // namespace
}  // namespace msgarea::contract
