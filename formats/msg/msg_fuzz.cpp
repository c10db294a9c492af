// libFuzzer target: the input is cut into the files of a *.MSG directory
// (three message files, 16-bit lengths first, and the last-read file with
// the rest), which is then looked over as news-area check does and walked
// through MsgFileArea. The directory is made anew for every input: the walk
// stores and deletes messages.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "formats/msg/msg_dir_scan.h"
#include "formats/msg/msg_file_area.h"
#include "msgarea/area_check.h"
#include "tests/testing/area_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string dir = testutil::fuzzScratchBase("msg-fuzz-scratch");
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  std::filesystem::create_directories(dir, ignored);
  // The process remembers a directory by its modification time, which two
  // inputs in one clock tick may share.
  msgfmt::DirScanMemory::forget();
  if (!testutil::writeFuzzBase(data, size, dir + "/", {"2.msg", "3.MSG", "0007.Msg", "LastRead"},
                               2)) {
    return 0;
  }
  {
    msgfmt::MsgFileArea checked;  // what news-area check does, on the files as they came
    checked.setLocation(dir);
    if (checked.openBase() == 0) msgarea::checkArea(checked);
  }
  msgfmt::MsgFileArea area;
  area.setLocation(dir);
  area.setAreaKind(msgarea::kAreaNetmail);  // the control lines of zones and points
  testutil::walkArea(area);
  return 0;
}
