// The Squish area under load (bench/area_bench.h makes the benchmarks):
// BM_SquishWrite/0 and /1 (a lock per message, or one for all), 1,000 more
// messages into bases of 1,000 and 50,000 (BM_SquishWriteInto: the cost per
// message must not grow with the base), BM_SquishWalk, BM_SquishFindTo and
// BM_SquishFloor (the three files read whole) on a base of 10,000.
// Without benchmark flags: the plain commands of area_bench.h on DIR/bench.
#include <string>

#include "bench/area_bench.h"

namespace {

namespace fs = std::filesystem;

std::string areaId(const fs::path& dir) { return "S" + (dir / "bench").string(); }

bool write(const fs::path& dir, int from, int n, bool locked) {
  return benchfix::writeThroughOneArea(areaId(dir), from, n, locked);
}

}  // namespace

int main(int argc, char** argv) {
  return benchfix::areaBenchMain(argc, argv,
                                 {"Squish",
                                  "squish_bench",
                                  write,
                                  areaId,
                                  {"bench.sqd", "bench.sqi", "bench.sql"},
                                  benchfix::kBenchMessages,
                                  {1000, 50000}});
}
