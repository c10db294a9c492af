// An Ezycom board under load.
//
//   BM_EzycomWrite     10,000 messages written into a new board through one
//                      open area, as a tosser fills an echo.
//   BM_EzycomWalk      every header field and text line of every message of
//                      a board of 10,000.
//   BM_EzycomFindTo    findFirstTo/findNextTo for one recipient who has
//                      every 100th message.
//   BM_EzycomFloor     the board's header and text files read whole through
//                      open, read, close: what the walk cannot go below.
//   BM_EzycomStoreAt   the cost of one more message in a board that holds
//                      1,000 or 30,000 already: it must not grow with them.
//
// Without benchmark flags, plain commands serve strace and /usr/bin/time:
//   ezycom_bench --write DIR N   board 1 of DIR with N new messages
//   ezycom_bench --walk DIR      one walk of board 1 of DIR
//   ezycom_bench --find DIR      one search of board 1 of DIR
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
constexpr int kStoreBatch = 200;  // messages stored per round of BM_EzycomStoreAt

std::string areaId(const fs::path& dir) { return "E0001" + dir.string(); }

// Messages [from, to) into board 1 of `dir` (made when missing).
bool writeMessages(const fs::path& dir, int from, int to) {
  msgarea::AreaPtr area;
  if (!msgarea::openArea(area, areaId(dir))) return false;
  area->setAreaKind(msgarea::kAreaEcho);
  bool ok = true;
  for (int i = from; i < to && ok; ++i)
    ok = benchfix::writeBenchMessage(*area, i, /*exportPending=*/true) == 0;
  return msgarea::closeArea(area) && ok;
}

struct Fixture {
  benchfix::ScratchDir scratch;
  bool ok = false;
};

// A board of `messages`, made once per size.
Fixture& fixture(int messages = kMessages) {
  static std::map<int, std::unique_ptr<Fixture>> made;
  std::unique_ptr<Fixture>& f = made[messages];
  if (!f) {
    f = std::make_unique<Fixture>();
    f->ok = f->scratch.ok() && writeMessages(f->scratch.path(), 0, messages);
  }
  return *f;
}

void BM_EzycomWrite(benchmark::State& state) {
  benchfix::ScratchDir scratch;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::path dir = scratch.path() / std::to_string(round++);
    fs::create_directories(dir);
    state.ResumeTiming();
    if (!writeMessages(dir, 0, kMessages)) {
      state.SkipWithError("a message was not stored");
      break;
    }
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  perMessage(state, kMessages);
}
BENCHMARK(BM_EzycomWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EzycomWalk(benchmark::State& state) {
  Fixture& f = fixture();
  int64_t bytes = 0;
  for (auto _ : state) {
    if (!f.ok ||
        benchfix::walkArea(areaId(f.scratch.path()), &bytes, msgarea::kAreaEcho) != kMessages) {
      state.SkipWithError("the walk did not see every message");
      break;
    }
    benchmark::DoNotOptimize(bytes);
  }
  perMessage(state, kMessages);
}
BENCHMARK(BM_EzycomWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EzycomFindTo(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    if (!f.ok || benchfix::findSysop(areaId(f.scratch.path())) != kMessages / kSearchEvery) {
      state.SkipWithError("the search did not find every message to the sysop");
      break;
    }
  }
  perMessage(state, kMessages);
}
BENCHMARK(BM_EzycomFindTo)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EzycomFloor(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    if (!f.ok || !benchfix::readWhole({f.scratch.path() / "AREA1/MSGH001.BBS",
                                       f.scratch.path() / "AREA1/MSGT001.BBS"})) {
      state.SkipWithError("a file of the board did not open");
      break;
    }
  }
  perMessage(state, kMessages);
}
BENCHMARK(BM_EzycomFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each round stores kStoreBatch more messages through one open area; the
// board grows by a few per cent over the run, which a flat cost ignores.
void BM_EzycomStoreAt(benchmark::State& state) {
  const int already = static_cast<int>(state.range(0));
  Fixture& f = fixture(already);
  int next = already;
  for (auto _ : state) {
    if (!f.ok || !writeMessages(f.scratch.path(), next, next + kStoreBatch)) {
      state.SkipWithError("a message was not stored");
      break;
    }
    next += kStoreBatch;
  }
  perMessage(state, kStoreBatch);
}
BENCHMARK(BM_EzycomStoreAt)->Arg(1000)->Arg(30000)->Unit(benchmark::kMillisecond)->UseRealTime();

bool writeBoard(const fs::path& dir, int n) { return writeMessages(dir, 0, n); }

int plainCommand(int argc, char** argv) {
  return benchfix::runPlainCommand(argc, argv, {"ezycom_bench", writeBoard, areaId});
}

}  // namespace

int main(int argc, char** argv) { return benchfix::benchmarkOrCommand(argc, argv, plainCommand); }
