// MsgFileArea::checkFiles: what a walk does not show of a *.MSG directory.
// The walk leaves out a file too short to be a message; check names it.
#include <string>
#include <vector>

#include "files/shared_file.h"
#include "formats/msg/msg_file_area.h"

namespace msgfmt {

void MsgFileArea::checkFiles(std::vector<std::string>* problems) {
  scanDirectory(/*fresh=*/true);  // the walk before took the short files out of the view
  for (int32_t n = numbers_.next(0); n != 0; n = numbers_.next(n)) {
    const std::string name = numbers_.diskName(n);
    const int64_t size = files::fileSizeByName(nativeName(name));
    if (size >= 0 && size < kHeaderSize) {
      problems->push_back("*.MSG: " + name + " is shorter than a message header (" + std::to_string(size) +
                          " bytes)");
    }
  }
}

}  // namespace msgfmt
