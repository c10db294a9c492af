// What the benchmarks of the message-base formats share: the messages they
// store, the walk that reads everything a reader asks for, the search for
// one recipient, the floor of reading a base's files whole, the per-message
// counters and the plain commands for strace and perf.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_fixture.h"
#include "msgarea/area_factory.h"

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
    while (!area->textEnded()) bytes += static_cast<int64_t>(area->readLine(255).size());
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

// The plain commands of a format's benchmark program:
//   --write DIR N   a new base in DIR with N messages
//   --walk DIR      one walk as in the walk benchmark
//   --find DIR      one search as in the search benchmark
struct PlainCommands {
  const char* program;
  bool (*write)(const fs::path& dir, int n);
  std::string (*areaId)(const fs::path& dir);  // the area walked and searched
};

inline int runPlainCommand(int argc, char** argv, const PlainCommands& c) {
  const std::string mode = argv[1];
  const fs::path dir = argc > 2 ? argv[2] : "";
  if (mode == "--write" && argc == 4) return c.write(dir, std::atoi(argv[3])) ? 0 : 1;
  if (mode == "--walk" && argc == 3) {
    int64_t bytes = 0;
    int64_t seen = walkArea(c.areaId(dir), &bytes);
    std::printf("%lld messages, %lld bytes\n", static_cast<long long>(seen),
                static_cast<long long>(bytes));
    return seen < 0 ? 1 : 0;
  }
  if (mode == "--find" && argc == 3) {
    int64_t found = findSysop(c.areaId(dir));
    std::printf("%lld found\n", static_cast<long long>(found));
    return found < 0 ? 1 : 0;
  }
  std::fprintf(stderr, "usage: %s [benchmark flags] | --write DIR N | --walk DIR | --find DIR\n",
               c.program);
  return 2;
}

}  // namespace benchfix
