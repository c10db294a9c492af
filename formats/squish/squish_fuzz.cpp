// libFuzzer target: the input is cut into the three files of a Squish base
// (two 32-bit lengths first, the rest is the last-read file), which is then
// opened, walked, searched, written to and deleted from through SquishArea.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "formats/squish/squish_area.h"
#include "tests/testing/area_walk.h"

namespace {

std::string scratchBase() {
  static const std::string base = [] {
    auto dir = std::filesystem::temp_directory_path() / "squish-fuzz-scratch";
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
  std::size_t lens[2] = {0, 0};
  std::size_t pos = 0;
  for (auto& len : lens) {
    if (pos + 4 > size) return 0;
    len = static_cast<std::size_t>(data[pos]) | static_cast<std::size_t>(data[pos + 1]) << 8 |
          static_cast<std::size_t>(data[pos + 2]) << 16 |
          static_cast<std::size_t>(data[pos + 3]) << 24;
    pos += 4;
  }
  const std::string base = scratchBase();
  const char* exts[2] = {".sqd", ".sqi"};
  for (int i = 0; i < 2; ++i) {
    std::size_t n = lens[i] < size - pos ? lens[i] : size - pos;
    put(base + exts[i], data + pos, n);
    pos += n;
  }
  put(base + ".sql", data + pos, size - pos);
  {
    squish::SquishArea area;
    area.setLocation(base);
    testutil::walkArea(area);
  }
  // A second look after the walk's writes: what we wrote must read back.
  squish::SquishArea again;
  again.setLocation(base);
  testutil::walkArea(again);
  return 0;
}
