// What the benchmarks of the message-base formats share: a walk that asks
// for every header field and text line as a reader does, the recipient
// search, the floor (the base's files read whole) and the per-message
// counter of the results.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "msgarea/area_factory.h"

namespace benchfix {

// Every header field and text line of every message of the area. Returns
// the number of messages seen, or -1 when the area does not open.
inline int64_t walkEveryMessage(const std::string& areaId, uint8_t kind, int64_t* bytesSeen) {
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
    bytes += area->isPrivate() + area->isLocal() + area->isReceived() + area->isSent() +
             area->isDeleted() + area->isExportPending();
    bytes += area->getReplyTo() + area->getFirstReply() + area->getMsgNumber();
    area->rewindText();
    while (!area->textEnded()) bytes += static_cast<int64_t>(area->readLine(255).size());
    ++seen;
  }
  msgarea::closeArea(area);
  *bytesSeen = bytes;
  return seen;
}

// findFirstTo/findNextTo to the end; the number found, -1 when the area
// does not open.
inline int64_t findAllTo(const std::string& areaId, std::string_view name1,
                         std::string_view name2) {
  msgarea::AreaPtr area;
  if (!msgarea::openArea(area, areaId)) return -1;
  int64_t found = 0;
  for (area->findFirstTo(name1, name2); area->searchFound(); area->findNextTo()) ++found;
  msgarea::closeArea(area);
  return found;
}

// The files read whole through open, read, close: what a walk cannot go
// below. False when one did not open.
inline bool readFilesWhole(const std::vector<std::filesystem::path>& paths) {
  static char buf[65536];
  bool ok = true;
  for (const auto& p : paths) {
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

// Items per second and microseconds per message of a benchmark that handles
// `messages` messages per iteration.
inline void perMessage(benchmark::State& state, int64_t messages) {
  state.SetItemsProcessed(state.iterations() * messages);
  state.counters["us/msg"] =
      benchmark::Counter(static_cast<double>(state.iterations() * messages) / 1e6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace benchfix
