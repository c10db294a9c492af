// The *.MSG area under load.
//
//   BM_MsgWalk        open a netmail directory of 10,000 messages (a cold
//                     open: the directory is read) and read every header
//                     field and every text line of every message.
//   BM_MsgFloor       the same files through a bare open, read, close loop:
//                     what the machine cannot go below.
//   BM_MsgWrite/N     1,000 messages written into a directory that already
//                     holds N, each through its own openArea/closeArea as the
//                     robot's composer writes them, after the run's first
//                     open. The time per message must not grow with N.
//   BM_MsgScan/N      that first open: reading a directory of N messages.
//
// Without benchmark flags, three plain commands serve the system-call count
// (count_syscalls.sh runs them under strace):
//   msg_bench --fixture DIR N   fills DIR with N messages
//   msg_bench --walk DIR        one walk as in BM_MsgWalk
//   msg_bench --write DIR K     K messages as in BM_MsgWrite
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_fixture.h"
#include "formats/area_factory.h"
#include "formats/msg/msg_dir_scan.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWalkMessages = 10000;
constexpr int kWriteBatch = 1000;

struct Fixture {
  benchfix::ScratchDir scratch;
  fs::path dir;
  std::vector<std::string> paths;
  int count = 0;
};

// Each directory is made once per process and kept for every run of the
// benchmarks that use it.
Fixture& fixture(int count) {
  static std::map<int, std::unique_ptr<Fixture>> made;
  std::unique_ptr<Fixture>& f = made[count];
  if (!f) {
    f = std::make_unique<Fixture>();
    f->dir = f->scratch.path() / "netmail";
    f->paths = benchfix::fillNetmailDir(f->dir, count);
    f->count = count;
  }
  return *f;
}

// Everything a reader of a message asks for: every header field and every
// text line. Returns the number of messages seen, or -1 when the area does
// not open.
int64_t walkArea(const std::string& dir, int64_t* bytesSeen) {
  msgfmt::DirScanMemory::forget();  // a cold open reads the directory
  msgarea::AreaPtr area;
  if (!msgarea::openArea(area, "F" + dir)) return -1;
  area->setAreaKind(msgarea::kAreaNetmail);
  int64_t seen = 0;
  int64_t bytes = 0;
  for (area->seekFrom(1); area->msgFound(); area->seekNext()) {
    area->readHeader();
    bytes += static_cast<int64_t>(area->getFromName().size() + area->getToName().size() +
                                  area->getSubject().size() + area->getDateText().size() +
                                  area->getTimeText().size());
    support::NetAddress orig, dest;
    area->getOrigAddress(orig);
    area->getDestAddress(dest);
    bytes += orig.zone + orig.point + dest.zone + dest.point;
    bytes += area->isPrivate() + area->isLocal() + area->isReceived() + area->isSent() +
             area->isCrash() + area->isKillSent() + area->isFileAttached();
    bytes += area->getReplyTo() + area->getFirstReply() + area->getCost();
    area->rewindText();
    for (auto lines = area->readLines(255); !lines.empty(); lines = area->readLines(255)) {
      for (std::string_view line : lines) bytes += static_cast<int64_t>(line.size());
    }
    ++seen;
  }
  msgarea::closeArea(area);
  *bytesSeen = bytes;
  return seen;
}

int readAllFiles(const std::vector<std::string>& paths) {
  static char buf[65536];
  int failed = 0;
  for (const std::string& p : paths) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      ++failed;
      continue;
    }
    while (::read(fd, buf, sizeof buf) == static_cast<ssize_t>(sizeof buf)) {
    }
    ::close(fd);
  }
  benchmark::DoNotOptimize(buf);
  return failed;
}

// One message as the composer writes it: header fields, both addresses,
// the control lines, 25 lines of text and the closing lines.
int16_t writeOne(const std::string& dir, int i) {
  msgarea::AreaPtr area;
  if (!msgarea::openArea(area, "F" + dir)) return -1;
  area->setAreaKind(msgarea::kAreaNetmail);
  area->startMessage();
  area->setDateText("03-05-24");
  area->setTimeText("14:07:30");
  area->setLocal(true);
  area->setPrivate(true);
  area->setDestAddress({2, 5020, static_cast<uint16_t>(1 + i % 900), static_cast<uint16_t>(i % 4)});
  area->setOrigAddress({2, 5020, 9999, 0});
  area->writeLine("\x01MSGID: 2:5020/9999 " + std::to_string(0x1000000 + i));
  area->writeLine("\x01PID: bench 1.0");
  area->setFromName("News Robot");
  area->setToName("Subscriber " + std::to_string(i));
  area->setSubject("Weekly news");
  static const std::vector<std::string> body = benchfix::proseBody(7, 25);
  for (const std::string& l : body) area->writeLine(l);
  area->writeLine("--- bench 1.0");
  area->writeLine(" * Origin: Bench station (2:5020/9999)");
  int16_t status = area->writeMessage();
  if (!msgarea::closeArea(area) && status == 0) status = -2;
  return status;
}

// Messages per second, and the time per message (shown in seconds with an
// SI prefix: "150u" is 150 microseconds).
void setPerMessage(benchmark::State& state, int64_t messages) {
  state.SetItemsProcessed(messages);
  state.counters["time/msg"] = benchmark::Counter(
      static_cast<double>(messages), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MsgWalk(benchmark::State& state) {
  Fixture& f = fixture(kWalkMessages);
  int64_t bytes = 0;
  for (auto _ : state) {
    if (walkArea(f.dir.string(), &bytes) != f.count) {
      state.SkipWithError("the walk did not see every message");
      break;
    }
    benchmark::DoNotOptimize(bytes);
  }
  setPerMessage(state, state.iterations() * f.count);
}
BENCHMARK(BM_MsgWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MsgFloor(benchmark::State& state) {
  Fixture& f = fixture(kWalkMessages);
  for (auto _ : state) {
    if (readAllFiles(f.paths) != 0) {
      state.SkipWithError("a fixture file did not open");
      break;
    }
  }
  setPerMessage(state, state.iterations() * f.count);
}
BENCHMARK(BM_MsgFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MsgWrite(benchmark::State& state) {
  const int existing = static_cast<int>(state.range(0));
  Fixture& f = fixture(existing);
  const int highest = existing + 1;
  const std::string dir = f.dir.string();
  for (auto _ : state) {
    // A run of the robot reads the directory once, at its first open; that
    // scan is BM_MsgScan's. What is timed here is the cost of each message
    // after it, which must not depend on the directory's size.
    state.PauseTiming();
    msgfmt::DirScanMemory::forget();
    {
      msgarea::AreaPtr area;
      if (!msgarea::openArea(area, "F" + dir)) {
        state.SkipWithError("the area does not open");
        return;
      }
      msgarea::closeArea(area);
    }
    state.ResumeTiming();
    for (int i = 0; i < kWriteBatch; ++i) {
      if (writeOne(dir, i) != 0) {
        state.SkipWithError("a message was not stored");
        return;
      }
    }
    state.PauseTiming();
    benchfix::removeMessagesAbove(f.dir, highest, highest + kWriteBatch);
    state.ResumeTiming();
  }
  setPerMessage(state, state.iterations() * kWriteBatch);
}
BENCHMARK(BM_MsgWrite)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The cold open of a directory of N messages: the one directory read of a
// robot run.
void BM_MsgScan(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  const std::string id = "F" + f.dir.string();
  for (auto _ : state) {
    msgfmt::DirScanMemory::forget();
    msgarea::AreaPtr area;
    if (!msgarea::openArea(area, id) || area->getMsgCount() != f.count) {
      state.SkipWithError("the scan did not see every message");
      break;
    }
    msgarea::closeArea(area);
  }
  setPerMessage(state, state.iterations() * f.count);
}
BENCHMARK(BM_MsgScan)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int plainCommand(int argc, char** argv) {
  const std::string mode = argv[1];
  const std::string dir = argc > 2 ? argv[2] : "";
  const int n = argc > 3 ? std::atoi(argv[3]) : 0;
  if (mode == "--fixture" && argc == 4) {
    benchfix::fillNetmailDir(dir, n);
    return 0;
  }
  if (mode == "--walk" && argc == 3) {
    int64_t bytes = 0;
    int64_t seen = walkArea(dir, &bytes);
    std::printf("%lld messages\n", static_cast<long long>(seen));
    return seen < 0 ? 1 : 0;
  }
  if (mode == "--write" && argc == 4) {
    for (int i = 0; i < n; ++i) {
      if (writeOne(dir, i) != 0) return 1;
    }
    return 0;
  }
  std::fprintf(stderr,
               "usage: msg_bench [benchmark flags] | --fixture DIR N | --walk DIR | "
               "--write DIR K\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) { return benchfix::benchmarkOrCommand(argc, argv, plainCommand); }
