// TempFile: a file of our own beside a target, for text written before it
// may be seen (a new message, a spilled text, a whole file replaced).
//
// The name is eight random lower-case letters (and a suffix the caller
// gives) in the target's directory; the create is exclusive, so the name is
// ours once it succeeds and no search of the directory is needed to find a
// free one. The letters come from the operating system's random source, not
// from the generator seeded with the time of day: two runs started in the
// same hundredth of a second would draw the same names from it.
//
// The object owns the file: the destructor closes and removes it unless it
// was kept or renamed into place, so a failed or abandoned write leaves
// nothing behind on any path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace files {

class TempFile {
 public:
  // Names drawn before a create gives up with 80: with random letters a
  // taken one is a rare accident, a directory where all are taken is not a
  // mail directory.
  static constexpr int kNameAttempts = 64;

  TempFile() = default;
  ~TempFile() { discard(); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates the file, empty and opened read+write (others may read and
  // write), in the directory of the DOS path `targetPath`. 0; 80 when every
  // name drawn was taken; otherwise the create's status (3: no directory).
  // A file the object still holds is discarded first.
  int16_t createBeside(std::string_view targetPath, std::string_view suffix = {});
  // The same in `nativeDir`, a resolved directory with its separator ("" is
  // the current one): no case lookup of the directory.
  int16_t createIn(std::string_view nativeDir, std::string_view suffix = {});

  // The open file; null when none is open (never created, released, closed).
  platform::File* file() { return file_.get(); }
  // Hands the open file to the caller (a buffered writer); the name stays
  // the object's, to rename or remove.
  std::unique_ptr<platform::File> releaseFile() { return std::move(file_); }
  // Closes the file (the name stays the object's); the status of the close.
  int16_t close();
  // Native path of the file; "" when the object holds none.
  const std::string& path() const { return path_; }
  bool active() const { return !path_.empty(); }

  // Closes the file and gives it the DOS path `target`, which must not
  // exist in any letter case (80 when it does). After success the object
  // holds nothing; after a failure it still owns (and will remove) the file.
  int16_t renameNoReplaceTo(std::string_view target);
  // The same for `native`, spelled exactly as on disk: only that spelling
  // counts as taken (the caller looks for other spellings itself).
  int16_t renameExactNoReplaceTo(std::string_view native);
  // Syncs and closes the file, gives it the permission bits, owner and group
  // of the file at the DOS path `target` (where there is one and the process
  // may), renames it over `target` atomically and syncs the directory.
  // A reader sees the old file or the new one whole, never a part.
  int16_t replace(std::string_view target);
  // The same, with the access of the file at the DOS path `accessOf` (a
  // copy that takes the place of another file keeps who may read it).
  int16_t replace(std::string_view target, std::string_view accessOf);
  // replace without either sync: a kill still shows the old file or the
  // new one whole, only a power cut may not. For a record that is itself
  // handed to the operating system unsynced line by line.
  int16_t replaceUnsynced(std::string_view target);
  // Leaves the file in place at destruction.
  void keep() { path_.clear(); }
  // Closes and removes the file now.
  void discard();

 private:
  int16_t replaceWith(std::string_view target, std::string_view accessOf, bool durable);

  std::unique_ptr<platform::File> file_;
  std::string path_;
};

// Removes the files in the directory `dir` (a DOS path) that are named as a
// TempFile with `suffix` names them (eight lower-case letters, then the
// suffix) and were last changed more than `maxAgeSeconds` ago: what a
// killed process left. A suffix of the caller's own keeps other programs'
// files out of it. Returns how many were removed; none where the platform
// cannot tell a file's age.
int removeStaleTempFiles(std::string_view dir, std::string_view suffix, int64_t maxAgeSeconds);
// The native paths of the files removeStaleTempFiles would remove.
std::vector<std::string> staleTempFiles(std::string_view dir, std::string_view suffix,
                                        int64_t maxAgeSeconds);
// The same two among `names`, the regular files a caller has just read from
// the directory `nativeDir` (a native path ending in "/"), so that the
// directory is not read a second time.
std::vector<std::string> staleTempFilesAmong(std::string_view nativeDir,
                                             const std::vector<std::string>& names,
                                             std::string_view suffix, int64_t maxAgeSeconds);
int removeStaleTempFilesAmong(std::string_view nativeDir, const std::vector<std::string>& names,
                              std::string_view suffix, int64_t maxAgeSeconds);

}  // namespace files
