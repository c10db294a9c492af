// The JAM area under load (bench/area_bench.h makes the benchmarks):
// BM_JamWrite/0 and /1 (a lock per message, or one for all of them as a
// tosser holds it through a packet), BM_JamWalk, BM_JamFindTo and
// BM_JamFloor (the four files read whole) on a base of 10,000 messages.
// BM_JamWriteFloor: the bytes BM_JamWrite/0 stores, message by message,
// through the bare calls a writer with a lock per message cannot do
// without; BM_JamTextMaking: the benchmark's own making of those messages'
// texts, which BM_JamWrite pays and the floor does not.
// Without benchmark flags: the plain commands of area_bench.h on DIR/bench.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "bench/area_bench.h"
#include "formats/jam/jam_files.h"

namespace {

namespace fs = std::filesystem;

std::string areaId(const fs::path& dir) { return "J" + (dir / "bench").string(); }

bool write(const fs::path& dir, int from, int n, bool locked) {
  return benchfix::writeThroughOneArea(areaId(dir), from, n, locked);
}

// Each message of a base as the files hold it: its text, its header with
// the subfields, its index record.
struct StoredMessage {
  std::string text, header, record;
};

std::vector<StoredMessage> storedMessages(const fs::path& dir) {
  std::vector<StoredMessage> out;
  const std::string hdr = benchfix::readWhole(dir / "bench.jhr");
  const std::string txt = benchfix::readWhole(dir / "bench.jdt");
  const std::string idx = benchfix::readWhole(dir / "bench.jdx");
  auto bytes = [](const std::string& s, std::size_t at) {
    return reinterpret_cast<const uint8_t*>(s.data()) + at;
  };
  for (std::size_t at = 0; at + jam::kIndexRecordSize <= idx.size(); at += jam::kIndexRecordSize) {
    const jam::IndexRecord r = jam::decodeIndexRecord(bytes(idx, at));
    if (!r.inUse() || static_cast<std::size_t>(r.hdrOffset) + jam::kMsgHeaderSize > hdr.size())
      continue;
    const jam::MsgHeader h =
        jam::decodeMsgHeader(bytes(hdr, static_cast<std::size_t>(r.hdrOffset)));
    out.push_back(
        {txt.substr(h.textOffset, h.textLen),
         hdr.substr(static_cast<std::size_t>(r.hdrOffset), jam::kMsgHeaderSize + h.subfieldLen),
         idx.substr(at, jam::kIndexRecordSize)});
  }
  return out;
}

bool lockByte(int fd, short type) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = 0;
  l.l_len = 1;
  return fcntl(fd, F_OFD_SETLKW, &l) == 0;
}

// One message stored as a writer with a lock per message must: the lock,
// the fixed header read for the counters, the text, the header, the
// counters and the index record written at ends it keeps, the unlock.
bool storeBare(int hdr, int txt, int idx, const StoredMessage& m, int64_t* ends) {
  char fixed[jam::kFixedHeaderSize];
  bool ok = lockByte(hdr, F_WRLCK) && pread(hdr, fixed, sizeof fixed, 0) == sizeof fixed;
  ok = ok &&
       pwrite(txt, m.text.data(), m.text.size(), ends[0]) == static_cast<ssize_t>(m.text.size());
  ok = ok && pwrite(hdr, m.header.data(), m.header.size(), ends[1]) ==
                 static_cast<ssize_t>(m.header.size());
  ok = ok && pwrite(hdr, fixed + 8, 8, 8) == 8;
  ok = ok && pwrite(idx, m.record.data(), m.record.size(), ends[2]) ==
                 static_cast<ssize_t>(m.record.size());
  ok = lockByte(hdr, F_UNLCK) && ok;
  ends[0] += static_cast<int64_t>(m.text.size());
  ends[1] += static_cast<int64_t>(m.header.size());
  ends[2] += static_cast<int64_t>(m.record.size());
  return ok;
}

// The texts stored through one open area, a lock per message, each with
// the header fields and control lines writeBenchMessage gives.
bool storeMade(const std::string& id, const std::vector<StoredMessage>& messages) {
  msgarea::AreaPtr area;
  if (!msgarea::openArea(area, id)) return false;
  area->setAreaKind(msgarea::kAreaEcho);
  bool ok = messages.size() == benchfix::kBenchMessages;
  for (std::size_t i = 0; ok && i < messages.size(); ++i) {
    area->startMessage();
    area->setDateText("03-05-24");
    area->setTimeText("14:07:30");
    area->setLocal(true);
    area->setOrigAddress(
        {2, 5020, static_cast<uint16_t>(1 + i % 900), static_cast<uint16_t>(i % 3)});
    area->setFromName("Ivan Petrov");
    area->setToName(i % benchfix::kSearchEvery == 0 ? "Sysop" : "Subscriber");
    area->setSubject("Re: weekly echo statistics");
    area->writeKludge("\x01MSGID: 2:5020/9999 12345678");
    area->writeKludge("\x01PID: bench 1.0");
    area->writeText(messages[i].text);
    ok = area->writeMessage() == 0;
  }
  return msgarea::closeArea(area) && ok;
}

// The 10,000 messages of a base written first, stored again by `store`
// into a fresh directory each round (holding the base's fixed header in
// ".jhr" when `fixedHeader`), the clock stopped while the directories are
// made and removed.
void timeStores(benchmark::State& state,
                bool (*store)(const fs::path& dir, const std::vector<StoredMessage>& messages),
                bool fixedHeader) {
  benchfix::ScratchDir pristine, scratch;
  std::vector<StoredMessage> messages;
  if (write(pristine.path(), 0, benchfix::kBenchMessages, true))
    messages = storedMessages(pristine.path());
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path dir = scratch.path() / std::to_string(round++);
    fs::create_directories(dir);
    if (fixedHeader) {
      benchfix::writeWhole(
          dir / "bench.jhr",
          benchfix::readWhole(pristine.path() / "bench.jhr").substr(0, jam::kFixedHeaderSize));
    }
    state.ResumeTiming();
    if (messages.size() != benchfix::kBenchMessages || !store(dir, messages)) {
      state.SkipWithError("a message was not stored");
      break;
    }
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  benchfix::perMessage(state, benchfix::kBenchMessages);
}

// The messages stored through the bare calls, into a ".jhr" that holds
// the fixed header.
bool storeAllBare(const fs::path& dir, const std::vector<StoredMessage>& messages) {
  int hdr = ::open((dir / "bench.jhr").c_str(), O_RDWR | O_CLOEXEC);
  int txt = ::open((dir / "bench.jdt").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  int idx = ::open((dir / "bench.jdx").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  int64_t ends[3] = {0, static_cast<int64_t>(jam::kFixedHeaderSize), 0};
  bool ok = hdr >= 0 && txt >= 0 && idx >= 0;
  for (std::size_t i = 0; ok && i < messages.size(); ++i)
    ok = storeBare(hdr, txt, idx, messages[i], ends);
  for (int fd : {hdr, txt, idx}) {
    if (fd >= 0) ::close(fd);
  }
  return ok;
}

bool storeAllMade(const fs::path& dir, const std::vector<StoredMessage>& messages) {
  return storeMade(areaId(dir), messages);
}

void registerFloorBenchmarks() {
  benchmark::RegisterBenchmark(
      "BM_JamWriteFloor", [](benchmark::State& state) { timeStores(state, storeAllBare, true); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();

  // The same texts through the area, a lock per message, made before the
  // clock runs: BM_JamWrite/0 without the making of its texts, to set
  // against the floor.
  benchmark::RegisterBenchmark(
      "BM_JamWriteMade", [](benchmark::State& state) { timeStores(state, storeAllMade, false); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();

  // What writeBenchMessage makes before it calls the area: the body lines.
  benchmark::RegisterBenchmark(
      "BM_JamTextMaking",
      [](benchmark::State& state) {
        for (auto _ : state) {
          std::size_t bytes = 0;
          for (int i = 0; i < benchfix::kBenchMessages; ++i) {
            for (const std::string& l : benchfix::proseBody(
                     static_cast<uint32_t>(i), i % 25 == 24 ? 150 : 5 + (i * 7) % 36)) {
              bytes += l.size();
            }
            bytes += std::to_string(0x1000000 + i).size() + std::to_string(i).size();
          }
          benchmark::DoNotOptimize(bytes);
        }
        benchfix::perMessage(state, benchfix::kBenchMessages);
      })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  registerFloorBenchmarks();
  // jam_bench --write-made DIR: BM_JamWriteMade's stores once, for perf
  // and strace (from a base made first in DIR/made).
  if (argc == 3 && std::string(argv[1]) == "--write-made") {
    const fs::path dir = argv[2];
    if (!write(dir / "made", 0, benchfix::kBenchMessages, true)) return 1;
    const std::vector<StoredMessage> messages = storedMessages(dir / "made");
    return storeMade(areaId(dir), messages) ? 0 : 1;
  }
  return benchfix::areaBenchMain(argc, argv,
                                 {"Jam",
                                  "jam_bench",
                                  write,
                                  areaId,
                                  {"bench.jhr", "bench.jdt", "bench.jdx", "bench.jlr"},
                                  benchfix::kBenchMessages,
                                  {}});
}
