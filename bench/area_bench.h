// What the benchmarks of the message-base formats share: the messages they
// store, the walk that reads everything a reader asks for, the search for
// one recipient, the floor of reading a base's files whole, the per-message
// counters, and the benchmarks and plain commands made of them for one
// format (AreaBench).
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_fixture.h"
#include "formats/area_factory.h"

namespace benchfix {

inline constexpr int kSearchEvery = 100;  // every 100th message is to the sysop

// Message i: mostly 5 to 40 lines, every 25th one of 150 lines (longer than
// most formats' write blocks), to "Sysop" when i is a multiple of
// kSearchEvery; `exportPending` marks it as a tosser marks what it is to
// send on (for formats that keep the mark and update tables by it).
inline int16_t writeBenchMessage(msgarea::MessageArea& area, int i, bool exportPending = false) {
  area.startMessage();
  area.setDateText("03-05-24");
  area.setTimeText("14:07:30");
  area.setLocal(true);
  if (exportPending) area.setExportPending(true);
  area.setOrigAddress({2, 5020, static_cast<uint16_t>(1 + i % 900), static_cast<uint16_t>(i % 3)});
  area.setFromName("Ivan Petrov");
  area.setToName(i % kSearchEvery == 0 ? "Sysop" : "Subscriber " + std::to_string(i));
  area.setSubject("Re: weekly echo statistics");
  area.writeKludge("\x01MSGID: 2:5020/9999 " + std::to_string(0x1000000 + i));
  area.writeKludge("\x01PID: bench 1.0");
  for (const std::string& l :
       proseBody(static_cast<uint32_t>(i), i % 25 == 24 ? 150 : 5 + (i * 7) % 36)) {
    area.writeLine(l);
  }
  area.writeLine("--- bench 1.0");
  area.writeLine(" * Origin: Bench station (2:5020/9999)");
  return area.writeMessage();
}

// Messages [from, from + n) into the area `areaId` (made when missing)
// through one open area, under one lock when `locked`; false when one was
// not stored.
inline bool writeThroughOneArea(const std::string& areaId, int from, int n, bool locked,
                                bool exportPending = false) {
  msgarea::AreaPtr area;
  if (!msgarea::openArea(area, areaId)) return false;
  area->setAreaKind(msgarea::kAreaEcho);
  bool ok = !locked || area->lockBase();
  for (int i = from; i < from + n && ok; ++i) ok = writeBenchMessage(*area, i, exportPending) == 0;
  if (locked) ok = area->unlockBase() && ok;
  return msgarea::closeArea(area) && ok;
}

// Everything a reader asks for, message by message, in an area of `kind`.
// The number of messages seen, or -1 when the area does not open.
inline int64_t walkArea(const std::string& areaId, int64_t* bytesSeen,
                        uint8_t kind = msgarea::kAreaLocal) {
  msgarea::AreaPtr area;
  if (!msgarea::openArea(area, areaId)) return -1;
  area->setAreaKind(kind);
  int64_t seen = 0, bytes = 0;
  for (area->seekFrom(1); area->msgFound(); area->seekNext()) {
    area->readHeader();
    bytes += static_cast<int64_t>(area->getFromName().size() + area->getToName().size() +
                                  area->getSubject().size() + area->getDateText().size() +
                                  area->getTimeText().size());
    msgarea::NetAddress orig, dest;
    area->getOrigAddress(orig);
    area->getDestAddress(dest);
    bytes += orig.zone + orig.point + dest.zone + dest.point;
    bytes += area->isPrivate() + area->isLocal() + area->isReceived() + area->isSent();
    bytes += area->getReplyTo() + area->getFirstReply() + area->getMsgNumber();
    area->rewindText();
    // In batches, as the robot reads: each line as readLine(255) gives it.
    for (auto lines = area->readLines(255); !lines.empty(); lines = area->readLines(255)) {
      for (std::string_view line : lines) bytes += static_cast<int64_t>(line.size());
    }
    ++seen;
  }
  msgarea::closeArea(area);
  *bytesSeen = bytes;
  return seen;
}

// findFirstTo/findNextTo for the sysop: the messages found, -1 when the area
// does not open.
inline int64_t findSysop(const std::string& areaId) {
  msgarea::AreaPtr area;
  if (!msgarea::openArea(area, areaId)) return -1;
  int64_t found = 0;
  for (area->findFirstTo("SYSOP", "NEWS ROBOT"); area->searchFound(); area->findNextTo()) ++found;
  msgarea::closeArea(area);
  return found;
}

// The files read whole through a bare open, read, close: the floor of a
// walk. False when one did not open.
inline bool readWhole(const std::vector<fs::path>& files) {
  static char buf[65536];
  bool ok = true;
  for (const fs::path& p : files) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      ok = false;
      continue;
    }
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    ::close(fd);
  }
  benchmark::DoNotOptimize(buf);
  return ok;
}

inline void perMessage(benchmark::State& state, int64_t messages) {
  state.SetItemsProcessed(state.iterations() * messages);
  state.counters["us/msg"] =
      benchmark::Counter(static_cast<double>(state.iterations() * messages) / 1e6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// What tells one format's benchmarks from another's: where its base lies,
// how messages go in, which files a walk reads. registerAreaBenchmarks makes
// of it BM_<name>Write (/0 a lock per message, /1 one lock for all where
// the format takes one), BM_<name>Walk, BM_<name>FindTo, BM_<name>Floor,
// BM_<name>WalkVsFloor and BM_<name>WriteInto/N for each size in
// `grownFrom`.
struct AreaBench {
  const char* name;     // "Jam"
  const char* program;  // "jam_bench", for the usage line
  // Messages [from, from + n) into the base in `dir` (made when missing),
  // under one lock when `locked`; false when one was not stored.
  bool (*write)(const fs::path& dir, int from, int n, bool locked);
  // The AreaId walked and searched, in a base in `dir`.
  std::string (*walked)(const fs::path& dir);
  std::vector<std::string> files;  // the base's files below `dir`: the floor
  int walkedMessages;              // of kBenchMessages, those in the walked area
  std::vector<int> grownFrom;      // bases of these sizes take kGrowBy more
  int writeIterations = 0;         // 0: as many as the library wants
  bool oneLockForAll = true;       // BM_<name>Write/1 too
  uint8_t kind = msgarea::kAreaEcho;
};

inline constexpr int kBenchMessages = 10000;
inline constexpr int kGrowBy = 1000;

// One base of `n` messages per format and size, made on first use and kept
// for the run; `pristine` is never written after it is made.
inline const fs::path* benchBase(const AreaBench& b, int n) {
  static std::map<std::pair<std::string, int>, std::unique_ptr<ScratchDir>> made;
  std::unique_ptr<ScratchDir>& d = made[{b.name, n}];
  if (!d) {
    d = std::make_unique<ScratchDir>();
    if (!d->ok() || !b.write(d->path(), 0, n, false)) return nullptr;
  }
  return &d->path();
}

inline void registerAreaBenchmarks(const AreaBench& b) {
  const std::string name = std::string("BM_") + b.name;
  auto* write =
      benchmark::RegisterBenchmark((name + "Write").c_str(), [b](benchmark::State& state) {
        const bool locked = state.range(0) != 0;
        ScratchDir scratch;
        int round = 0;
        for (auto _ : state) {
          state.PauseTiming();
          fs::path dir = scratch.path() / std::to_string(round++);
          fs::create_directories(dir);
          state.ResumeTiming();
          if (!b.write(dir, 0, kBenchMessages, locked)) {
            state.SkipWithError("a message was not stored");
            break;
          }
          state.PauseTiming();
          fs::remove_all(dir);
          state.ResumeTiming();
        }
        perMessage(state, kBenchMessages);
      });
  write->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
  if (b.oneLockForAll) write->Arg(1);
  if (b.writeIterations > 0) write->Iterations(b.writeIterations);

  benchmark::RegisterBenchmark(
      (name + "Walk").c_str(),
      [b](benchmark::State& state) {
        const fs::path* dir = benchBase(b, kBenchMessages);
        int64_t bytes = 0;
        for (auto _ : state) {
          if (dir == nullptr || walkArea(b.walked(*dir), &bytes, b.kind) != b.walkedMessages) {
            state.SkipWithError("the walk did not see every message");
            break;
          }
          benchmark::DoNotOptimize(bytes);
        }
        perMessage(state, b.walkedMessages);
      })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();

  benchmark::RegisterBenchmark(
      (name + "FindTo").c_str(),
      [b](benchmark::State& state) {
        const fs::path* dir = benchBase(b, kBenchMessages);
        for (auto _ : state) {
          // Every message to the sysop has an even number: all of them lie in
          // the walked area, whichever half of a two-board base it is.
          if (dir == nullptr || findSysop(b.walked(*dir)) != kBenchMessages / kSearchEvery) {
            state.SkipWithError("the search did not find every message to the sysop");
            break;
          }
        }
        perMessage(state, b.walkedMessages);
      })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();

  benchmark::RegisterBenchmark((name + "Floor").c_str(),
                               [b](benchmark::State& state) {
                                 const fs::path* dir = benchBase(b, kBenchMessages);
                                 std::vector<fs::path> files;
                                 if (dir != nullptr) {
                                   for (const std::string& f : b.files) files.push_back(*dir / f);
                                 }
                                 for (auto _ : state) {
                                   if (dir == nullptr || !readWhole(files)) {
                                     state.SkipWithError("a file of the base did not open");
                                     break;
                                   }
                                 }
                                 perMessage(state, b.walkedMessages);
                               })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();

  // The walk and the floor side by side: in each iteration one of each,
  // the order turning, so that both meet the same load of the machine.
  benchmark::RegisterBenchmark(
      (name + "WalkVsFloor").c_str(),
      [b](benchmark::State& state) {
        const fs::path* dir = benchBase(b, kBenchMessages);
        std::vector<fs::path> files;
        if (dir != nullptr) {
          for (const std::string& f : b.files) files.push_back(*dir / f);
        }
        using Clock = std::chrono::steady_clock;
        Clock::duration walked{}, floor{};
        int64_t bytes = 0;
        bool walkFirst = true;
        for (auto _ : state) {
          for (int step = 0; step < 2; ++step) {
            const bool walk = (step == 0) == walkFirst;
            const auto t0 = Clock::now();
            const bool ok = walk ? dir != nullptr &&
                                       walkArea(b.walked(*dir), &bytes, b.kind) == b.walkedMessages
                                 : dir != nullptr && readWhole(files);
            (walk ? walked : floor) += Clock::now() - t0;
            if (!ok) {
              state.SkipWithError("the walk or the floor failed");
              return;
            }
          }
          walkFirst = !walkFirst;
          benchmark::DoNotOptimize(bytes);
        }
        const double n = static_cast<double>(state.iterations());
        state.counters["walk_ms"] = std::chrono::duration<double, std::milli>(walked).count() / n;
        state.counters["floor_ms"] = std::chrono::duration<double, std::milli>(floor).count() / n;
        state.counters["ratio"] = std::chrono::duration<double>(walked).count() /
                                  std::chrono::duration<double>(floor).count();
      })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(40);

  if (b.grownFrom.empty()) return;
  auto* grow =
      benchmark::RegisterBenchmark((name + "WriteInto").c_str(), [b](benchmark::State& state) {
        const int already = static_cast<int>(state.range(0));
        const fs::path* pristine = benchBase(b, already);
        ScratchDir scratch;
        const fs::path work = scratch.path() / "work";
        for (auto _ : state) {
          state.PauseTiming();
          fs::remove_all(work);
          if (pristine != nullptr) fs::copy(*pristine, work, fs::copy_options::recursive);
          state.ResumeTiming();
          if (pristine == nullptr || !b.write(work, already, kGrowBy, false)) {
            state.SkipWithError("a message was not stored");
            break;
          }
        }
        perMessage(state, kGrowBy);
      });
  for (int n : b.grownFrom) grow->Arg(n);
  grow->Unit(benchmark::kMillisecond)->UseRealTime();
}

// main of a format's benchmark program: the benchmarks of `b`, or without
// benchmark flags the plain commands for strace and perf:
//   --write DIR N          a new base in DIR with N messages
//   --write-locked DIR N   the same under one lock
//   --walk DIR             one walk as in the walk benchmark
//   --find DIR             one search as in the search benchmark
inline int areaBenchMain(int argc, char** argv, const AreaBench& b) {
  static const AreaBench* format = &b;
  registerAreaBenchmarks(b);
  return benchmarkOrCommand(argc, argv, [](int argc, char** argv) {
    const std::string mode = argv[1];
    const fs::path dir = argc > 2 ? argv[2] : "";
    if ((mode == "--write" || mode == "--write-locked") && argc == 4) {
      return format->write(dir, 0, std::atoi(argv[3]), mode == "--write-locked") ? 0 : 1;
    }
    if (mode == "--walk" && argc == 3) {
      int64_t bytes = 0;
      int64_t seen = walkArea(format->walked(dir), &bytes, format->kind);
      std::printf("%lld messages, %lld bytes\n", static_cast<long long>(seen),
                  static_cast<long long>(bytes));
      return seen < 0 ? 1 : 0;
    }
    if (mode == "--find" && argc == 3) {
      int64_t found = findSysop(format->walked(dir));
      std::printf("%lld found\n", static_cast<long long>(found));
      return found < 0 ? 1 : 0;
    }
    std::fprintf(stderr,
                 "usage: %s [benchmark flags] | --write[-locked] DIR N | --walk DIR | --find DIR\n",
                 format->program);
    return 2;
  });
}

}  // namespace benchfix
