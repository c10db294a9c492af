// What the benchmarks of the message bases do through the factory, the same
// for every format: the echo messages they write, the walk that asks for
// everything, the search, and the floor of reading the base's files whole.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_fixture.h"
#include "msgarea/area_factory.h"

namespace benchfix {

// Every message of this index is to the sysop, whom the search looks for.
inline constexpr int kSearchEvery = 100;

// Echo message i: mostly 5 to 40 lines, every 25th one of 150 lines, with
// a MSGID and a PID; the status of writeMessage.
inline int16_t writeEchoMessage(msgarea::MessageArea& area, int i) {
  area.startMessage();
  area.setDateText("03-05-24");
  area.setTimeText("14:07:30");
  area.setLocal(true);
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

// Echo messages from..from+n-1 written through one open area (made when
// missing), as a tosser fills an echo: `locked` takes the base lock once
// for all of them, as a tosser holds it through a packet, otherwise each
// message takes it. False when one was not stored.
inline bool writeEchoMessages(const std::string& areaId, int from, int n, bool locked = false) {
  msgarea::AreaPtr area;
  if (!msgarea::openArea(area, areaId)) return false;
  area->setAreaKind(msgarea::kAreaEcho);
  bool ok = !locked || area->lockBase();
  for (int i = from; i < from + n && ok; ++i) ok = writeEchoMessage(*area, i) == 0;
  if (locked) ok = area->unlockBase() && ok;
  return msgarea::closeArea(area) && ok;
}

// Everything a reader asks for: every header field and every text line
// (readLine(255)) of every message. The number of messages seen, -1 when
// the area does not open; *bytesSeen gets a sum the compiler cannot drop.
inline int64_t walkWholeArea(const std::string& areaId, int64_t* bytesSeen) {
  msgarea::AreaPtr area;
  if (!msgarea::openArea(area, areaId)) return -1;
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
    while (!area->textEnded()) bytes += static_cast<int64_t>(area->readLine(255).size());
    ++seen;
  }
  msgarea::closeArea(area);
  *bytesSeen = bytes;
  return seen;
}

// The messages findFirstTo/findNextTo find for the sysop; -1 when the area
// does not open.
inline int64_t findAllToSysop(const std::string& areaId) {
  msgarea::AreaPtr area;
  if (!msgarea::openArea(area, areaId)) return -1;
  int64_t found = 0;
  for (area->findFirstTo("SYSOP", "NEWS ROBOT"); area->searchFound(); area->findNextTo()) ++found;
  msgarea::closeArea(area);
  return found;
}

// The files read whole through open, read, close: the floor of a walk.
inline bool readFilesWhole(const std::vector<fs::path>& paths) {
  static char buf[65536];
  bool ok = true;
  for (const fs::path& p : paths) {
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

// Messages per second, and the time per message as "us/msg".
inline void perMessage(benchmark::State& state, int64_t messages) {
  state.SetItemsProcessed(state.iterations() * messages);
  state.counters["us/msg"] =
      benchmark::Counter(static_cast<double>(state.iterations() * messages) / 1e6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The benchmarks every format has, on a base of kAreaMessages messages:
//   BM_<name>Write   kAreaMessages messages written into a new base through
//                    one open area, as a tosser fills an echo; /0 locks the
//                    base for every message, /1 once for all of them
//   BM_<name>Walk    walkWholeArea of the base
//   BM_<name>FindTo  findAllToSysop on it (every kSearchEvery-th message)
//   BM_<name>Floor   its files read whole: what the machine cannot go below
inline constexpr int kAreaMessages = 10000;

struct AreaBench {
  std::string name;                                      // "Jam", "Squish"
  std::function<std::string(const fs::path&)> areaIdIn;  // the AreaId of a base in a directory
  std::function<std::vector<fs::path>(const fs::path&)> filesIn;  // and its files
};

// The base of kAreaMessages messages the walk, search and floor share,
// written at the first use; null when it could not be written.
inline const fs::path* sharedBase(const AreaBench& b) {
  struct Made {
    ScratchDir scratch;
    bool ok = false;
  };
  static std::map<std::string, std::unique_ptr<Made>> bases;
  std::unique_ptr<Made>& m = bases[b.name];
  if (!m) {
    m = std::make_unique<Made>();
    m->ok = m->scratch.ok() && writeEchoMessages(b.areaIdIn(m->scratch.path()), 0, kAreaMessages);
  }
  return m->ok ? &m->scratch.path() : nullptr;
}

inline void benchWrite(benchmark::State& state, const AreaBench& b) {
  const bool locked = state.range(0) != 0;
  ScratchDir scratch;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::path dir = scratch.path() / std::to_string(round++);
    fs::create_directories(dir);
    state.ResumeTiming();
    if (!writeEchoMessages(b.areaIdIn(dir), 0, kAreaMessages, locked)) {
      state.SkipWithError("a message was not stored");
      break;
    }
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  perMessage(state, kAreaMessages);
}

inline void benchWalk(benchmark::State& state, const AreaBench& b) {
  const fs::path* dir = sharedBase(b);
  int64_t bytes = 0;
  for (auto _ : state) {
    if (dir == nullptr || walkWholeArea(b.areaIdIn(*dir), &bytes) != kAreaMessages) {
      state.SkipWithError("the walk did not see every message");
      break;
    }
    benchmark::DoNotOptimize(bytes);
  }
  perMessage(state, kAreaMessages);
}

inline void benchFindTo(benchmark::State& state, const AreaBench& b) {
  const fs::path* dir = sharedBase(b);
  for (auto _ : state) {
    if (dir == nullptr || findAllToSysop(b.areaIdIn(*dir)) != kAreaMessages / kSearchEvery) {
      state.SkipWithError("the search did not find every message to the sysop");
      break;
    }
  }
  perMessage(state, kAreaMessages);
}

inline void benchFloor(benchmark::State& state, const AreaBench& b) {
  const fs::path* dir = sharedBase(b);
  for (auto _ : state) {
    if (dir == nullptr || !readFilesWhole(b.filesIn(*dir))) {
      state.SkipWithError("a file of the base did not open");
      break;
    }
  }
  perMessage(state, kAreaMessages);
}

inline void registerAreaBenchmarks(const AreaBench& b) {
  auto add = [&b](const char* what, void (*run)(benchmark::State&, const AreaBench&)) {
    return benchmark::RegisterBenchmark(("BM_" + b.name + what).c_str(),
                                        [b, run](benchmark::State& state) { run(state, b); });
  };
  add("Write", benchWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
  add("Walk", benchWalk)->Unit(benchmark::kMillisecond)->UseRealTime();
  add("FindTo", benchFindTo)->Unit(benchmark::kMillisecond)->UseRealTime();
  add("Floor", benchFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The plain commands of a format's benchmark program, for strace and perf:
//   --write DIR N   a new base in DIR with N messages (--write-locked: under
//                   one lock)
//   --walk DIR      one walk of it as in BM_<name>Walk
//   --find DIR      one search of it as in BM_<name>FindTo
inline int plainAreaCommand(const AreaBench& b, int argc, char** argv) {
  const std::string mode = argv[1];
  const fs::path dir = argc > 2 ? argv[2] : "";
  if ((mode == "--write" || mode == "--write-locked") && argc == 4) {
    const bool locked = mode == "--write-locked";
    return writeEchoMessages(b.areaIdIn(dir), 0, std::atoi(argv[3]), locked) ? 0 : 1;
  }
  if (mode == "--walk" && argc == 3) {
    int64_t bytes = 0;
    int64_t seen = walkWholeArea(b.areaIdIn(dir), &bytes);
    std::printf("%lld messages, %lld bytes\n", static_cast<long long>(seen),
                static_cast<long long>(bytes));
    return seen < 0 ? 1 : 0;
  }
  if (mode == "--find" && argc == 3) {
    int64_t found = findAllToSysop(b.areaIdIn(dir));
    std::printf("%lld found\n", static_cast<long long>(found));
    return found < 0 ? 1 : 0;
  }
  std::fprintf(stderr,
               "usage: [benchmark flags] | --write[-locked] DIR N | --walk DIR | --find DIR\n");
  return 2;
}

}  // namespace benchfix
