// The Squish area under load: the benchmarks of bench_area.h on a base of
// 10,000 messages (BM_SquishWrite, BM_SquishWalk, BM_SquishFindTo,
// BM_SquishFloor), and
//   BM_SquishWriteInto/N  1,000 messages written into a base that holds N
//                         already (1,000 and 50,000): the cost per message
//                         must not grow with the base.
//
// Without benchmark flags, plain commands serve strace and /usr/bin/time:
//   squish_bench --write DIR N   a new base DIR/bench with N messages
//   squish_bench --walk DIR      one walk of DIR/bench as in BM_SquishWalk
//   squish_bench --find DIR      one search of DIR/bench as in BM_SquishFindTo
#include <map>
#include <memory>

#include "bench/bench_area.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBatch = 1000;

std::string areaIdIn(const fs::path& dir) { return "S" + (dir / "bench").string(); }

const benchfix::AreaBench kSquish = {
    "Squish",
    areaIdIn,
    [](const fs::path& dir) {
      std::vector<fs::path> files;
      for (const char* ext : {".sqd", ".sqi", ".sql"})
        files.push_back(dir / ("bench" + std::string(ext)));
      return files;
    },
};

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
    h->ok = h->scratch.ok() && benchfix::writeEchoMessages(areaIdIn(h->pristine), 0, n);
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
    if (!h.ok || !benchfix::writeEchoMessages(areaIdIn(h.work), n, kBatch)) {
      state.SkipWithError("a message was not stored");
      break;
    }
  }
  benchfix::perMessage(state, kBatch);
}
BENCHMARK(BM_SquishWriteInto)->Arg(1000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

int plainCommand(int argc, char** argv) { return benchfix::plainAreaCommand(kSquish, argc, argv); }

}  // namespace

int main(int argc, char** argv) {
  benchfix::registerAreaBenchmarks(kSquish);
  return benchfix::benchmarkOrCommand(argc, argv, plainCommand);
}
