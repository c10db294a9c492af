// EzycomBase: where a board lives and its files: the location, the board's
// header and text files with the header window, the files every board
// shares (count and export tables, recipient index, last-read file), the
// board's lock with its count, and the mending of what a killed writer or
// pack left. It is the part that knows the order of file steps a store and
// a pack depend on to stay safe against a kill, so those steps sit here,
// beside the lock; what a message holds is the front's (EzycomArea) and the
// new message's (EzycomNewMessage).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/base_lock.h"
#include "files/read_window.h"
#include "files/shared_file.h"
#include "formats/ezycom/ezycom_files.h"
#include "formats/ezycom/ezycom_settings.h"
#include "msgarea/area_maintain.h"
#include "platform/env.h"

namespace ezycom {

class EzycomNewMessage;

// Status of an operation on a board whose directory cannot be made.
inline constexpr int16_t kStatusBadLocation = platform::kStatusPathNotFound;
// Status of an operation on an area whose board number is outside 1..999 or
// whose location does not start with four digits.
inline constexpr int16_t kStatusNoSuchBoard = 401;
// rewindText: the header's text start lies outside the text file.
inline constexpr int16_t kStatusTextOutside = 400;
// A reader met a pack stopped after its decision: the next open for
// writing finishes it (ezycom_pack.cpp).
inline constexpr int16_t kStatusPackLeft = 402;

// The status the files layer left, never 0 after a failed step.
inline int16_t failedStatus() { return files::lastIoErrorOr(platform::kStatusDiskError); }

class EzycomBase final : private files::BaseLock::Owner {
 public:
  // A read window over the header file.
  static constexpr std::size_t kHeaderWindowRecords = 128;

  explicit EzycomBase(EzycomSettings settings);
  ~EzycomBase() override;

  // The location: the board number in four digits, then the base directory.
  void setLocation(std::string_view location);
  bool locationValid() const { return board_ != 0; }  // a board 1..999 is named
  int board() const { return board_; }
  int askedBoard() const { return asked_; }  // the four digits; -1: none
  const std::string& baseDirectory() const { return baseDir_; }
  const std::string& boardDirectory() const { return boardDir_; }
  std::string boardPath(std::string_view name) const { return boardDir_ + std::string(name); }
  std::string basePath(std::string_view name) const { return baseDir_ + std::string(name); }
  std::string lastReadPath() const;
  const EzycomSettings& settings() const { return settings_; }

  // The board's header file, or for an unusable number the base directory.
  bool exists();
  // Makes what is missing and never empties what is there.
  int16_t create();
  // How the next openFiles opens the header file: for reading only, or
  // for update. Set before the open, it also tells diagnosis what a failed
  // open may make.
  void setReadOnly(bool on) { readOnly_ = on; }
  // Both board files; on a failure both are closed and its status answered.
  int16_t openFiles();
  // A lock still held is given back first, as its last release would.
  void close();
  bool isOpen() const { return open_; }
  bool readOnly() const { return readOnly_; }
  files::SharedFile& headerFile() { return hdrFile_; }
  files::SharedFile& textFile() { return txtFile_; }

  // Whole records in the open header file (a torn last one does not count).
  int32_t records();
  // The count the last look at the header file found.
  int32_t knownRecords() const { return knownRecords_; }
  // The bytes of record `number` from the header window (the walk's every
  // step: a record the window holds is answered here).
  int16_t headerRecord(int32_t number, const uint8_t** rec) {
    const int64_t at = static_cast<int64_t>(number - 1) * static_cast<int64_t>(kHeaderSize);
    if (!hdrWin_.covers(at, kHeaderSize)) return loadHeaderRecord(at, rec);
    *rec = hdrWin_.at(at);
    return platform::kStatusOk;
  }
  // Record `number` read from the file itself.
  int16_t readRecord(int32_t number, MsgHeader* out);
  int16_t writeRecord(int32_t number, const uint8_t* rec);

  // The board's lock: the deny-write text file and the count table are
  // opened for the first take and closed after the last release.
  int16_t lock();
  int16_t unlock();
  // True once after the board's files were rewritten under us (a take or
  // a pack that finished a pack): every message may have moved, so nothing
  // read from the board before holds.
  bool filesRewritten() {
    const bool was = rewrote_;
    rewrote_ = false;
    return was;
  }

  // The store of a finished new message under the lock: its text, its
  // header (`hdr`, which gets the text's place), its recipient-index
  // record, and the count and export flag the lock's release writes.
  int16_t storeMessage(const EzycomNewMessage& message, MsgHeader* hdr, bool exportPending,
                       int32_t* number);
  // Raises the board's byte of the export table.
  void raiseExportFlag();

  // Repair: what the lock's take would mend is left to repair, which
  // reports it; the count it sets is written back at the release.
  void setRepairing(bool on) { repairing_ = on; }
  uint16_t lockedCount() const { return lockCount_; }
  void setLockedCount(uint16_t count);
  files::SharedFile& textOut() { return textOut_; }

  // Pack (ezycom_pack.cpp): whether a killed pack left its mark, and the
  // decision under the lock.
  bool packLeft() const;
  int16_t packLocked(bool dryRun, msgarea::MaintenanceReport* report);

 private:
  void opened();
  // headerRecord for a record outside the window: the window moves to it.
  int16_t loadHeaderRecord(int64_t at, const uint8_t** rec);
  void endLock();
  int16_t lockTaken() override;
  int16_t lockReleasing() override;
  // Messages first..last, stored without their count: the export flag and
  // the recipient-index records they may lack.
  int16_t mendUncounted(int32_t first, int32_t last);
  // Cuts text bytes past every text the first `records` headers name.
  int16_t cutUnnamedText(int32_t records);
  int16_t appendMessage(const EzycomNewMessage& message, MsgHeader* hdr, int32_t* number);
  void appendFastRecord(const FastRecord& r);
  // Opens a shared table for update, making a missing one as long as the
  // table is (zeros).
  static bool openTable(files::SharedFile& file, const std::string& path, std::size_t size);
  std::string packMarkPath() const;
  std::array<std::string, 3> packSidePaths() const;
  // The copy of the decided files that the next take of the lock does
  // again after a kill.
  int16_t finishPack();

  const EzycomSettings settings_;
  std::string baseDir_;   // with its separator, "" for the current directory
  std::string boardDir_;  // baseDir_ + "AREAk/"
  int board_ = 0;         // 0: the location names no usable board
  int asked_ = -1;        // the four digits of the location; -1: none
  bool open_ = false;
  bool readOnly_ = false;  // opened for reading only
  files::SharedFile hdrFile_, txtFile_;
  files::ReadWindow hdrWin_;
  int32_t knownRecords_ = 0;

  files::BaseLock lock_;
  files::SharedFile textOut_;    // deny-write while the lock is held
  files::SharedFile countFile_;  // the locked range is the board's word
  uint16_t lockCount_ = 0;       // the board's count, as verified under the lock
  bool countDirty_ = false;
  bool exportDue_ = false;  // a message stored under the lock waits for export
  bool repairing_ = false;  // repair mends (and reports) what a take would
  bool rewrote_ = false;    // a pack was finished since the last look
};

}  // namespace ezycom
