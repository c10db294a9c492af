// The Ezycom area under load (bench/area_bench.h makes the benchmarks):
// BM_EzycomWrite/0 and /1, 1,000 more messages into boards of 1,000 and
// 30,000 (BM_EzycomWriteInto: the cost per message must not grow with the
// board), BM_EzycomWalk, BM_EzycomFindTo and BM_EzycomFloor (the board's two
// files read whole) on board 1 of 10,000 messages, every one of them marked
// for export as a tosser marks what it is to send on.
// Without benchmark flags: the plain commands of area_bench.h on board 1 of DIR.
#include <string>

#include "bench/area_bench.h"

namespace {

namespace fs = std::filesystem;

std::string areaId(const fs::path& dir) { return "E0001" + dir.string(); }

bool write(const fs::path& dir, int from, int n, bool locked) {
  return benchfix::writeThroughOneArea(areaId(dir), from, n, locked, /*exportPending=*/true);
}

}  // namespace

int main(int argc, char** argv) {
  return benchfix::areaBenchMain(argc, argv,
                                 {"Ezycom",
                                  "ezycom_bench",
                                  write,
                                  areaId,
                                  {"AREA1/MSGH001.BBS", "AREA1/MSGT001.BBS"},
                                  benchfix::kBenchMessages,
                                  {1000, 30000}});
}
