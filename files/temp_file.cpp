/*
 * Makes a randomly named file in a chosen directory, then either moves it to its final name or
 * removes it. path_ holds the name for as long as the object owns a file: a successful rename
 * clears it, so a later discard() leaves the finished file alone, while a failed rename keeps it
 * for cleanup. The functions at the end find files left behind, by the shape of their names and
 * their age, and can remove them.
 */
#include "files/temp_file.h"

#include <array>
#include <vector>

#include "files/shared_file.h"

namespace files {

namespace {

using platform::Env;
using platform::kStatusFileExists;
using platform::kStatusOk;

// Shared by the code that makes names and the code that recognizes them; after a change, leftovers
// with the old length are no longer found.
constexpr std::size_t kNameLetters = 8;

// Eight letters from the random source; its failure (no source at all) is
// the create's failure.
int16_t randomName(std::string* name) {
  std::array<uint8_t, kNameLetters> bytes{};
  int16_t status = Env::current()->randomBytes(bytes.data(), bytes.size());
  if (status != kStatusOk) return status;
  name->clear();
  // The remainder keeps each letter within 'a' to 'z', as isTempFileName expects: byte 27 gives
  // 'b', byte 255 gives 'v'.
  for (uint8_t b : bytes) name->push_back(static_cast<char>('a' + b % 26));
  return kStatusOk;
}

}  // namespace

int16_t TempFile::createBeside(std::string_view targetPath, std::string_view suffix) {
  std::string dir = directoryOf(targetPath);
  std::string native = resolvePath(dir.empty() ? std::string_view(".") : std::string_view(dir));
  if (native.empty() || native.back() != '/') native += '/';
  return createIn(native, suffix);
}

// REQUIRES: nativeDir ends with its separator, since the name is joined straight onto it. A file
// still owned from an earlier create is removed first.
int16_t TempFile::createIn(std::string_view nativeDir, std::string_view suffix) {
  discard();
  Env* env = Env::current();
  int16_t status = kStatusFileExists;
  std::string name;
  // Only a name already taken is worth another draw; any other status ends the loop, and so does
  // running out of attempts.
  for (int i = 0; i < kNameAttempts && status == kStatusFileExists; ++i) {
    status = randomName(&name);
    if (status != kStatusOk) return status;
    std::string path = std::string(nativeDir) + name + std::string(suffix);
    status = env->createExact(path, &file_);
    if (status == kStatusOk) path_ = std::move(path);
  }
  if (status != kStatusOk) file_.reset();
  return recordIoStatus(status, nativeDir);
}

// Closing keeps path_, so the file can still be renamed or discarded. Without an open file this
// answers kStatusOk, which lets the rename methods call it freely.
int16_t TempFile::close() {
  if (!file_) return kStatusOk;
  int16_t status = file_->close();
  file_.reset();
  return status;
}

// On failure path_ stays set, so the caller can try another target or let discard() remove the
// file.
int16_t TempFile::renameNoReplaceTo(std::string_view target) {
  int16_t status = close();
  if (status == kStatusOk) status = Env::current()->renameNoReplace(path_, target);
  if (status == kStatusOk) path_.clear();
  return status;
}

int16_t TempFile::renameExactNoReplaceTo(std::string_view native) {
  int16_t status = close();
  if (status == kStatusOk) status = Env::current()->renameExactNoReplace(path_, native);
  if (status == kStatusOk) path_.clear();
  return status;
}

int16_t TempFile::replace(std::string_view target) { return replace(target, target); }

int16_t TempFile::replace(std::string_view target, std::string_view accessOf) {
  return replaceWith(target, accessOf, true);
}

// Skips syncing both the file and its directory, for contents that may be lost if the system goes
// down.
int16_t TempFile::replaceUnsynced(std::string_view target) {
  return replaceWith(target, target, false);
}

int16_t TempFile::replaceWith(std::string_view target, std::string_view accessOf, bool durable) {
  Env* env = Env::current();
  // The data is synced before the rename, so that the target's name does not become durable ahead
  // of its contents. The file is closed even when the sync fails, and the sync's status is the one
  // reported.
  int16_t status = file_ && durable ? file_->sync() : kStatusOk;
  int16_t closed = close();
  if (status == kStatusOk) status = closed;
  if (status != kStatusOk) return status;
  // A file of the operator's (a list readable to one group only) keeps who
  // may read it. Where the bits cannot be set (a file system without them)
  // the new file keeps those it was made with: the replace still goes on.
  platform::FileAccess access;
  if (env->fileAccessExact(env->resolvePath(accessOf), &access) == kStatusOk) {
    env->setFileAccessExact(path_, access);
  }
  status = env->renameReplace(path_, target);
  if (status != kStatusOk) return status;
  // Taken before path_ is cleared, as the directory is worked out from it.
  std::string dir = directoryOf(path_);
  path_.clear();
  // The rename is only durable once the directory entry is.
  if (durable) env->syncDirectory(dir.empty() ? std::string_view(".") : std::string_view(dir));
  return kStatusOk;
}

// Does nothing when no file is owned, so it can be called repeatedly.
void TempFile::discard() {
  close();
  if (!path_.empty()) Env::current()->removeExact(path_);
  path_.clear();
}

namespace {

// Whether a name is one that TempFile makes with `suffix`.
bool isTempFileName(std::string_view name, std::string_view suffix) {
  // The length is compared first, which also keeps substr in range. With the suffix ".tmp",
  // "abcdefgh.tmp" passes, while "Abcdefgh.tmp" and "abc.tmp" do not.
  if (name.size() != kNameLetters + suffix.size() || name.substr(kNameLetters) != suffix) {
    return false;
  }
  for (std::size_t i = 0; i < kNameLetters; ++i) {
    if (name[i] < 'a' || name[i] > 'z') return false;
  }
  return true;
}

// The regular files of the DOS directory `dir`, and its native path; none
// where the platform cannot tell a file's age (nothing could count as old).
std::vector<std::string> regularFilesOf(std::string_view dir, std::string* native) {
  std::vector<std::string> names;
  *native = resolvePath(dir.empty() ? std::string_view(".") : dir);
  if (native->empty() || native->back() != '/') *native += '/';
  if (Env::current()->fileClockNow() < 0) return names;
  Env::current()->listRegularFiles(*native,
                                   [&names](std::string_view name) { names.emplace_back(name); });
  return names;
}

}  // namespace

std::vector<std::string> staleTempFiles(std::string_view dir, std::string_view suffix,
                                        int64_t maxAgeSeconds) {
  std::string native;
  const std::vector<std::string> names = regularFilesOf(dir, &native);
  return staleTempFilesAmong(native, names, suffix, maxAgeSeconds);
}

// Takes a listing made beforehand, so one directory scan can serve several suffixes. nativeDir
// must end with its separator; the results are full paths.
std::vector<std::string> staleTempFilesAmong(std::string_view nativeDir,
                                             const std::vector<std::string>& names,
                                             std::string_view suffix, int64_t maxAgeSeconds) {
  std::vector<std::string> stale;
  Env* env = Env::current();
  const int64_t now = env->fileClockNow();
  if (now < 0) return stale;
  for (const std::string& name : names) {
    if (!isTempFileName(name, suffix)) continue;
    const std::string path = std::string(nativeDir) + name;
    const int64_t changed = env->fileChangedExact(path);
    // Ages are in nanoseconds: a limit of 3600 seconds becomes 3600000000000, and a file exactly
    // that old is kept. So is one whose time is unknown or lies ahead of the clock.
    if (changed < 0 || now - changed <= maxAgeSeconds * 1000000000) continue;
    stale.push_back(path);
  }
  return stale;
}

int removeStaleTempFilesAmong(std::string_view nativeDir, const std::vector<std::string>& names,
                              std::string_view suffix, int64_t maxAgeSeconds) {
  int removed = 0;
  for (const std::string& path : staleTempFilesAmong(nativeDir, names, suffix, maxAgeSeconds)) {
    // A file that cannot be removed is left out of the count and does not stop the rest.
    if (Env::current()->removeExact(path) == kStatusOk) ++removed;
  }
  return removed;
}

int removeStaleTempFiles(std::string_view dir, std::string_view suffix, int64_t maxAgeSeconds) {
  std::string native;
  const std::vector<std::string> names = regularFilesOf(dir, &native);
  return removeStaleTempFilesAmong(native, names, suffix, maxAgeSeconds);
}

}  // namespace files
