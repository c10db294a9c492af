// The view of a *.MSG directory: one read of it, and the process's memory of
// the last one.
//
// A scan reads the directory once (its regular files, listed without a stat
// per entry) and keeps every one named as a message
// (MsgNumberSet::numberOfName). The robot's composer opens an area for every
// message it writes; reading a directory of thousands of messages from
// scratch each time would make every message cost more than the last. So
// the last scan stays in the process together with the directory's
// modification time, and an area opened on that directory while the time is
// unchanged takes the remembered set. Our own stores, deletes and temporary
// files update the memory (recordAdded, recordRemoved, recordOther), so they
// do not spoil it.
//
// The modification time ticks coarsely on some file systems: another
// program's change in the same tick as ours can go unnoticed until the
// directory changes again. The writer does not rely on the memory for
// safety: its link (or no-replace rename) refuses a number that was taken
// meanwhile.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/msg/msg_number_set.h"

namespace msgfmt {

// Reads the directory `nativeDir` (a native path, "" for the current one)
// into `set`: the regular files named as messages. Returns the listing's
// status (0 also for a directory without messages).
// Names that are no messages and end in `otherSuffix` (when not empty) go
// to *others: what a sweep of leftovers looks at, without a second read.
int16_t scanMsgDirectory(std::string_view nativeDir, MsgNumberSet* set,
                         std::string_view otherSuffix = {},
                         std::vector<std::string>* others = nullptr);

class DirScanMemory {
 public:
  // Fills `set` for the directory whose native path is `nativeDir`: from
  // the memory when it holds that directory at modification time `mtime`,
  // otherwise by a scan, which the memory then keeps. `mtime` must be taken
  // before the call, so that a change during the scan shows next time.
  // `dosDir` is the path the area was given, for `known`.
  // With `others`, the directory is read even when the memory holds it,
  // and the names of scanMsgDirectory's `others` are handed over too.
  static int16_t load(std::string_view dosDir, std::string_view nativeDir, int64_t mtime,
                      MsgNumberSet* set, std::string_view otherSuffix = {},
                      std::vector<std::string>* others = nullptr);
  // Whether the memory holds the directory given as `dosDir`, and then its
  // native path (the memory's view may be out of date; its path is not).
  static bool known(std::string_view dosDir, std::string* nativeDir);
  // Our own change of the directory, made between the times `before` and
  // `after`: applied to the memory when it was current at `before`.
  static void recordAdded(std::string_view nativeDir, int32_t n, std::string_view diskName,
                          int64_t before, int64_t after);
  static void recordRemoved(std::string_view nativeDir, int32_t n, int64_t before, int64_t after);
  // Our own change that adds or removes no message (a temporary file
  // created or removed): the memory stays, standing for the time `after`.
  static void recordOther(std::string_view nativeDir, int64_t before, int64_t after);
  // Forgets everything (tests, and benchmarks that measure a cold open).
  static void forget();
};

}  // namespace msgfmt
