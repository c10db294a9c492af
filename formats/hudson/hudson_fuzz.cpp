// libFuzzer target: the input becomes a Hudson base whose files agree in
// size, so that the fuzzer explores what the records say rather than the
// base check. Layout: a 16-bit record count R and a board byte, then
// msginfo.bbs (406 bytes), R headers, R number records, R name records,
// each zero-padded where the input runs out; the rest is msgtxt.bbs. The
// base is looked over as news-area check does, then the board is walked,
// searched and written to through HudsonArea.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "formats/hudson/hudson_area.h"
#include "msgarea/area_check.h"
#include "tests/testing/area_walk.h"

namespace {

const std::filesystem::path& scratch() {
  static const std::filesystem::path dir = [] {
    // One directory per process: parallel fuzzing jobs must not share it.
    auto d = std::filesystem::temp_directory_path() /
             ("hudson-fuzz-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// The next n bytes of the input, zero-padded past its end.
std::string take(const uint8_t* data, std::size_t size, std::size_t* pos, std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n && *pos < size; ++i) out[i] = static_cast<char>(data[(*pos)++]);
  return out;
}

void put(const char* name, const std::string& bytes) {
  std::ofstream out(scratch() / name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t records = static_cast<std::size_t>(data[0] | (data[1] << 8)) % 64;
  const int board = 1 + data[2] % hudson::kBoardCount;
  std::size_t pos = 3;
  put("msginfo.bbs", take(data, size, &pos, hudson::kInfoSize));
  put("msghdr.bbs", take(data, size, &pos, records * hudson::kHeaderSize));
  put("msgidx.bbs", take(data, size, &pos, records * hudson::kIdxSize));
  put("msgtoidx.bbs", take(data, size, &pos, records * hudson::kToIdxSize));
  put("msgtxt.bbs", take(data, size, &pos, size - pos));
  std::filesystem::remove(scratch() / "echomail.bbs");
  std::filesystem::remove(scratch() / "netmail.bbs");
  char location[4];
  std::snprintf(location, sizeof location, "%03d", board);
  const std::string id = location + scratch().string();
  {
    hudson::HudsonArea checked;  // what news-area check does, on the base as it came
    checked.setLocation(id);
    if (checked.openBase() == 0) msgarea::checkArea(checked);
  }
  hudson::HudsonArea area;
  area.setLocation(id);
  area.setAreaKind(static_cast<uint8_t>(data[2] % 3));
  testutil::walkArea(area);
  return 0;
}
