// The JAM area under load (bench/area_bench.h makes the benchmarks):
// BM_JamWrite/0 and /1 (a lock per message, or one for all of them as a
// tosser holds it through a packet), BM_JamWalk, BM_JamFindTo and
// BM_JamFloor (the four files read whole) on a base of 10,000 messages.
// Without benchmark flags: the plain commands of area_bench.h on DIR/bench.
#include <string>

#include "bench/area_bench.h"

namespace {

namespace fs = std::filesystem;

std::string areaId(const fs::path& dir) { return "J" + (dir / "bench").string(); }

bool write(const fs::path& dir, int from, int n, bool locked) {
  return benchfix::writeThroughOneArea(areaId(dir), from, n, locked);
}

}  // namespace

int main(int argc, char** argv) {
  return benchfix::areaBenchMain(argc, argv,
                                 {"Jam", "jam_bench", write, areaId,
                                  {"bench.jhr", "bench.jdt", "bench.jdx", "bench.jlr"},
                                  benchfix::kBenchMessages, {}});
}
