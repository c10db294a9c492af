// libFuzzer target: the input is cut into the four files of a JAM base
// (three 16-bit lengths first, the rest is the last-read file), which is
// then looked over as news-area check does and walked through JamArea.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/jam/jam_area.h"
#include "msgarea/area_check.h"
#include "tests/testing/area_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string base = testutil::fuzzScratchBase("jam-fuzz-scratch");
  if (!testutil::writeFuzzBase(data, size, base, {".jhr", ".jdt", ".jdx", ".jlr"}, 2)) return 0;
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
