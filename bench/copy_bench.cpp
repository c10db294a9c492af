// news-area copy between JAM and Squish against the two formats' own writers,
// side by side in every round (the order alternates) so that the load of a
// shared machine falls on all three alike:
//   BM_CopyVsWrite/L  10,000 messages written into a new JAM base and into a
//                     new Squish base as BM_JamWrite/L and BM_SquishWrite/L
//                     do (/0 a lock per message, /1 one for all), and the
//                     copy (run in process through app::runAreaTool) of a
//                     JAM base of 10,000 into a new Squish base and of that
//                     back into a new JAM base. Figures per message:
//                     jam_us, squish_us, copy_us (both directions),
//                     copy_js_us and copy_sj_us, and ratio: the copy
//                     against the slower of the two writers.
// Without benchmark flags, the plain command for perf and strace:
//   --copy SRC DST    one copy of the area SRC into DST (AREAIDs)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/area_tool.h"
#include "bench/area_bench.h"

namespace {

namespace fs = std::filesystem;
using benchfix::kBenchMessages;

std::string jamId(const fs::path& dir) { return "J" + (dir / "bench").string(); }
std::string squishId(const fs::path& dir) { return "S" + (dir / "bench").string(); }

// news-area copy SRC DST of echomail, as a sysop runs it: its exit code,
// what it printed in *out; what it has to say about losses goes to stderr.
int copyArea(const std::string& src, const std::string& dst, std::string* out) {
  app::AreaToolIo io;
  const int rc = app::runAreaTool({"copy", src, dst, "--kind", "echo"}, io);
  if (!io.err.empty()) std::fputs(io.err.c_str(), stderr);
  *out = io.out;
  return rc;
}

// True when the copy took every message of a benchmark base.
bool copyAll(const std::string& src, const std::string& dst) {
  std::string out;
  return copyArea(src, dst, &out) == app::kAreaToolOk &&
         out == std::to_string(kBenchMessages) + " messages copied\n";
}

template <typename Run>
double secondsOf(Run run, bool* ok) {
  const auto start = std::chrono::steady_clock::now();
  *ok = run() && *ok;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CopyVsWrite(benchmark::State& state) {
  const bool locked = state.range(0) != 0;
  benchfix::ScratchDir scratch;
  const fs::path source = scratch.path() / "source";
  fs::create_directories(source);
  if (!benchfix::writeThroughOneArea(jamId(source), 0, kBenchMessages, false)) {
    state.SkipWithError("the JAM base to copy was not written");
    return;
  }
  double jam = 0, squish = 0, toSquish = 0, toJam = 0;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path dir = scratch.path() / std::to_string(round);
    for (const char* d : {"jam", "squish", "copy-s", "copy-j"}) fs::create_directories(dir / d);
    state.ResumeTiming();
    bool ok = true;
    auto writes = [&] {
      jam += secondsOf(
          [&] {
            return benchfix::writeThroughOneArea(jamId(dir / "jam"), 0, kBenchMessages, locked);
          },
          &ok);
      squish += secondsOf(
          [&] {
            return benchfix::writeThroughOneArea(squishId(dir / "squish"), 0, kBenchMessages,
                                                 locked);
          },
          &ok);
    };
    auto copies = [&] {
      toSquish += secondsOf([&] { return copyAll(jamId(source), squishId(dir / "copy-s")); }, &ok);
      toJam +=
          secondsOf([&] { return copyAll(squishId(dir / "copy-s"), jamId(dir / "copy-j")); }, &ok);
    };
    if (round++ % 2 == 0) {
      writes();
      copies();
    } else {
      copies();
      writes();
    }
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("a message was not written or not copied");
      return;
    }
  }
  const double n = static_cast<double>(state.iterations()) * kBenchMessages;
  const double copy = (toSquish + toJam) / 2;
  state.counters["jam_us"] = jam / n * 1e6;
  state.counters["squish_us"] = squish / n * 1e6;
  state.counters["copy_us"] = copy / n * 1e6;
  state.counters["copy_js_us"] = toSquish / n * 1e6;
  state.counters["copy_sj_us"] = toJam / n * 1e6;
  state.counters["copy_per_s"] = copy > 0 ? n / copy : 0;
  state.counters["ratio"] = copy / std::max({jam, squish, 1e-9});
}
BENCHMARK(BM_CopyVsWrite)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int plain(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--copy") {
    std::string out;
    const int rc = copyArea(argv[2], argv[3], &out);
    std::fputs(out.c_str(), stdout);
    return rc;
  }
  std::fprintf(stderr, "usage: copy_bench [benchmark flags] | --copy SRC DST\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) { return benchfix::benchmarkOrCommand(argc, argv, plain); }
