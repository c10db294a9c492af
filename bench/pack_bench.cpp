// news-area pack of a JAM and of a Squish base of 100,000 messages (and of
// board 1 of a Hudson or an Ezycom base, asked for) with every third one
// deleted, against copying its files with cp, side by side in every round
// (the order alternates, so that the load of a shared machine falls on both
// alike). The pack is the real `news-area pack`; each program runs in a
// process of its own, which also gives its peak memory (the maximum
// resident set, the same measure for both). Prints per round and the medians:
//   pack_ms cp_ms ratio pack_maxrss_kib cp_maxrss_kib
// Usage: pack_bench [ROUNDS] [MESSAGES] [FORMATS]   (defaults 5, 100000, JS;
// H and E too: those bases hold fewer than 65,535 messages, and a Hudson
// text file about 9,000 of the benchmark messages)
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

struct Kind {
  char letter;
  const char* name;
  std::vector<const char*> files;  // the first ones are what the pack shrinks
  std::size_t packed;
};
const Kind kKinds[] = {
    {'J', "JAM", {"bench.jhr", "bench.jdt", "bench.jdx", "bench.jlr"}, 3},
    {'S', "Squish", {"bench.sqd", "bench.sqi", "bench.sql"}, 2},
    {'H', "Hudson", {"msghdr.bbs", "msgtxt.bbs", "msgidx.bbs", "msgtoidx.bbs", "msginfo.bbs"}, 4},
    {'E',
     "Ezycom",
     {"AREA1/MSGH001.BBS", "AREA1/MSGT001.BBS", "MSGFAST.BBS", "MSGCOUNT.BBS", "MSGEXPRT.BBS",
      "LASTCOMB.BBS"},
     3},
};

// The area of the kind in `dir`: Hudson and Ezycom bases are directories.
std::string areaIn(const Kind& kind, const fs::path& dir) {
  if (kind.letter == 'H') return "H001" + dir.string() + "/";
  if (kind.letter == 'E') return "E0001" + dir.string() + "/";
  return kind.letter + (dir / "bench").string();
}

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
  r.ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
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

void fresh(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// One format's rounds; false when a step fails.
bool benchKind(const Kind& kind, const fs::path& root, int rounds, int messages) {
  const fs::path seed = root / (std::string("seed-") + kind.letter);
  fs::create_directories(seed);
  const std::string seedId = areaIn(kind, seed);
  if (!benchfix::writeThroughOneArea(seedId, 0, messages, true)) return false;
  {
    msgarea::AreaPtr area;
    if (!msgarea::openArea(area, seedId)) return false;
    area->lockBase();
    // From the highest number down: a Squish delete moves the index
    // records after the one it removes.
    for (int32_t n = 1 + (messages - 1) / 3 * 3; n >= 1; n -= 3) {
      area->seekFrom(n);
      area->readHeader();
      area->deleteMessage();
    }
    area->unlockBase();
    msgarea::closeArea(area);
  }
  for (const char* f : kind.files) {
    if (!fs::exists(seed / f)) std::fclose(std::fopen((seed / f).c_str(), "w"));
  }
  uintmax_t bytes = 0;
  for (std::size_t i = 0; i < kind.packed; ++i) bytes += fs::file_size(seed / kind.files[i]);
  std::printf("%s base of %d messages, %d deleted, %ju bytes, in %s\n", kind.name, messages,
              (messages + 2) / 3, bytes, root.c_str());
  std::printf("round  pack_ms  cp_ms  ratio  pack_maxrss_kib  cp_maxrss_kib\n");
  const fs::path work = root / "work";
  std::vector<double> packs, cps, ratios, packRss, cpRss;
  for (int round = 0; round < rounds; ++round) {
    Run pack, cp;
    for (int turn = 0; turn < 2; ++turn) {
      fresh(work);
      const bool packTurn = (turn == 0) == (round % 2 == 0);
      if (packTurn) {
        for (const char* f : kind.files) {
          fs::create_directories((work / f).parent_path());
          fs::copy_file(seed / f, work / f);
        }
        const std::string id = areaIn(kind, work);
        pack = inChild([&] { return run({NEWS_AREA_PROGRAM, "pack", id}); });
      } else {
        std::vector<std::string> args = {"cp"};
        for (const char* f : kind.files) args.push_back((seed / f).string());
        args.push_back(work.string());
        cp = inChild([&] { return run(args); });
      }
    }
    if (!pack.ok || !cp.ok) {
      std::printf("round %d failed\n", round + 1);
      return false;
    }
    packs.push_back(pack.ms);
    cps.push_back(cp.ms);
    ratios.push_back(pack.ms / cp.ms);
    packRss.push_back(static_cast<double>(pack.maxRssKib));
    cpRss.push_back(static_cast<double>(cp.maxRssKib));
    std::printf("%5d  %7.1f  %5.1f  %5.2f  %15ld  %13ld\n", round + 1, pack.ms, cp.ms,
                pack.ms / cp.ms, pack.maxRssKib, cp.maxRssKib);
  }
  std::printf("median %7.1f  %5.1f  %5.2f  %15.0f  %13.0f\n", median(packs), median(cps),
              median(ratios), median(packRss), median(cpRss));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int messages = argc > 2 ? std::atoi(argv[2]) : 100000;
  const std::string letters = argc > 3 ? argv[3] : "JS";
  benchfix::ScratchDir scratch;
  if (!scratch.ok()) return 1;
  for (const Kind& kind : kKinds) {
    if (letters.find(kind.letter) != std::string::npos &&
        !benchKind(kind, scratch.path(), rounds, messages))
      return 1;
  }
  return 0;
}
