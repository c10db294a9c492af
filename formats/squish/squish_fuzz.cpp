// libFuzzer target: the input is cut into the three files of a Squish base
// (two 32-bit lengths first, the rest is the last-read file), which is then
// looked over as news-area check does, walked, searched, written to and
// deleted from through SquishArea, and walked once more: what the first
// walk wrote must read back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/squish/squish_area.h"
#include "msgarea/area_check.h"
#include "tests/testing/area_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string base = testutil::fuzzScratchBase("squish-fuzz-scratch");
  if (!testutil::writeFuzzBase(data, size, base, {".sqd", ".sqi", ".sql"}, 4)) return 0;
  {
    squish::SquishArea checked;  // what news-area check does, on the base as it came
    checked.setLocation(base);
    if (checked.openBase() == 0) msgarea::checkArea(checked);
  }
  for (int pass = 0; pass < 2; ++pass) {
    squish::SquishArea area;
    area.setLocation(base);
    testutil::walkArea(area);
  }
  return 0;
}
