// news-area pack of a base of 100,000 messages (JAM; or Hudson, Ezycom)
// with every third one deleted, against copying its files with cp, side by
// side in every round
// (the order alternates, so that the load of a shared machine falls on both
// alike). The pack is the real `news-area pack`; each program runs in a
// process of its own, which also gives its peak memory (the maximum
// resident set, the same measure for both). Prints per round and the medians:
//   pack_ms cp_ms ratio pack_maxrss_kib cp_maxrss_kib
// Usage: pack_bench [ROUNDS] [MESSAGES] [J|H|E]   (defaults 5, 100000, J;
// Hudson and Ezycom bases hold fewer than 65,535 messages)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/area_bench.h"

namespace {

namespace fs = std::filesystem;

struct Run {
  double ms = 0;
  long maxRssKib = 0;
  bool ok = false;
};

// `child` in a process of its own: its wall time and peak memory.
template <typename Child>
Run inChild(Child child) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) _exit(child() ? 0 : 1);
  int status = 0;
  rusage usage{};
  Run r;
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return r;
  r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  r.maxRssKib = usage.ru_maxrss;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

// Runs the program in this (child) process; false when it does not start.
bool run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The program's own output would only break the table.
  if (FILE* null = std::fopen("/dev/null", "w")) dup2(fileno(null), 1);
  execvp(argv[0], argv.data());
  return false;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int messages = argc > 2 ? std::atoi(argv[2]) : 100000;
  const char letter = argc > 3 ? argv[3][0] : 'J';
  // The area in a base directory: the whole directory is the base.
  auto areaIn = [letter](const fs::path& dir) {
    switch (letter) {
      case 'H': return "H001" + dir.string() + "/";
      case 'E': return "E0001" + dir.string() + "/";
      default: return "J" + (dir / "bench").string();
    }
  };
  benchfix::ScratchDir scratch;
  if (!scratch.ok()) return 1;
  const fs::path seed = scratch.path() / "seed";
  fs::create_directories(seed);
  const std::string seedId = areaIn(seed);
  if (!benchfix::writeThroughOneArea(seedId, 0, messages, true)) return 1;
  {
    msgarea::AreaPtr area;
    if (!msgarea::openArea(area, seedId)) return 1;
    area->lockBase();
    for (int32_t n = 1; n <= messages; n += 3) {
      area->seekFrom(n);
      area->readHeader();
      area->deleteMessage();
    }
    area->unlockBase();
    msgarea::closeArea(area);
  }
  std::uintmax_t bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(seed)) {
    if (e.is_regular_file()) bytes += e.file_size();
  }
  std::printf("%c base of %d messages, %d deleted, %ju bytes, in %s\n", letter, messages, (messages + 2) / 3, bytes,
              scratch.path().c_str());
  std::printf("round  pack_ms  cp_ms  ratio  pack_maxrss_kib  cp_maxrss_kib\n");
  const fs::path work = scratch.path() / "work";
  std::vector<double> packs, cps, ratios, packRss, cpRss;
  for (int round = 0; round < rounds; ++round) {
    Run pack, cp;
    for (int turn = 0; turn < 2; ++turn) {
      fs::remove_all(work);
      const bool packTurn = (turn == 0) == (round % 2 == 0);
      if (packTurn) {
        fs::copy(seed, work, fs::copy_options::recursive);
        const std::string id = areaIn(work);
        pack = inChild([&] { return run({NEWS_AREA_PROGRAM, "pack", id}); });
      } else {
        cp = inChild([&] { return run({"cp", "-r", seed.string(), work.string()}); });
      }
    }
    if (!pack.ok || !cp.ok) {
      std::printf("round %d failed\n", round + 1);
      return 1;
    }
    packs.push_back(pack.ms);
    cps.push_back(cp.ms);
    ratios.push_back(pack.ms / cp.ms);
    packRss.push_back(static_cast<double>(pack.maxRssKib));
    cpRss.push_back(static_cast<double>(cp.maxRssKib));
    std::printf("%5d  %7.1f  %5.1f  %5.2f  %15ld  %13ld\n", round + 1, pack.ms, cp.ms, pack.ms / cp.ms,
                pack.maxRssKib, cp.maxRssKib);
  }
  std::printf("median %7.1f  %5.1f  %5.2f  %15.0f  %13.0f\n", median(packs), median(cps), median(ratios),
              median(packRss), median(cpRss));
  return 0;
}
