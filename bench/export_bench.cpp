// news-area export of a base of 10,000 messages in each format against the
// I/O floor: cat of the base's files into a file, which reads every byte
// the export has to read and writes as much as it writes. Both write into
// the scratch directory (ext4 /tmp here), side by side in every round with
// the order alternating, so that the load of a shared machine falls on both
// alike; each runs in a process of its own. Prints per format the medians:
//   export_ms floor_ms ratio export_mib base_mib
// and, per round, the same for the one format given.
// Usage: export_bench [ROUNDS] [MESSAGES]   (defaults 5 and 10000)
#include <fcntl.h>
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

// `args` in a process of its own with standard output into `out`: its wall
// time in ms, or a negative number when it failed.
double timedRun(std::vector<std::string> args, const fs::path& out) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0) _exit(1);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(1);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Format {
  const char* name;
  std::string (*areaId)(const fs::path& dir);
};

const Format kFormats[] = {
    {"JAM", [](const fs::path& d) { return "J" + (d / "bench").string(); }},
    {"Squish", [](const fs::path& d) { return "S" + (d / "bench").string(); }},
    {"*.MSG", [](const fs::path& d) { return "F" + (d / "netmail").string(); }},
    {"Hudson", [](const fs::path& d) { return "H012" + (d / "hudson").string(); }},
    {"Ezycom", [](const fs::path& d) { return "E0005" + (d / "ezycom").string(); }},
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int messages = argc > 2 ? std::atoi(argv[2]) : benchfix::kBenchMessages;
  benchfix::ScratchDir scratch;
  if (!scratch.ok()) return 1;
  std::printf("news-area export of %d messages against cat of the base's files, %d rounds, in %s\n",
              messages, rounds, scratch.path().c_str());
  std::printf("%-7s  export_ms  floor_ms  ratio  export_mib  base_mib\n", "format");
  const fs::path out = scratch.path() / "out";
  for (const Format& f : kFormats) {
    const fs::path base = scratch.path() / f.name;
    fs::create_directories(base);
    const std::string id = f.areaId(base);
    if (!benchfix::writeThroughOneArea(id, 0, messages, true)) return 1;
    std::vector<std::string> cat = {"cat"};
    double baseBytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(base)) {
      if (!e.is_regular_file()) continue;
      cat.push_back(e.path().string());
      baseBytes += static_cast<double>(e.file_size());
    }
    std::vector<double> exports, floors, ratios;
    double exportBytes = 0;
    for (int round = 0; round < rounds; ++round) {
      double exportMs = 0, floorMs = 0;
      for (int turn = 0; turn < 2; ++turn) {
        if ((turn == 0) == (round % 2 == 0)) {
          exportMs = timedRun({NEWS_AREA_PROGRAM, "export", id, "--kind", "echo"}, out);
          exportBytes = static_cast<double>(fs::file_size(out));
        } else {
          floorMs = timedRun(cat, out);
        }
        fs::remove(out);
      }
      if (exportMs < 0 || floorMs < 0) {
        std::printf("%s: round %d failed\n", f.name, round + 1);
        return 1;
      }
      exports.push_back(exportMs);
      floors.push_back(floorMs);
      ratios.push_back(exportMs / floorMs);
    }
    std::printf("%-7s  %9.1f  %8.1f  %5.2f  %10.1f  %8.1f\n", f.name, median(exports),
                median(floors), median(ratios), exportBytes / (1 << 20), baseBytes / (1 << 20));
  }
  return 0;
}
