// MsgFileArea's check and repair: what a walk does not show of a *.MSG
// directory. The walk leaves out a file too short to be a message; check
// names it. A killed writer's temporary file is named, and repair removes
// it.
#include <string>
#include <vector>

#include "files/shared_file.h"
#include "files/temp_file.h"
#include "formats/msg/msg_file_area.h"

namespace msgfmt {

void MsgFileArea::checkFiles(std::vector<std::string>* problems) {
  base_.scan(/*fresh=*/true);  // the walk before took the short files out of the view
  for (int32_t n = base_.numbers().next(0); n != 0; n = base_.numbers().next(n)) {
    const std::string name = base_.numbers().diskName(n);
    const int64_t size = files::fileSizeByName(base_.nativeName(name));
    if (size >= 0 && size < kHeaderSize) {
      problems->push_back("*.MSG: " + name + " is shorter than a message header (" +
                          std::to_string(size) + " bytes)");
    }
  }
  for (const std::string& path :
       files::staleTempFiles(base_.dirPath(), kTempSuffix, kAbandonedTempSeconds)) {
    problems->push_back("*.MSG: " + path.substr(path.find_last_of('/') + 1) +
                        " is a temporary file a killed writer left");
  }
  if (base_.planLeft()) {
    problems->push_back(
        "*.MSG: a renumber was stopped before its end (news-area renumber finishes it)");
  }
}

void MsgFileArea::diagnoseFiles(std::vector<std::string>* problems) {
  if (!base_.locationFits()) {
    problems->push_back("*.MSG: the directory name is too long");
  } else if (!files::dirExists(base_.dirPath())) {
    problems->push_back("*.MSG: " + base_.dirPath() + " is not a directory that can be read");
  }
}

int16_t MsgFileArea::repairFiles(bool dryRun, std::vector<std::string>* mends) {
  for (const std::string& path :
       files::staleTempFiles(base_.dirPath(), kTempSuffix, kAbandonedTempSeconds)) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    if (dryRun) {
      mends->push_back("would remove " + name + ", a temporary file a killed writer left");
      continue;
    }
    if (int16_t status = files::removeFile(path); status != platform::kStatusOk) return status;
    mends->push_back("removed " + name + ", a temporary file a killed writer left");
  }
  return platform::kStatusOk;
}

}  // namespace msgfmt
