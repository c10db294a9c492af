// Bases that grow large: JAM and Squish at 10,000 messages and, opt-in, at
// 1,000,000 (--million, or NEWS_BENCH_MILLION=1: each such base takes about
// half a minute and 1.8 GB to build), each base built once per run; and a
// Hudson base filled to its limits.
//
// Each round measures every size in turn (the order alternating from round
// to round, so that neither size always meets the warmer cache):
// - write: 1,000 messages appended through one open area, a lock each;
// - walk: every header field and text line (as the format benchmarks);
// - check: the whole check of news-area check, in process;
// - the news-area commands that touch one message (show, count, post,
//   mark, delete; each its own process, with its open and close) and list
//   and check as whole walks, each timed and its peak memory (max RSS of
//   the child) taken.
// The table gives medians over the rounds and the ratio of the largest
// size to the smallest against the targets.
//
//   scale_bench [--million] [--rounds R] [--formats jam,squish,hudson]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/area_bench.h"
#include "formats/hudson/hudson_area.h"
#include "formats/hudson/hudson_files.h"
#include "msgarea/area_check.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kAppended = 1000;
constexpr int kCommandRepeats = 5;

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct ChildRun {
  double ms = 0;
  long maxRssKb = 0;
  int code = -1;
  std::string out;
};

// Runs news-area with `args`, `input` on its standard input, without a
// shell; its output is kept (post prints the new number).
ChildRun spawnTool(std::vector<std::string> all, const std::string& input) {
  ChildRun r;
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return r;
  const auto start = Clock::now();
  pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    int devNull = ::open("/dev/null", O_WRONLY);
    if (devNull >= 0) dup2(devNull, 2);
    close(in[1]);
    close(out[0]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) r.code = -1;
  close(in[1]);
  char buf[65536];
  for (ssize_t k; (k = read(out[0], buf, sizeof buf)) > 0;) {
    if (r.out.size() < 4096) r.out.append(buf, static_cast<std::size_t>(k));
  }
  close(out[0]);
  int status = 0;
  struct rusage use {};
  if (wait4(pid, &status, 0, &use) != pid) return r;
  r.ms = since(start) * 1e3;
  r.maxRssKb = use.ru_maxrss;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The commands are started by a small process forked before the benchmark
// grows: a child's maximum RSS counts the memory of the process it was
// forked from until its exec, which here would be the walks' heap.
struct Spawner {
  int request = -1, answer = -1;
} spawner;

bool putAll(int fd, const void* p, std::size_t n) {
  const char* c = static_cast<const char*>(p);
  while (n > 0) {
    ssize_t k = write(fd, c, n);
    if (k <= 0) return false;
    c += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}
bool getAll(int fd, void* p, std::size_t n) {
  char* c = static_cast<char*>(p);
  while (n > 0) {
    ssize_t k = read(fd, c, n);
    if (k <= 0) return false;
    c += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}
bool putString(int fd, const std::string& s) {
  const uint32_t n = static_cast<uint32_t>(s.size());
  return putAll(fd, &n, sizeof n) && putAll(fd, s.data(), n);
}
bool getString(int fd, std::string* s) {
  uint32_t n = 0;
  if (!getAll(fd, &n, sizeof n)) return false;
  s->resize(n);
  return getAll(fd, s->data(), n);
}

void startSpawner() {
  int req[2], ans[2];
  if (pipe(req) != 0 || pipe(ans) != 0) return;
  pid_t pid = fork();
  if (pid < 0) return;
  if (pid == 0) {
    close(req[1]);
    close(ans[0]);
    for (;;) {
      uint32_t argc = 0;
      if (!getAll(req[0], &argc, sizeof argc)) _exit(0);
      std::vector<std::string> args(argc);
      std::string input;
      for (std::string& a : args) getString(req[0], &a);
      getString(req[0], &input);
      ChildRun r = spawnTool(args, input);
      putAll(ans[1], &r.ms, sizeof r.ms);
      putAll(ans[1], &r.maxRssKb, sizeof r.maxRssKb);
      putAll(ans[1], &r.code, sizeof r.code);
      putString(ans[1], r.out);
    }
  }
  close(req[0]);
  close(ans[1]);
  spawner.request = req[1];
  spawner.answer = ans[0];
}

ChildRun runTool(const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<std::string> all = {NEWS_AREA_PROGRAM};
  all.insert(all.end(), args.begin(), args.end());
  if (spawner.request < 0) return spawnTool(all, input);
  ChildRun r;
  const uint32_t argc = static_cast<uint32_t>(all.size());
  putAll(spawner.request, &argc, sizeof argc);
  for (const std::string& a : all) putString(spawner.request, a);
  putString(spawner.request, input);
  if (!getAll(spawner.answer, &r.ms, sizeof r.ms) ||
      !getAll(spawner.answer, &r.maxRssKb, sizeof r.maxRssKb) ||
      !getAll(spawner.answer, &r.code, sizeof r.code) || !getString(spawner.answer, &r.out)) {
    r.code = -1;
  }
  return r;
}

// One measured figure of one size: the samples, and the peak memory seen.
struct Figure {
  std::vector<double> samples;
  long maxRssKb = 0;
  bool failed = false;
  double median() const {
    if (samples.empty()) return 0;
    std::vector<double> s = samples;
    std::sort(s.begin(), s.end());
    return s[s.size() / 2];
  }
  void add(const ChildRun& r) {
    if (r.code != 0) failed = true;
    samples.push_back(r.ms);
    maxRssKb = std::max(maxRssKb, r.maxRssKb);
  }
};

struct Row {
  const char* name;
  const char* unit;
  double target;  // the largest size against the smallest: at most this
};

// Rows in the order printed; per size the figures.
const Row kRows[] = {
    {"write, a lock each", "us/msg", 1.2},
    {"walk", "us/msg", 1.2},
    {"check", "us/msg", 0},
    {"show", "ms", 1.5},
    {"count", "ms", 1.5},
    {"post", "ms", 1.5},
    {"mark", "ms", 1.5},
    {"delete", "ms", 1.5},
    {"list (whole walk)", "us/msg", 0},
    {"check (news-area)", "us/msg", 0},
};

struct SizeRun {
  int n = 0;
  std::unique_ptr<benchfix::ScratchDir> dir;
  std::string areaId;
  int64_t messages = 0;  // now in the base
  int next = 0;          // the seed of the next message written
  std::map<std::string, Figure> figures;
};

std::string areaIdOf(const std::string& format, const fs::path& dir) {
  return (format == "jam" ? "J" : "S") + (dir / "bench").string();
}

int64_t countOf(const std::string& areaId) {
  msgarea::AreaPtr area;
  if (!msgarea::openArea(area, areaId)) return -1;
  const int64_t n = area->getMsgCount();
  msgarea::closeArea(area);
  return n;
}

// The check news-area check makes, in process; false when it found a
// problem or the base did not open.
bool checkInProcess(const std::string& areaId) {
  msgarea::AreaPtr area;
  if (!msgarea::createArea(area, areaId)) return false;
  if (area->openBaseForReading() != 0) {
    msgarea::disposeArea(area);
    return false;
  }
  const bool sound = msgarea::checkArea(*area).empty();
  msgarea::disposeArea(area);
  return sound;
}

void measureRound(SizeRun& s) {
  auto timed = [&](const char* row, double seconds, double per) {
    s.figures[row].samples.push_back(seconds * 1e6 / per);
  };
  // Appending 1,000 messages.
  auto start = Clock::now();
  if (!benchfix::writeThroughOneArea(s.areaId, s.next, kAppended, false))
    s.figures["write, a lock each"].failed = true;
  timed("write, a lock each", since(start), kAppended);
  s.next += kAppended;
  s.messages += kAppended;

  int64_t bytes = 0;
  start = Clock::now();
  const int64_t seen = benchfix::walkArea(s.areaId, &bytes);
  timed("walk", since(start), static_cast<double>(s.messages));
  if (seen != s.messages) s.figures["walk"].failed = true;

  start = Clock::now();
  if (!checkInProcess(s.areaId)) s.figures["check"].failed = true;
  timed("check", since(start), static_cast<double>(s.messages));

  const std::string middle = std::to_string(s.n / 2 + 1);
  for (int k = 0; k < kCommandRepeats; ++k) {
    s.figures["show"].add(runTool({"show", s.areaId, middle}));
    s.figures["count"].add(runTool({"count", s.areaId}));
    ChildRun post = runTool(
        {"post", s.areaId, "--from", "Bench", "--to", "Sysop", "--subject", "one more", "--cp866"},
        "A line of text.\nAnd another one.\n");
    s.figures["post"].add(post);
    const std::string number = std::to_string(std::atoi(post.out.c_str()));
    s.figures["mark"].add(runTool({"mark", s.areaId, number, "--received"}));
    s.figures["delete"].add(runTool({"delete", s.areaId, number}));
  }
  ChildRun list = runTool({"list", s.areaId});
  list.ms *= 1e3 / static_cast<double>(s.messages);
  s.figures["list (whole walk)"].add(list);
  ChildRun check = runTool({"check", s.areaId});
  check.ms *= 1e3 / static_cast<double>(s.messages);
  s.figures["check (news-area)"].add(check);
}

void report(const std::string& format, const std::vector<SizeRun>& sizes, int rounds) {
  std::printf("\n%s, %d rounds (medians; peak memory: max RSS of the commands)\n", format.c_str(),
              rounds);
  std::printf("%-20s %-7s", "", "");
  for (const SizeRun& s : sizes) std::printf(" %12d %9s", s.n, "max RSS");
  if (sizes.size() > 1) std::printf("  %7s %s", "ratio", "target");
  std::printf("\n");
  const SizeRun& small = sizes.front();
  const SizeRun& large = sizes.back();
  for (const Row& row : kRows) {
    std::printf("%-20s %-7s", row.name, row.unit);
    for (const SizeRun& s : sizes) {
      const Figure& f = s.figures.at(row.name);
      std::printf(" %12.3f%s", f.median(), f.failed ? "!" : " ");
      if (f.maxRssKb > 0) {
        std::printf("%6.1f MB", static_cast<double>(f.maxRssKb) / 1024);
      } else {
        std::printf("%9s", "");
      }
    }
    if (sizes.size() > 1) {
      const double ratio =
          large.figures.at(row.name).median() / small.figures.at(row.name).median();
      if (row.target > 0) {
        std::printf("  %6.2fx <= %.1fx %s", ratio, row.target,
                    ratio <= row.target ? "met" : "NOT MET");
      } else {
        std::printf("  %6.2fx", ratio);
      }
    }
    std::printf("\n");
  }
  for (const SizeRun& s : sizes) {
    const double check = s.figures.at("check").median() / s.figures.at("walk").median();
    long peak = 0;
    for (const auto& [name, f] : s.figures) peak = std::max(peak, f.maxRssKb);
    std::printf(
        "%d: check / walk %.2fx (target <= 2x: %s); peak memory %.1f MB (target <= 64 MB: %s)\n",
        s.n, check, check <= 2 ? "met" : "NOT MET", static_cast<double>(peak) / 1024,
        peak <= 64 * 1024 ? "met" : "NOT MET");
  }
  std::printf("(! marks a figure of which a run failed)\n");
  std::fflush(stdout);
}

void scaleFormat(const std::string& format, const std::vector<int>& ns, int rounds) {
  std::vector<SizeRun> sizes;
  for (int n : ns) {
    SizeRun s;
    s.n = n;
    s.dir = std::make_unique<benchfix::ScratchDir>();
    s.areaId = areaIdOf(format, s.dir->path());
    const auto start = Clock::now();
    if (!s.dir->ok() || !benchfix::writeThroughOneArea(s.areaId, 0, n, true)) {
      std::printf("%s: the base of %d messages was not made\n", format.c_str(), n);
      return;
    }
    std::printf("%s: a base of %d messages made in %.1f s (%.2f us/msg under one lock)\n",
                format.c_str(), n, since(start), since(start) * 1e6 / n);
    std::fflush(stdout);
    s.messages = countOf(s.areaId);
    s.next = n;
    sizes.push_back(std::move(s));
  }
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      measureRound(sizes[r % 2 == 0 ? k : sizes.size() - 1 - k]);
    }
  }
  report(format, sizes, rounds);
}

// A Hudson base filled until it refuses: the text file (block numbers are
// 16 bits: 65,280 blocks of 256 bytes), then the message numbers (65534 is
// the last; 65535 marks a deleted record). Each refusal is shown with the
// words the area gives for it.
int16_t storeHudson(hudson::HudsonArea& area, int i, std::size_t textBytes) {
  area.startMessage();
  area.setFromName("Bench");
  area.setToName("Sysop");
  area.setSubject("filling " + std::to_string(i));
  area.writeText(std::string(textBytes, 'x'));
  return area.writeMessage();
}

void hudsonLimits(bool full) {
  std::printf("\nHudson at its limits\n");
  {
    benchfix::ScratchDir dir;
    hudson::HudsonArea area;
    area.setLocation("001" + dir.path().string());
    area.createBase(0, 0);
    if (area.openBase() != 0) {
      std::printf("the Hudson base did not open\n");
      return;
    }
    const auto start = Clock::now();
    area.lockBase();
    int stored = 0;
    int16_t status = 0;
    while ((status = storeHudson(area, stored, 64 * 256 - 16)) == 0) ++stored;
    area.unlockBase();
    const auto blocks = fs::file_size(dir.path() / "msgtxt.bbs") / hudson::kBlockSize;
    std::printf(
        "text: %d messages of 64 blocks stored in %.1f s, %ju blocks in msgtxt.bbs; the next "
        "is refused: status %d, \"%s\"\n",
        stored, since(start), static_cast<uintmax_t>(blocks), status,
        area.statusText(status).c_str());
    const int16_t small = storeHudson(area, stored, 10);
    std::printf("      a message of one block after that: status %d, \"%s\"\n", small,
                small == 0 ? "stored" : area.statusText(small).c_str());
    area.closeBase();
  }
  // The numbers: messages numbered 1 to 65534 one by one take minutes
  // (every one is flushed to disk), so the counter starts near the end, as
  // if the base had given out the numbers before; with --million the base
  // is filled from 1 as well, a block each, to show which limit comes first.
  for (bool fromOne : {false, true}) {
    if (fromOne && !full) break;
    benchfix::ScratchDir dir;
    hudson::HudsonArea area;
    area.setLocation("001" + dir.path().string());
    area.createBase(0, 0);
    const auto start = Clock::now();
    int stored = 0;
    int16_t status = 0;
    if (!fromOne) {
      storeHudson(area, 0, 10);
      area.closeBase();
      std::string info = benchfix::readWhole(dir.path() / "msginfo.bbs");
      info[2] = static_cast<char>(0xF0);
      info[3] = static_cast<char>(0xFF);
      benchfix::writeWhole(dir.path() / "msginfo.bbs", info);
      stored = 1;
    }
    if (area.openBase() != 0) {
      std::printf("the Hudson base did not open\n");
      return;
    }
    area.lockBase();
    while ((status = storeHudson(area, stored, 10)) == 0) ++stored;
    area.unlockBase();
    std::printf(
        "numbers%s: %d messages stored in %.1f s, the highest number %d; the next is "
        "refused: status %d, \"%s\"\n",
        fromOne ? ", from 1" : " (the counter set to 65520 after the first)", stored, since(start),
        area.getHighestNumber(), status, area.statusText(status).c_str());
    area.closeBase();
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  startSpawner();
  bool million = std::getenv("NEWS_BENCH_MILLION") != nullptr &&
                 std::strcmp(std::getenv("NEWS_BENCH_MILLION"), "0") != 0;
  int rounds = 3;
  std::string formats = "jam,squish,hudson";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--million") {
      million = true;
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--formats" && i + 1 < argc) {
      formats = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: scale_bench [--million] [--rounds R] [--formats jam,squish,hudson]\n");
      return 2;
    }
  }
  std::vector<int> ns = {benchfix::kBenchMessages};
  if (million) ns.push_back(1000000);
  std::printf("bases under %s\n", fs::temp_directory_path().c_str());
  for (const char* f : {"jam", "squish"}) {
    if (formats.find(f) != std::string::npos) scaleFormat(f, ns, rounds);
  }
  if (formats.find("hudson") != std::string::npos) hudsonLimits(million);
  return 0;
}
