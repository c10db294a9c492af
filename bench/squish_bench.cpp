// The Squish area under load.
//
//   BM_SquishWrite/L       10,000 messages written into a new base through
//                          one open area, as a tosser fills an echo; /0
//                          locks the base for every message, /1 once.
//   BM_SquishWriteInto/N   1,000 messages written into a base that holds N
//                          already (1,000 and 50,000): the cost per message
//                          must not grow with the base.
//   BM_SquishWalk          every header field, kludge line and text line of
//                          every message of a base of 10,000.
//   BM_SquishFindTo        findFirstTo/findNextTo for one recipient who has
//                          every 100th message.
//   BM_SquishFloor         the three files read whole through open, read,
//                          close: what the machine cannot go below.
//
// Without benchmark flags, plain commands serve strace and /usr/bin/time:
//   squish_bench --write DIR N   a new base DIR/bench with N messages
//   squish_bench --walk DIR      one walk of DIR/bench as in BM_SquishWalk
//   squish_bench --find DIR      one search of DIR/bench as in BM_SquishFindTo
#include <benchmark/benchmark.h>

#include <map>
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
constexpr int kBatch = 1000;

std::string areaId(const fs::path& dir) { return "S" + (dir / "bench").string(); }

// Messages from..from+n-1 written into the base in `dir` (made when missing)
// through one open area, under one lock when `locked`; false when one was
// not stored.
bool writeBase(const fs::path& dir, int from, int n, bool locked = false) {
  msgarea::AreaPtr area;
  if (!msgarea::openArea(area, areaId(dir))) return false;
  area->setAreaKind(msgarea::kAreaEcho);
  bool ok = !locked || area->lockBase();
  for (int i = from; i < from + n && ok; ++i) ok = benchfix::writeBenchMessage(*area, i) == 0;
  if (locked) ok = area->unlockBase() && ok;
  return msgarea::closeArea(area) && ok;
}
bool writeNew(const fs::path& dir, int n) { return writeBase(dir, 0, n); }

struct Fixture {
  benchfix::ScratchDir scratch;
  bool ok = false;
};

Fixture& fixture() {
  static std::unique_ptr<Fixture> f;
  if (!f) {
    f = std::make_unique<Fixture>();
    f->ok = f->scratch.ok() && writeNew(f->scratch.path(), kMessages);
  }
  return *f;
}

void BM_SquishWrite(benchmark::State& state) {
  const bool locked = state.range(0) != 0;
  benchfix::ScratchDir scratch;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::path dir = scratch.path() / std::to_string(round++);
    fs::create_directories(dir);
    state.ResumeTiming();
    if (!writeBase(dir, 0, kMessages, locked)) {
      state.SkipWithError("a message was not stored");
      break;
    }
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  perMessage(state, kMessages);
}
BENCHMARK(BM_SquishWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A base of N messages, made once per N, and a pristine copy of its files
// that every run starts from.
struct Held {
  benchfix::ScratchDir scratch;
  fs::path work, pristine;
  bool ok = false;
};

Held& held(int n) {
  static std::map<int, std::unique_ptr<Held>> all;
  std::unique_ptr<Held>& h = all[n];
  if (!h) {
    h = std::make_unique<Held>();
    h->pristine = h->scratch.path() / "pristine";
    h->work = h->scratch.path() / "work";
    fs::create_directories(h->pristine);
    h->ok = h->scratch.ok() && writeNew(h->pristine, n);
  }
  return *h;
}

void BM_SquishWriteInto(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Held& h = held(n);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(h.work);
    fs::copy(h.pristine, h.work);
    state.ResumeTiming();
    if (!h.ok || !writeBase(h.work, n, kBatch)) {
      state.SkipWithError("a message was not stored");
      break;
    }
  }
  perMessage(state, kBatch);
}
BENCHMARK(BM_SquishWriteInto)->Arg(1000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SquishWalk(benchmark::State& state) {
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
BENCHMARK(BM_SquishWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SquishFindTo(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    if (!f.ok || benchfix::findSysop(areaId(f.scratch.path())) != kMessages / kSearchEvery) {
      state.SkipWithError("the search did not find every message to the sysop");
      break;
    }
  }
  perMessage(state, kMessages);
}
BENCHMARK(BM_SquishFindTo)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SquishFloor(benchmark::State& state) {
  Fixture& f = fixture();
  const fs::path& d = f.scratch.path();
  for (auto _ : state) {
    if (!f.ok || !benchfix::readWhole({d / "bench.sqd", d / "bench.sqi", d / "bench.sql"})) {
      state.SkipWithError("a file of the base did not open");
      break;
    }
  }
  perMessage(state, kMessages);
}
BENCHMARK(BM_SquishFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

int plainCommand(int argc, char** argv) {
  return benchfix::runPlainCommand(argc, argv, {"squish_bench", writeNew, areaId});
}

}  // namespace

int main(int argc, char** argv) { return benchfix::benchmarkOrCommand(argc, argv, plainCommand); }
