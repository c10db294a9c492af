// DOS directory search over readdir.
//
// A DOS search names the attributes it is willing to see; on this platform
// directories (with "." and "..") carry the directory bit, a name starting
// with "." is hidden, every other file is archive, and a file without the
// owner's write permission is read-only. The entry type comes from readdir,
// so a search of a large message directory costs no stat per entry; a stat
// is made only for an entry that passed the name and type filters and whose
// size or read-only bit the caller asked for (wantSize, or kAttrReadOnly in
// the mask), and for entries whose type readdir does not know.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix_internal.h"

namespace platform::posix {

namespace {

constexpr uint8_t kFilteredBits = kAttrHidden | kAttrSystem | kAttrDirectory | kAttrVolume;

bool hasWildcard(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

// Attributes of a stat result; `name` decides the hidden bit.
uint8_t attributesOf(std::string_view name, const struct stat& st) {
  uint8_t attr = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if ((st.st_mode & S_IWUSR) == 0) attr |= kAttrReadOnly;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attr |= kAttrHidden;
  return attr;
}

int16_t missingDirStatus(int err) {
  return err == ENOENT ? kStatusPathNotFound : statusFromErrno(err);
}

}  // namespace

int16_t findNative(std::string_view dosPattern, uint8_t attrMask, bool wantSize,
                   std::vector<DirEntry>* out) {
  out->clear();
  std::string_view dirPart, namePart;
  layer::splitPattern(dosPattern, &dirPart, &namePart);
  bool wantDetails = wantSize || (attrMask & kAttrReadOnly) != 0;

  if (!hasWildcard(namePart)) {
    // A plain name is one lookup, however large the directory is.
    std::string native = resolve(dosPattern);
    struct stat st;
    if (namePart.empty() || stat(native.c_str(), &st) != 0) {
      int err = namePart.empty() ? ENOENT : errno;
      std::string dir = resolve(dirPart);
      struct stat dst;
      if (stat(dir.empty() ? "." : dir.c_str(), &dst) != 0) return missingDirStatus(errno);
      return err == ENOENT || err == ENOTDIR ? kStatusOk : statusFromErrno(err);
    }
    std::string::size_type slash = native.find_last_of('/');
    DirEntry e;
    e.name = slash == std::string::npos ? native : native.substr(slash + 1);
    e.attr = attributesOf(e.name, st);
    if ((e.attr & kFilteredBits & ~attrMask) != 0) return kStatusOk;
    if (wantSize) e.size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    out->push_back(std::move(e));
    return kStatusOk;
  }

  std::string dir = resolve(dirPart);
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return missingDirStatus(errno);
  int dfd = dirfd(d);
  while (struct dirent* de = readdir(d)) {
    std::string_view name(de->d_name);
    if (!wildcardMatch(namePart, name)) continue;
    bool isDir = de->d_type == DT_DIR;
    bool known = de->d_type == DT_DIR || de->d_type == DT_REG;
    struct stat st;
    bool statted = false;
    if (!known) {
      // A link or a file system that does not tell: follow and look.
      if (fstatat(dfd, de->d_name, &st, 0) != 0) continue;  // dangling link
      statted = true;
      isDir = S_ISDIR(st.st_mode);
    }
    uint8_t attr = isDir ? kAttrDirectory : kAttrArchive;
    if (name[0] == '.' && name != "." && name != "..") attr |= kAttrHidden;
    if ((attr & kFilteredBits & ~attrMask) != 0) continue;
    DirEntry e;
    e.name = std::string(name);
    if (wantDetails) {
      if (!statted && fstatat(dfd, de->d_name, &st, 0) != 0) continue;  // gone meanwhile
      if ((st.st_mode & S_IWUSR) == 0) attr |= kAttrReadOnly;
      if (wantSize) e.size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    }
    e.attr = attr;
    out->push_back(std::move(e));
  }
  closedir(d);
  // Directory order differs between file systems; callers see names sorted.
  std::sort(out->begin(), out->end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return kStatusOk;
}

// A FIFO or a device named like a file must never be opened as one (a
// blocking open of a FIFO waits for a writer forever), and a symbolic link
// may lead out of the directory: only regular files come.
int16_t listRegularNative(std::string_view native,
                          const std::function<void(std::string_view)>& each) {
  std::string dir(native);
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return missingDirStatus(errno);
  int dfd = dirfd(d);
  while (struct dirent* de = readdir(d)) {
    if (de->d_name[0] == '.') continue;
    if (de->d_type != DT_REG) {
      struct stat st;
      if (de->d_type != DT_UNKNOWN) continue;
      if (fstatat(dfd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    }
    each(std::string_view(de->d_name));
  }
  closedir(d);
  return kStatusOk;
}

}  // namespace platform::posix
