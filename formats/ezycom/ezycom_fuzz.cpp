// libFuzzer target: the input is cut into the files of an Ezycom base (five
// 16-bit lengths first: the header file of board 5, its text file, the
// recipient index, the export flags and the counts; the rest is the
// combined last-read file), which is then opened and walked through
// EzycomArea, then checked as news-area check does.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "formats/ezycom/ezycom_area.h"
#include "msgarea/area_check.h"
#include "tests/testing/area_walk.h"

namespace {

std::string scratchBase() {
  static const std::string base = [] {
    auto dir = std::filesystem::temp_directory_path() / "ezycom-fuzz-scratch";
    std::filesystem::create_directories(dir / "AREA1");
    return dir.string();
  }();
  return base;
}

void put(const std::string& name, const uint8_t* data, std::size_t n) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  constexpr int kCut = 5;
  std::size_t lens[kCut] = {};
  std::size_t pos = 0;
  for (auto& len : lens) {
    if (pos + 2 > size) return 0;
    len = static_cast<std::size_t>(data[pos] | (data[pos + 1] << 8));
    pos += 2;
  }
  const std::string base = scratchBase();
  const char* names[kCut] = {"/AREA1/MSGH005.BBS", "/AREA1/MSGT005.BBS", "/MSGFAST.BBS",
                             "/MSGEXPRT.BBS", "/MSGCOUNT.BBS"};
  for (int i = 0; i < kCut; ++i) {
    std::size_t n = lens[i] < size - pos ? lens[i] : size - pos;
    put(base + names[i], data + pos, n);
    pos += n;
  }
  put(base + "/LASTCOMB.BBS", data + pos, size - pos);
  ezycom::EzycomArea area;
  area.setLocation("0005" + base);
  testutil::walkArea(area);
  // What news-area check reads, over the base as the walk left it.
  if (area.openBase() == 0) msgarea::checkArea(area);
  return 0;
}
