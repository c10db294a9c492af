// The JAM area under load, on a base of 10,000 messages: the benchmarks of
// bench_area.h (BM_JamWrite/0 and /1, BM_JamWalk, BM_JamFindTo,
// BM_JamFloor).
//
// Without benchmark flags, plain commands serve strace and /usr/bin/time:
//   jam_bench --write DIR N          a new base DIR/bench with N messages
//   jam_bench --write-locked DIR N   the same under one lock
//   jam_bench --walk DIR             one walk of DIR/bench as in BM_JamWalk
//   jam_bench --find DIR             one search of DIR/bench as in BM_JamFindTo
#include "bench/bench_area.h"

namespace {

namespace fs = std::filesystem;

const benchfix::AreaBench kJam = {
    "Jam",
    [](const fs::path& dir) { return "J" + (dir / "bench").string(); },
    [](const fs::path& dir) {
      std::vector<fs::path> files;
      for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) {
        files.push_back(dir / ("bench" + std::string(ext)));
      }
      return files;
    },
};

int plainCommand(int argc, char** argv) { return benchfix::plainAreaCommand(kJam, argc, argv); }

}  // namespace

int main(int argc, char** argv) {
  benchfix::registerAreaBenchmarks(kJam);
  return benchfix::benchmarkOrCommand(argc, argv, plainCommand);
}
