// libFuzzer target: the input is cut into the four files of a JAM base
// (three 16-bit lengths first, the rest is the last-read file), which is
// then opened and walked through JamArea.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "formats/jam/jam_area.h"
#include "msgarea/area_check.h"
#include "tests/testing/area_walk.h"

namespace {

std::string scratchBase() {
  static const std::string base = [] {
    auto dir = std::filesystem::temp_directory_path() / "jam-fuzz-scratch";
    std::filesystem::create_directories(dir);
    return (dir / "base").string();
  }();
  return base;
}

void put(const std::string& name, const uint8_t* data, std::size_t n) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::size_t lens[3] = {0, 0, 0};
  std::size_t pos = 0;
  for (auto& len : lens) {
    if (pos + 2 > size) return 0;
    len = static_cast<std::size_t>(data[pos] | (data[pos + 1] << 8));
    pos += 2;
  }
  const std::string base = scratchBase();
  const char* exts[3] = {".jhr", ".jdt", ".jdx"};
  for (int i = 0; i < 3; ++i) {
    std::size_t n = lens[i] < size - pos ? lens[i] : size - pos;
    put(base + exts[i], data + pos, n);
    pos += n;
  }
  put(base + ".jlr", data + pos, size - pos);
  {
    jam::JamArea checked;  // what news-area check does, on the base as it came
    checked.setLocation(base);
    if (checked.openBase() == 0) msgarea::checkArea(checked);
  }
  jam::JamArea area;
  area.setLocation(base);
  testutil::walkArea(area);
  return 0;
}
