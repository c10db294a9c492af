#include "formats/msg/msg_dir_scan.h"

#include <string>

#include "files/shared_file.h"
#include "platform/env.h"

namespace msgfmt {

namespace {

struct Remembered {
  std::string nativeDir;
  int64_t mtime = -1;
  MsgNumberSet set;
  bool valid = false;
};

Remembered& memory() {
  static Remembered* m = new Remembered;  // never destroyed: areas may close at exit
  return *m;
}

}  // namespace

int16_t scanMsgDirectory(std::string_view dosDir, MsgNumberSet* set) {
  set->clear();
  std::vector<platform::DirEntry> entries;
  // Plain files only; asking for the read-only bit would cost a stat per
  // entry, and read-only files come anyway (they are plain files).
  int16_t status =
      files::findFiles(std::string(dosDir) + "*.MSG", platform::kAttrArchive, false, &entries);
  for (const platform::DirEntry& e : entries) {
    int32_t n = MsgNumberSet::numberOfName(e.name);
    if (n != 0) set->add(n, e.name);
  }
  return status;
}

int16_t DirScanMemory::load(std::string_view dosDir, std::string_view nativeDir, int64_t mtime,
                            MsgNumberSet* set) {
  Remembered& m = memory();
  if (m.valid && mtime >= 0 && m.mtime == mtime && m.nativeDir == nativeDir) {
    *set = m.set;
    return 0;
  }
  int16_t status = scanMsgDirectory(dosDir, set);
  m.valid = status == 0 && mtime >= 0;
  m.nativeDir = std::string(nativeDir);
  m.mtime = mtime;
  if (m.valid) m.set = *set;
  return status;
}

void DirScanMemory::recordAdded(std::string_view nativeDir, int32_t n, std::string_view diskName,
                                int64_t before, int64_t after) {
  Remembered& m = memory();
  if (!m.valid || m.nativeDir != nativeDir) return;
  if (m.mtime != before || after < 0) {
    m.valid = false;  // changed by someone else too: the next open reads it
    return;
  }
  m.set.add(n, diskName);
  m.mtime = after;
}

void DirScanMemory::recordRemoved(std::string_view nativeDir, int32_t n, int64_t before,
                                  int64_t after) {
  Remembered& m = memory();
  if (!m.valid || m.nativeDir != nativeDir) return;
  if (m.mtime != before || after < 0) {
    m.valid = false;
    return;
  }
  m.set.remove(n);
  m.mtime = after;
}

void DirScanMemory::recordOther(std::string_view nativeDir, int64_t before, int64_t after) {
  Remembered& m = memory();
  if (!m.valid || m.nativeDir != nativeDir) return;
  if (m.mtime != before || after < 0) {
    m.valid = false;
    return;
  }
  m.mtime = after;
}

void DirScanMemory::forget() { memory().valid = false; }

}  // namespace msgfmt
