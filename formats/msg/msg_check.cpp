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
  scanDirectory(/*fresh=*/true);  // the walk before took the short files out of the view
  for (int32_t n = numbers_.next(0); n != 0; n = numbers_.next(n)) {
    const std::string name = numbers_.diskName(n);
    const int64_t size = files::fileSizeByName(nativeName(name));
    if (size >= 0 && size < kHeaderSize) {
      problems->push_back("*.MSG: " + name + " is shorter than a message header (" +
                          std::to_string(size) + " bytes)");
    }
  }
  for (const std::string& path :
       files::staleTempFiles(dirPath_, kTempSuffix, kAbandonedTempSeconds)) {
    problems->push_back("*.MSG: " + path.substr(path.find_last_of('/') + 1) +
                        " is a temporary file a killed writer left");
  }
  if (planLeft()) {
    problems->push_back(
        "*.MSG: a renumber was stopped before its end (news-area renumber finishes it)");
  }
}

void MsgFileArea::diagnoseFiles(std::vector<std::string>* problems) {
  if (!locationFits_) {
    problems->push_back("*.MSG: the directory name is too long");
  } else if (!files::dirExists(dirPath_)) {
    problems->push_back("*.MSG: " + dirPath_ + " is not a directory that can be read");
  }
}

int16_t MsgFileArea::repairFiles(bool dryRun, std::vector<std::string>* mends) {
  for (const std::string& path :
       files::staleTempFiles(dirPath_, kTempSuffix, kAbandonedTempSeconds)) {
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
