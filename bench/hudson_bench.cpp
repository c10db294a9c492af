// The Hudson area under load (bench/area_bench.h makes the benchmarks): a
// base of 10,000 messages on two boards, 7 and 12, every other message on
// each. BM_HudsonWrite/0 (five fsyncs a message make it one iteration),
// BM_HudsonWalk and BM_HudsonFindTo on board 7, BM_HudsonFloor (the five
// files read whole); BM_HudsonGrow/N stores 200 messages at a time into
// bases of 1,000 and 30,000 made byte by byte (the cost of a message must
// not grow with the base).
// Without benchmark flags: the plain commands of area_bench.h on board 7.
#include <string>

#include "bench/area_bench.h"
#include "support/coding.h"

namespace {

namespace fs = std::filesystem;
using benchfix::perMessage;

constexpr int kGrowBy = 200;

std::string areaId(int board, const fs::path& dir) {
  return (board == 7 ? "H007" : "H012") + dir.string();
}
std::string boardSeven(const fs::path& dir) { return areaId(7, dir); }

// Messages from..from+n-1 into the base in `dir`, even ones to board 7, odd
// ones to board 12. The two boards' areas each take the base's one lock for
// their messages, so no lock is held for all of them.
bool writeMessages(const fs::path& dir, int from, int n, bool /*locked*/) {
  msgarea::AreaPtr seven, twelve;
  if (!msgarea::openArea(seven, areaId(7, dir)) || !msgarea::openArea(twelve, areaId(12, dir))) {
    return false;
  }
  seven->setAreaKind(msgarea::kAreaEcho);
  twelve->setAreaKind(msgarea::kAreaEcho);
  bool ok = true;
  for (int i = from; i < from + n && ok; ++i) {
    ok = benchfix::writeBenchMessage(i % 2 ? *twelve : *seven, i) == 0;
  }
  return msgarea::closeArea(seven) && msgarea::closeArea(twelve) && ok;
}

// A base of n messages written byte by byte, as another program would have
// stored them, for the growth runs: faster to make than through the area.
// Their texts are short (one block), so that 30,000 of them leave room in
// the 65,280 blocks a text file may hold.
bool writeRawBase(const fs::path& dir, int n) {
  fs::create_directories(dir);
  std::string info(406, '\0'), idx, toIdx, hdr, txt;
  auto put16 = [](std::string* s, std::size_t at, uint16_t v) {
    support::encodeFixed16(reinterpret_cast<uint8_t*>(s->data() + at), v);
  };
  auto pascal = [](std::string* s, std::size_t at, const std::string& t) {
    (*s)[at] = static_cast<char>(t.size());
    s->replace(at + 1, t.size(), t);
  };
  for (int i = 0; i < n; ++i) {
    const uint16_t number = static_cast<uint16_t>(i + 1);
    const uint8_t board = i % 2 ? 12 : 7;
    std::string text;
    for (const std::string& l : benchfix::proseBody(static_cast<uint32_t>(i), 3)) text += l + "\r";
    const std::size_t blocks = (text.size() + 254) / 255;
    std::string h(187, '\0');
    put16(&h, 0, number);
    put16(&h, 8, static_cast<uint16_t>(txt.size() / 256));
    put16(&h, 10, static_cast<uint16_t>(blocks));
    h[24] = 0x40;
    h[26] = static_cast<char>(board);
    pascal(&h, 27, "14:07");
    pascal(&h, 33, "03-05-24");
    pascal(&h, 42, "Subscriber");
    pascal(&h, 78, "Ivan Petrov");
    pascal(&h, 114, "Re: weekly echo statistics");
    hdr += h;
    for (std::size_t b = 0; b < blocks; ++b) {
      std::string block(256, '\0');
      std::string part = text.substr(b * 255, 255);
      pascal(&block, 0, part);
      txt += block;
    }
    std::string rec(3, '\0');
    put16(&rec, 0, number);
    rec[2] = static_cast<char>(board);
    idx += rec;
    std::string to(36, '\0');
    pascal(&to, 0, "Subscriber");
    toIdx += to;
  }
  put16(&info, 0, 1);
  put16(&info, 2, static_cast<uint16_t>(n));
  put16(&info, 4, static_cast<uint16_t>(n));
  put16(&info, 6 + 2 * 6, static_cast<uint16_t>((n + 1) / 2));
  put16(&info, 6 + 2 * 11, static_cast<uint16_t>(n / 2));
  return benchfix::writeWhole(dir / "msginfo.bbs", info) &&
         benchfix::writeWhole(dir / "msgidx.bbs", idx) &&
         benchfix::writeWhole(dir / "msgtoidx.bbs", toIdx) &&
         benchfix::writeWhole(dir / "msghdr.bbs", hdr) &&
         benchfix::writeWhole(dir / "msgtxt.bbs", txt);
}

void BM_HudsonGrow(benchmark::State& state) {
  benchfix::ScratchDir scratch;
  const int already = static_cast<int>(state.range(0));
  if (!writeRawBase(scratch.path(), already)) {
    state.SkipWithError("the base was not made");
    return;
  }
  int next = already;
  for (auto _ : state) {
    if (!writeMessages(scratch.path(), next, kGrowBy, false)) {
      state.SkipWithError("a message was not stored");
      break;
    }
    next += kGrowBy;
  }
  perMessage(state, kGrowBy);
}
BENCHMARK(BM_HudsonGrow)
    ->Arg(1000)
    ->Arg(30000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return benchfix::areaBenchMain(
      argc, argv,
      {"Hudson",
       "hudson_bench",
       writeMessages,
       boardSeven,
       {"msginfo.bbs", "msgidx.bbs", "msgtoidx.bbs", "msghdr.bbs", "msgtxt.bbs"},
       benchfix::kBenchMessages / 2,
       {},
       /*writeIterations=*/1,
       /*oneLockForAll=*/false});
}
