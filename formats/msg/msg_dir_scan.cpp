#include "formats/msg/msg_dir_scan.h"

#include <string>

#include "files/shared_file.h"
#include "platform/env.h"

namespace msgfmt {

namespace {

struct Remembered {
  std::string dosDir;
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

// Only regular files are messages: a FIFO named 3.msg would hang the open,
// a link could lead out of the directory. The names come in the
// directory's own order, unsorted (sorting thousands of names cost as much
// as the rest of the scan); of two spellings of one number the byte-wise
// smaller wins, as the case-free path lookup would choose.
int16_t scanMsgDirectory(std::string_view nativeDir, MsgNumberSet* set,
                         std::string_view otherSuffix, std::vector<std::string>* others) {
  set->clear();
  return files::listRegularFiles(nativeDir, [&](std::string_view name) {
    const int32_t n = MsgNumberSet::numberOfName(name);
    if (n == 0) {
      if (others != nullptr && !otherSuffix.empty() && name.size() >= otherSuffix.size() &&
          name.substr(name.size() - otherSuffix.size()) == otherSuffix) {
        others->emplace_back(name);
      }
      return;
    }
    if (set->contains(n)) {
      if (name >= set->diskName(n)) return;
      set->remove(n);
    }
    set->add(n, name);
  });
}

int16_t DirScanMemory::load(std::string_view dosDir, std::string_view nativeDir, int64_t mtime,
                            MsgNumberSet* set, std::string_view otherSuffix,
                            std::vector<std::string>* others) {
  Remembered& m = memory();
  if (others == nullptr && m.valid && mtime >= 0 && m.mtime == mtime && m.nativeDir == nativeDir) {
    *set = m.set;
    m.dosDir = std::string(dosDir);
    return 0;
  }
  int16_t status = scanMsgDirectory(nativeDir, set, otherSuffix, others);
  m.valid = status == 0 && mtime >= 0;
  m.dosDir = std::string(dosDir);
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

bool DirScanMemory::known(std::string_view dosDir, std::string* nativeDir) {
  const Remembered& m = memory();
  if (!m.valid || m.dosDir != dosDir) return false;
  *nativeDir = m.nativeDir;
  return true;
}

void DirScanMemory::forget() { memory().valid = false; }

}  // namespace msgfmt
