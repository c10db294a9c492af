// The Hudson area under load.
//
//   BM_HudsonWrite      10,000 messages written into a new base, boards 7
//                       and 12 in turn, through one open area per board.
//   BM_HudsonWalk       every header field and text line of board 7 of a
//                       base of 10,000 messages (5,000 of them on board 7).
//   BM_HudsonFloor      the five files of that base read whole through
//                       open, read, close: what the walk cannot go below.
//   BM_HudsonFindTo     findFirstTo/findNextTo on board 7 for a recipient
//                       who has every 100th message (all on board 7).
//   BM_HudsonGrow/N     200 messages stored into a base that holds N
//                       already (1,000 and 30,000): the cost of a message
//                       must not grow with the base.
//
// Without benchmark flags, plain commands serve strace and perf:
//   hudson_bench --write DIR N   a new base in DIR with N messages
//   hudson_bench --walk DIR      one walk of board 7 as in BM_HudsonWalk
//   hudson_bench --find DIR      one search as in BM_HudsonFindTo
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/area_bench.h"
#include "bench/bench_fixture.h"
#include "msgarea/area_factory.h"
#include "support/coding.h"

namespace {

namespace fs = std::filesystem;
using benchfix::kSearchEvery;
using benchfix::perMessage;

constexpr int kMessages = 10000;
constexpr int kGrowBy = 200;

std::string areaId(int board, const fs::path& dir) {
  return (board == 7 ? "H007" : "H012") + dir.string();
}
std::string boardSeven(const fs::path& dir) { return areaId(7, dir); }

// Messages first..first+n-1 into the base in `dir`, even ones to board 7,
// odd ones to board 12; false when one was not stored.
bool writeMessages(const fs::path& dir, int first, int n) {
  msgarea::AreaPtr seven, twelve;
  if (!msgarea::openArea(seven, areaId(7, dir)) || !msgarea::openArea(twelve, areaId(12, dir))) {
    return false;
  }
  seven->setAreaKind(msgarea::kAreaEcho);
  twelve->setAreaKind(msgarea::kAreaEcho);
  bool ok = true;
  for (int i = first; i < first + n && ok; ++i) {
    ok = benchfix::writeBenchMessage(i % 2 ? *twelve : *seven, i) == 0;
  }
  return msgarea::closeArea(seven) && msgarea::closeArea(twelve) && ok;
}
bool writeBase(const fs::path& dir, int n) { return writeMessages(dir, 0, n); }

// A base of n messages written byte by byte, as another program would have
// stored them, for the growth runs: faster to make than through the area.
// Their texts are short (one block), so that 30,000 of them leave room in
// the 65,280 blocks a text file may hold.
bool writeRawBase(const fs::path& dir, int n) {
  fs::create_directories(dir);
  std::string info(406, '\0'), idx, toIdx, hdr, txt;
  auto put16 = [](std::string* s, std::size_t at, uint16_t v) {
    support::encodeFixed16(reinterpret_cast<uint8_t*>(s->data() + at), v);
  };
  auto pascal = [](std::string* s, std::size_t at, const std::string& t) {
    (*s)[at] = static_cast<char>(t.size());
    s->replace(at + 1, t.size(), t);
  };
  for (int i = 0; i < n; ++i) {
    const uint16_t number = static_cast<uint16_t>(i + 1);
    const uint8_t board = i % 2 ? 12 : 7;
    std::string text;
    for (const std::string& l : benchfix::proseBody(static_cast<uint32_t>(i), 3)) text += l + "\r";
    const std::size_t blocks = (text.size() + 254) / 255;
    std::string h(187, '\0');
    put16(&h, 0, number);
    put16(&h, 8, static_cast<uint16_t>(txt.size() / 256));
    put16(&h, 10, static_cast<uint16_t>(blocks));
    h[24] = 0x40;
    h[26] = static_cast<char>(board);
    pascal(&h, 27, "14:07");
    pascal(&h, 33, "03-05-24");
    pascal(&h, 42, "Subscriber");
    pascal(&h, 78, "Ivan Petrov");
    pascal(&h, 114, "Re: weekly echo statistics");
    hdr += h;
    for (std::size_t b = 0; b < blocks; ++b) {
      std::string block(256, '\0');
      std::string part = text.substr(b * 255, 255);
      pascal(&block, 0, part);
      txt += block;
    }
    std::string rec(3, '\0');
    put16(&rec, 0, number);
    rec[2] = static_cast<char>(board);
    idx += rec;
    std::string to(36, '\0');
    pascal(&to, 0, "Subscriber");
    toIdx += to;
  }
  put16(&info, 0, 1);
  put16(&info, 2, static_cast<uint16_t>(n));
  put16(&info, 4, static_cast<uint16_t>(n));
  put16(&info, 6 + 2 * 6, static_cast<uint16_t>((n + 1) / 2));
  put16(&info, 6 + 2 * 11, static_cast<uint16_t>(n / 2));
  return benchfix::writeWhole(dir / "msginfo.bbs", info) &&
         benchfix::writeWhole(dir / "msgidx.bbs", idx) &&
         benchfix::writeWhole(dir / "msgtoidx.bbs", toIdx) &&
         benchfix::writeWhole(dir / "msghdr.bbs", hdr) &&
         benchfix::writeWhole(dir / "msgtxt.bbs", txt);
}

struct Fixture {
  benchfix::ScratchDir scratch;
  bool ok = false;
};

Fixture& fixture() {
  static std::unique_ptr<Fixture> f;
  if (!f) {
    f = std::make_unique<Fixture>();
    f->ok = f->scratch.ok() && writeMessages(f->scratch.path(), 0, kMessages);
  }
  return *f;
}

void BM_HudsonWrite(benchmark::State& state) {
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
BENCHMARK(BM_HudsonWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_HudsonWalk(benchmark::State& state) {
  Fixture& f = fixture();
  int64_t bytes = 0;
  for (auto _ : state) {
    if (!f.ok || benchfix::walkArea(boardSeven(f.scratch.path()), &bytes) != kMessages / 2) {
      state.SkipWithError("the walk did not see every message of the board");
      break;
    }
    benchmark::DoNotOptimize(bytes);
  }
  perMessage(state, kMessages / 2);
}
BENCHMARK(BM_HudsonWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HudsonFloor(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    if (!f.ok ||
        !benchfix::readWhole({f.scratch.path() / "msginfo.bbs", f.scratch.path() / "msgidx.bbs",
                              f.scratch.path() / "msgtoidx.bbs", f.scratch.path() / "msghdr.bbs",
                              f.scratch.path() / "msgtxt.bbs"})) {
      state.SkipWithError("a file of the base did not open");
      break;
    }
  }
  perMessage(state, kMessages / 2);
}
BENCHMARK(BM_HudsonFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HudsonFindTo(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    if (!f.ok || benchfix::findSysop(boardSeven(f.scratch.path())) != kMessages / kSearchEvery) {
      state.SkipWithError("the search did not find every message to the sysop");
      break;
    }
  }
  perMessage(state, kMessages);
}
BENCHMARK(BM_HudsonFindTo)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HudsonGrow(benchmark::State& state) {
  benchfix::ScratchDir scratch;
  const int already = static_cast<int>(state.range(0));
  if (!writeRawBase(scratch.path(), already)) {
    state.SkipWithError("the base was not made");
    return;
  }
  int next = already;
  for (auto _ : state) {
    if (!writeMessages(scratch.path(), next, kGrowBy)) {
      state.SkipWithError("a message was not stored");
      break;
    }
    next += kGrowBy;
  }
  perMessage(state, kGrowBy);
}
BENCHMARK(BM_HudsonGrow)
    ->Arg(1000)
    ->Arg(30000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

int plainCommand(int argc, char** argv) {
  return benchfix::runPlainCommand(argc, argv, {"hudson_bench", writeBase, boardSeven});
}

}  // namespace

int main(int argc, char** argv) { return benchfix::benchmarkOrCommand(argc, argv, plainCommand); }
