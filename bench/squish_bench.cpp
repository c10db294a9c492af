// The Squish area under load.
//
//   BM_SquishWrite       10,000 messages written into a new base through one
//                        open area, as a tosser fills an echo.
//   BM_SquishWriteInto/N 1,000 messages written into a base that holds N
//                        already (1,000 and 50,000): the cost per message
//                        must not grow with the base.
//   BM_SquishWalk        every header field, kludge line and text line of
//                        every message of a base of 10,000.
//   BM_SquishFindTo      findFirstTo/findNextTo for one recipient who has
//                        every 100th message.
//   BM_SquishFloor       the three files read whole through open, read,
//                        close: what the machine cannot go below.
//
// Without benchmark flags, plain commands serve strace and /usr/bin/time:
//   squish_bench --write DIR N   a new base DIR/bench with N messages
//   squish_bench --walk DIR      one walk of DIR/bench as in BM_SquishWalk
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
#include "msgarea/area_factory.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMessages = 10000;
constexpr int kBatch = 1000;
constexpr int kSearchEvery = 100;  // every 100th message is to the sysop

std::string areaId(const fs::path& dir) { return "S" + (dir / "bench").string(); }

// Message i: mostly 5 to 40 lines, every 25th one of 150 lines.
int16_t writeOne(msgarea::MessageArea& area, int i) {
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
       benchfix::proseBody(static_cast<uint32_t>(i), i % 25 == 24 ? 150 : 5 + (i * 7) % 36)) {
    area.writeLine(l);
  }
  area.writeLine("--- bench 1.0");
  area.writeLine(" * Origin: Bench station (2:5020/9999)");
  return area.writeMessage();
}

// Messages from..from+n-1 written into the base in `dir` (made when missing)
// through one open area; false when one was not stored.
bool writeBase(const fs::path& dir, int from, int n) {
  msgarea::AreaPtr area;
  if (!msgarea::openArea(area, areaId(dir))) return false;
  area->setAreaKind(msgarea::kAreaEcho);
  bool ok = true;
  for (int i = from; i < from + n && ok; ++i) ok = writeOne(*area, i) == 0;
  return msgarea::closeArea(area) && ok;
}

struct Fixture {
  benchfix::ScratchDir scratch;
  bool ok = false;
};

Fixture& fixture() {
  static std::unique_ptr<Fixture> f;
  if (!f) {
    f = std::make_unique<Fixture>();
    f->ok = f->scratch.ok() && writeBase(f->scratch.path(), 0, kMessages);
  }
  return *f;
}

// Everything a reader asks for. Returns the number of messages seen, or -1
// when the base does not open.
int64_t walkBase(const fs::path& dir, int64_t* bytesSeen) {
  msgarea::AreaPtr area;
  if (!msgarea::openArea(area, areaId(dir))) return -1;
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

int64_t findAll(const fs::path& dir) {
  msgarea::AreaPtr area;
  if (!msgarea::openArea(area, areaId(dir))) return -1;
  int64_t found = 0;
  for (area->findFirstTo("SYSOP", "NEWS ROBOT"); area->searchFound(); area->findNextTo()) ++found;
  msgarea::closeArea(area);
  return found;
}

bool readThree(const fs::path& dir) {
  static char buf[65536];
  bool ok = true;
  for (const char* ext : {".sqd", ".sqi", ".sql"}) {
    int fd = ::open((dir / ("bench" + std::string(ext))).c_str(), O_RDONLY | O_CLOEXEC);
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

void perMessage(benchmark::State& state, int64_t messages) {
  state.SetItemsProcessed(state.iterations() * messages);
  state.counters["us/msg"] =
      benchmark::Counter(static_cast<double>(state.iterations() * messages) / 1e6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SquishWrite(benchmark::State& state) {
  benchfix::ScratchDir scratch;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::path dir = scratch.path() / std::to_string(round++);
    fs::create_directories(dir);
    state.ResumeTiming();
    if (!writeBase(dir, 0, kMessages)) {
      state.SkipWithError("a message was not stored");
      break;
    }
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  perMessage(state, kMessages);
}
BENCHMARK(BM_SquishWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// A base of N messages, made once per N, and a pristine copy of its files
// that every run starts from.
struct Held {
  benchfix::ScratchDir scratch;
  fs::path work, pristine;
  bool ok = false;
};

Held& held(int n) {
  static std::map<int, std::unique_ptr<Held>> all;
  std::unique_ptr<Held>& h = all[n];
  if (!h) {
    h = std::make_unique<Held>();
    h->pristine = h->scratch.path() / "pristine";
    h->work = h->scratch.path() / "work";
    fs::create_directories(h->pristine);
    h->ok = h->scratch.ok() && writeBase(h->pristine, 0, n);
  }
  return *h;
}

void BM_SquishWriteInto(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Held& h = held(n);
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(h.work);
    fs::copy(h.pristine, h.work);
    state.ResumeTiming();
    if (!h.ok || !writeBase(h.work, n, kBatch)) {
      state.SkipWithError("a message was not stored");
      break;
    }
  }
  perMessage(state, kBatch);
}
BENCHMARK(BM_SquishWriteInto)->Arg(1000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SquishWalk(benchmark::State& state) {
  Fixture& f = fixture();
  int64_t bytes = 0;
  for (auto _ : state) {
    if (!f.ok || walkBase(f.scratch.path(), &bytes) != kMessages) {
      state.SkipWithError("the walk did not see every message");
      break;
    }
    benchmark::DoNotOptimize(bytes);
  }
  perMessage(state, kMessages);
}
BENCHMARK(BM_SquishWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SquishFindTo(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    if (!f.ok || findAll(f.scratch.path()) != kMessages / kSearchEvery) {
      state.SkipWithError("the search did not find every message to the sysop");
      break;
    }
  }
  perMessage(state, kMessages);
}
BENCHMARK(BM_SquishFindTo)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SquishFloor(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    if (!f.ok || !readThree(f.scratch.path())) {
      state.SkipWithError("a file of the base did not open");
      break;
    }
  }
  perMessage(state, kMessages);
}
BENCHMARK(BM_SquishFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

int plainCommand(int argc, char** argv) {
  const std::string mode = argv[1];
  const fs::path dir = argc > 2 ? argv[2] : "";
  if (mode == "--write" && argc == 4) return writeBase(dir, 0, std::atoi(argv[3])) ? 0 : 1;
  if (mode == "--walk" && argc == 3) {
    int64_t bytes = 0;
    int64_t seen = walkBase(dir, &bytes);
    std::printf("%lld messages, %lld bytes\n", static_cast<long long>(seen),
                static_cast<long long>(bytes));
    return seen < 0 ? 1 : 0;
  }
  std::fprintf(stderr, "usage: squish_bench [benchmark flags] | --write DIR N | --walk DIR\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) { return benchfix::benchmarkOrCommand(argc, argv, plainCommand); }
