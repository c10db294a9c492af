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

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/area_bench.h"
#include "bench/bench_fixture.h"
#include "msgarea/area_factory.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMessages = 10000;
constexpr int kSearchEvery = 100;  // every 100th message is to the sysop
constexpr int kStoreBatch = 200;   // messages stored per round of BM_EzycomStoreAt

std::string areaId(const fs::path& dir) { return "E0001" + dir.string(); }

// Message i: mostly 5 to 40 lines, every 25th one of 150 lines.
int16_t writeOne(msgarea::MessageArea& area, int i) {
  area.startMessage();
  area.setDateText("03-05-24");
  area.setTimeText("14:07");
  area.setLocal(true);
  area.setOrigAddress({2, 5020, static_cast<uint16_t>(1 + i % 900), static_cast<uint16_t>(i % 3)});
  area.setFromName("Ivan Petrov");
  area.setToName(i % kSearchEvery == 0 ? "Sysop" : "Subscriber " + std::to_string(i));
  area.setSubject("Re: weekly echo statistics");
  area.setExportPending(true);
  area.writeKludge("\x01MSGID: 2:5020/9999 " + std::to_string(0x1000000 + i));
  area.writeKludge("\x01PID: bench 1.0");
  for (const std::string& l :
       benchfix::proseBody(static_cast<uint32_t>(i), i % 25 == 24 ? 150 : 5 + (i * 7) % 36)) {
    area.writeLine(l);
  }
  area.writeLine("--- bench 1.0");
  area.writeLine(" * Origin: Bench station (2:5020/9999)");
  return area.writeMessage();
}

// Messages [from, to) into board 1 of `dir` (made when missing).
bool writeMessages(const fs::path& dir, int from, int to) {
  msgarea::AreaPtr area;
  if (!msgarea::openArea(area, areaId(dir))) return false;
  area->setAreaKind(msgarea::kAreaEcho);
  bool ok = true;
  for (int i = from; i < to && ok; ++i) ok = writeOne(*area, i) == 0;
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
  benchfix::perMessage(state, kMessages);
}
BENCHMARK(BM_EzycomWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EzycomWalk(benchmark::State& state) {
  Fixture& f = fixture();
  int64_t bytes = 0;
  for (auto _ : state) {
    if (!f.ok || benchfix::walkArea(areaId(f.scratch.path()), &bytes, msgarea::kAreaEcho) !=
                     kMessages) {
      state.SkipWithError("the walk did not see every message");
      break;
    }
    benchmark::DoNotOptimize(bytes);
  }
  benchfix::perMessage(state, kMessages);
}
BENCHMARK(BM_EzycomWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EzycomFindTo(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    if (!f.ok || benchfix::findSysop(areaId(f.scratch.path())) !=
                     kMessages / kSearchEvery) {
      state.SkipWithError("the search did not find every message to the sysop");
      break;
    }
  }
  benchfix::perMessage(state, kMessages);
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
  benchfix::perMessage(state, kMessages);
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
  benchfix::perMessage(state, kStoreBatch);
}
BENCHMARK(BM_EzycomStoreAt)->Arg(1000)->Arg(30000)->Unit(benchmark::kMillisecond)->UseRealTime();

int plainCommand(int argc, char** argv) {
  const std::string mode = argv[1];
  const fs::path dir = argc > 2 ? argv[2] : "";
  if (mode == "--write" && argc == 4) return writeMessages(dir, 0, std::atoi(argv[3])) ? 0 : 1;
  if (mode == "--walk" && argc == 3) {
    int64_t bytes = 0;
    int64_t seen = benchfix::walkArea(areaId(dir), &bytes, msgarea::kAreaEcho);
    std::printf("%lld messages, %lld bytes\n", static_cast<long long>(seen),
                static_cast<long long>(bytes));
    return seen < 0 ? 1 : 0;
  }
  if (mode == "--find" && argc == 3) {
    int64_t found = benchfix::findSysop(areaId(dir));
    std::printf("%lld found\n", static_cast<long long>(found));
    return found < 0 ? 1 : 0;
  }
  std::fprintf(stderr,
               "usage: ezycom_bench [benchmark flags] | --write DIR N | --walk DIR | --find DIR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) { return benchfix::benchmarkOrCommand(argc, argv, plainCommand); }
