// The JAM area under load, on a base of 10,000 messages.
//
//   BM_JamWrite    10,000 messages written into a new base through one open
//                  area, as a tosser or the robot fills an echo.
//                  /0 locks the base for every message, /1 once for all of
//                  them, as a tosser holds it through a packet.
//   BM_JamWalk     every header field, kludge line and text line of every
//                  message of the base.
//   BM_JamFindTo   findFirstTo/findNextTo for one recipient who has every
//                  100th message.
//   BM_JamFloor    the four files read whole through open, read, close:
//                  what the machine cannot go below.
//
// Without benchmark flags, plain commands serve strace and /usr/bin/time:
//   jam_bench --write DIR N   a new base DIR/bench with N messages
//   jam_bench --write-locked DIR N   the same under one lock
//   jam_bench --walk DIR      one walk of DIR/bench as in BM_JamWalk
//   jam_bench --find DIR      one search of DIR/bench as in BM_JamFindTo
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/area_bench.h"
#include "bench/bench_fixture.h"
#include "msgarea/area_factory.h"

namespace {

namespace fs = std::filesystem;
using benchfix::kSearchEvery;
using benchfix::perMessage;

constexpr int kMessages = 10000;

std::string areaId(const fs::path& dir) { return "J" + (dir / "bench").string(); }

// A new base in `dir` with n messages; false when one was not stored.
bool writeBase(const fs::path& dir, int n, bool locked = false) {
  msgarea::AreaPtr area;
  if (!msgarea::openArea(area, areaId(dir))) return false;
  area->setAreaKind(msgarea::kAreaEcho);
  bool ok = !locked || area->lockBase();
  for (int i = 0; i < n && ok; ++i) ok = benchfix::writeBenchMessage(*area, i) == 0;
  if (locked) ok = area->unlockBase() && ok;
  return msgarea::closeArea(area) && ok;
}
bool writeUnlocked(const fs::path& dir, int n) { return writeBase(dir, n); }

struct Fixture {
  benchfix::ScratchDir scratch;
  bool ok = false;
};

Fixture& fixture() {
  static std::unique_ptr<Fixture> f;
  if (!f) {
    f = std::make_unique<Fixture>();
    f->ok = f->scratch.ok() && writeBase(f->scratch.path(), kMessages);
  }
  return *f;
}

void BM_JamWrite(benchmark::State& state) {
  const bool locked = state.range(0) != 0;
  benchfix::ScratchDir scratch;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::path dir = scratch.path() / std::to_string(round++);
    fs::create_directories(dir);
    state.ResumeTiming();
    if (!writeBase(dir, kMessages, locked)) {
      state.SkipWithError("a message was not stored");
      break;
    }
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  perMessage(state, kMessages);
}
// BM_JamWrite/0 takes the lock for every message, /1 once for all.
BENCHMARK(BM_JamWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JamWalk(benchmark::State& state) {
  Fixture& f = fixture();
  int64_t bytes = 0;
  for (auto _ : state) {
    if (!f.ok || benchfix::walkArea(areaId(f.scratch.path()), &bytes) != kMessages) {
      state.SkipWithError("the walk did not see every message");
      break;
    }
    benchmark::DoNotOptimize(bytes);
  }
  perMessage(state, kMessages);
}
BENCHMARK(BM_JamWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JamFindTo(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    if (!f.ok || benchfix::findSysop(areaId(f.scratch.path())) != kMessages / kSearchEvery) {
      state.SkipWithError("the search did not find every message to the sysop");
      break;
    }
  }
  perMessage(state, kMessages);
}
BENCHMARK(BM_JamFindTo)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JamFloor(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    if (!f.ok ||
        !benchfix::readWhole({f.scratch.path() / "bench.jhr", f.scratch.path() / "bench.jdt",
                              f.scratch.path() / "bench.jdx", f.scratch.path() / "bench.jlr"})) {
      state.SkipWithError("a file of the base did not open");
      break;
    }
  }
  perMessage(state, kMessages);
}
BENCHMARK(BM_JamFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

int plainCommand(int argc, char** argv) {
  if (std::string(argv[1]) == "--write-locked" && argc == 4) {
    return writeBase(argv[2], std::atoi(argv[3]), /*locked=*/true) ? 0 : 1;
  }
  return benchfix::runPlainCommand(argc, argv, {"jam_bench", writeUnlocked, areaId});
}

}  // namespace

int main(int argc, char** argv) { return benchfix::benchmarkOrCommand(argc, argv, plainCommand); }
