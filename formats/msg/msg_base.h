// MsgBase: the directory of a *.MSG area, which is all the base it has.
//
// It holds where the directory is (the path as given and its native
// spelling), the view of it (the numbers in use and their names on disk,
// with the modification time they stand for), the names a store gives, and
// the road a new message takes into the directory: a file without a name
// linked in at the store, or a temporary name renamed. The store's file
// steps sit here in their order, beside the directory they change; a kill
// between any two of them leaves the directory as a reader may find it. A
// *.MSG directory has no lock and no counters: other programs may write it
// at any time, and every step allows for that.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/msg/msg_number_set.h"

namespace msgfmt {

class MsgNewMessage;

class MsgBase {
 public:
  void setLocation(std::string_view location);
  // Whether the location fits a path of this system (the factory refuses
  // one that does not).
  bool locationFits() const { return locationFits_; }
  // As given, with a trailing backslash unless empty.
  const std::string& dirPath() const { return dirPath_; }
  // "" or ending in "/"; found by resolveDirectory.
  const std::string& nativeDir() const { return nativeDir_; }
  std::string nativeName(std::string_view diskName) const {
    return nativeDir_ + std::string(diskName);
  }
  // The native path of message n of the view, under its name on disk.
  std::string knownPath(int32_t n) const { return nativeName(numbers_.diskName(n)); }
  std::string dosName(int32_t n, std::string_view ext) const;
  std::string lastReadPath() const { return dirPath_ + "LastRead"; }
  // Where a stopped renumber left its plan.
  std::string planPath() const;
  bool planLeft() const;

  bool exists();
  int16_t create();
  // 0, or kStatusNoDirectory. The first open of a directory in a process
  // that may write sweeps the stale temporary files of killed writers.
  int16_t open();
  // An open that never writes: no sweep, no new message, no write-back.
  int16_t openForReading();
  bool readOnly() const { return readOnly_; }

  // Finds the directory's native path once (the names below it are then
  // used as spelled on disk).
  void resolveDirectory();
  // The directory's view: from the process memory or a scan; records the
  // modification time the view stands for.
  // `fresh` reads the directory even when the memory has it.
  // `stamp`, when not -1, is the modification time just taken.
  // `temporary`, when given, gets the names of temporary files the read
  // saw (the directory is then read even when the memory has it).
  void scan(bool fresh = false, int64_t stamp = -1, std::vector<std::string>* temporary = nullptr);
  MsgNumberSet& numbers() { return numbers_; }
  const MsgNumberSet& numbers() const { return numbers_; }

  // The native path of message n's file (n >= 1), "" when there is none:
  // a number of the view under its own name, another one looked up without
  // regard to case.
  const std::string& pathOf(int32_t n);
  // Whether message n has no file (any more).
  bool isGone(int32_t n) const;
  // Removes message n's file and its number; the status of the removal.
  int16_t remove(int32_t n);

  // Gives `message` its file: one without a name, or a temporary one where
  // the file system makes none. 0, kStatusNoTempName or
  // kStatusTempOpenFailed.
  int16_t startNew(MsgNewMessage& message);
  // Stores the finished `message` under the next free number, *stored.
  // 0, kStatusNoNumberLeft, or the platform's status of the write-out, the
  // close, the link or the rename; nothing is stored then.
  int16_t store(MsgNewMessage& message, int32_t* stored);

 private:
  int16_t createTemporary(MsgNewMessage& message);
  int16_t storeUnderNextNumber(MsgNewMessage& message, int32_t* stored);
  int16_t linkUnnamed(MsgNewMessage& message, const std::string& native);

  std::string dirPath_;
  bool locationFits_ = true;
  std::string nativeDir_;  // valid when nativeResolved_
  bool nativeResolved_ = false;
  bool readOnly_ = false;      // opened by openForReading
  int64_t scanMtime_ = -1;     // the directory's modification time of numbers_
  int64_t checkedStamp_ = -1;  // the time exists saw, for the open after it
  MsgNumberSet numbers_;
  std::string openedPath_;  // pathOf's answer, its room kept from message to message
};

}  // namespace msgfmt
