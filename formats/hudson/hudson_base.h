// HudsonBase: the five shared files of a Hudson base and everything that
// belongs to them rather than to one message: where the base lives (the
// board and the directory), its check, creation, opens and close, the base
// lock with its verify (the counters re-read, a killed writer's remains
// mended, a killed pack finished) and its write back, the counters, the
// records of the files read in chunks and windows, and the ordered file
// steps of every change (a store, a rewrite, a delete, a pack).
//
// It is apart from HudsonArea so that the order of the file steps, on which
// a kill at any step depends, sits beside the lock that guards it, and the
// front keeps only the message being read or written.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files/base_lock.h"
#include "files/read_window.h"
#include "files/shared_file.h"
#include "formats/hudson/hudson_files.h"
#include "msgarea/area_maintain.h"
#include "msgarea/message_area.h"

namespace hudson {

inline constexpr int16_t kStatusNoDirectory = 1;  // createBase: no directory
inline constexpr int16_t kStatusNoCounters = 1;   // openBase: msginfo.bbs unreadable
inline constexpr int16_t kStatusLockFailed = 5;
inline constexpr int16_t kStatusNumbersUsedUp = 98;  // the highest number is taken
inline constexpr int16_t kStatusTextFull = 99;       // msgtxt.bbs takes no more blocks
inline constexpr int16_t kStatusBrokenBase = 5000;   // files missing or out of step
inline constexpr int16_t kStatusBadBoard = 5001;     // board outside 1..200
inline constexpr int16_t kStatusBadAddress = 5002;   // a zone above 255
// A reader met a pack stopped after its decision: the next writer's open
// finishes it (hudson_pack.cpp).
inline constexpr int16_t kStatusPackLeft = 5003;

class HudsonNewMessage;

class HudsonBase final : private files::BaseLock::Owner {
 public:
  // Records of msgidx.bbs and msgtoidx.bbs read at a time by walks and
  // searches.
  static constexpr std::size_t kIdxChunk = 250;
  static constexpr std::size_t kToIdxChunk = 100;
  // A read window over msghdr.bbs: a walk reads headers that lie close
  // together.
  static constexpr std::size_t kHeaderWindow = 175 * kHeaderSize;

  // Told when the files changed under what was read from them: by our own
  // rewrite, by the mend of a killed writer's end, or by a killed pack
  // finished under our lock (`textsMoved`: every text may lie elsewhere).
  class Watcher {
   public:
    virtual ~Watcher() = default;
    virtual void filesChanged(bool textsMoved) = 0;
  };

  explicit HudsonBase(Watcher* watcher);
  HudsonBase(const HudsonBase&) = delete;
  HudsonBase& operator=(const HudsonBase&) = delete;

  // The location: the board in three digits, then the directory.
  void setLocation(std::string_view location);
  bool locationValid() const { return locationValid_; }
  int board() const { return board_; }
  const std::string& boardText() const { return boardText_; }
  const std::string& directory() const { return dir_; }
  std::string pathOf(std::string_view name) const { return dir_ + std::string(name); }
  // The kind decides the export list a waiting message goes on.
  uint8_t areaKind() const { return areaKind_; }
  void setAreaKind(uint8_t kind) { areaKind_ = kind; }
  uint8_t pendingBit() const;  // the "not yet moved" bit of the area's kind

  bool exists() { return dirGiven_ && check() != 1; }
  int16_t create();
  // msginfo.bbs with empty counters, unless another program made it.
  int16_t createCounters();
  // After a pack left behind is finished: a base made where there is
  // none, finished where it is being made, refused when broken.
  int16_t open();
  int16_t openForReading();
  // The five files opened in `mode` and the counters read, unchecked.
  int16_t openFiles(uint8_t mode);
  // Releases a lock still held (writing the counters back) and closes.
  int16_t close();
  bool isOpen() const { return open_; }
  bool readOnly() const { return readOnly_; }

  // The five files (msginfo.bbs, msgidx.bbs, msgtoidx.bbs, msghdr.bbs,
  // msgtxt.bbs), for the check and the text reader.
  files::SharedFile& info() { return info_; }
  files::SharedFile& numbers() { return idx_; }
  files::SharedFile& names() { return toIdx_; }
  files::SharedFile& headers() { return hdr_; }
  files::SharedFile& texts() { return txt_; }
  // Unbound while opened for reading: every take fails.
  files::BaseLock& lock() { return lock_; }

  // The board's count from msginfo.bbs as it is now; the highest number of
  // the board's messages from the number index.
  int32_t msgCount();
  int32_t highestNumber();
  int32_t lastRead(int32_t user);
  void setLastRead(int32_t user, int32_t number);

  // Records: from the chunks and the window, read afresh where they do not
  // cover them (the header from the file itself when `fresh`).
  // Inline where the chunk holds the record: a walk or search asks for
  // every record in turn.
  bool numberRecordAt(int64_t record, bool forward, IdxRecord* out) {
    if (record < 0) return false;
    const int64_t have = static_cast<int64_t>(idxChunk_.size() / kIdxSize);
    if ((record < idxChunkStart_ || record >= idxChunkStart_ + have) &&
        !readNumberChunk(record, forward)) {
      return false;
    }
    *out = decodeIdxRecord(idxChunk_.data() + (record - idxChunkStart_) * kIdxSize);
    return true;
  }
  bool nameRecordAt(int64_t record, std::string_view* out) {
    if (record < 0) return false;
    const int64_t have = static_cast<int64_t>(toChunk_.size() / kToIdxSize);
    if ((record < toChunkStart_ || record >= toChunkStart_ + have) && !readNameChunk(record)) {
      return false;
    }
    const uint8_t* at = toChunk_.data() + (record - toChunkStart_) * kToIdxSize;
    *out = std::string_view(reinterpret_cast<const char*>(at) + 1,
                            std::min<std::size_t>(at[0], kNameCapacity));
    return true;
  }
  bool headerAt(int64_t record, uint8_t* raw, bool fresh = false);
  bool ofThisBoard(const IdxRecord& rec) const { return rec.board == board_ && !rec.isDeleted(); }
  // The header window read afresh, and the chunks of the number index, of
  // the name index, or both.
  void forgetReads(bool numbers = true, bool names = true);

  // Under the lock, taken here: the new message stored with `header`
  // (its number and first block given here), then flushed. *stored is its
  // record, -1 when it was not stored.
  int16_t store(MsgHeader* header, bool exportMark, HudsonNewMessage& message, int64_t* stored);
  // Under the lock, taken here unless held: `change` gets the header of
  // `record` as the file holds it now; its status is the result.
  int16_t changeStored(int64_t record, const std::function<int16_t(MsgHeader&)>& change);
  // REQUIRES: the lock. The header of `record`, `current` in the file,
  // made `h`, with its export entry.
  int16_t rewriteStored(int64_t record, const MsgHeader& current, const MsgHeader& h);
  // REQUIRES: the lock. The message `h` of `record` deleted or given back,
  // and counted off or on.
  int16_t markDeleted(int64_t record, MsgHeader& h);
  int16_t markUndeleted(int64_t record, MsgHeader& h);

  // Pack (hudson_pack.cpp): whether one was stopped after its decision,
  // and the pack itself. REQUIRES for packLocked: the lock.
  bool packLeft() const;
  int16_t packLocked(bool renumber, bool dryRun, msgarea::MaintenanceReport* report);

 private:
  // 0: all five files there and in step; 1: none there; 2: broken; 3: the
  // header and name files one record ahead of the number index, as a
  // writer of ours leaves them while it appends (or when it was killed).
  int check();
  bool inTheMaking();
  int checkUnderLock();
  int16_t readCounters();
  int16_t writeCounters();
  // The chunk that holds `record`, read afresh: whether it does.
  bool readNumberChunk(int64_t record, bool forward);
  bool readNameChunk(int64_t record);
  // BaseLock::Owner.
  int16_t lockTaken() override;
  int16_t lockReleasing() override;
  int16_t mendKilledWriter();
  int16_t cutExportTails(int64_t records);
  int16_t finishPack();
  int16_t append(MsgHeader* header, bool exportMark, HudsonNewMessage& message, int64_t* stored);
  int16_t appendExportEntry(files::SharedFile* list, int64_t record, int64_t* size);
  int16_t listExport(int64_t record, bool on);
  int16_t storeRecords(int64_t record, const MsgHeader& h, bool numberChanges);
  void filesChanged(bool textsMoved);

  Watcher* const watcher_;

  std::string dir_;
  bool dirGiven_ = false;
  std::string boardText_;  // the board as the location gave it
  int board_ = 0;
  bool locationValid_ = false;
  uint8_t areaKind_ = msgarea::kAreaLocal;

  files::SharedFile info_, idx_, toIdx_, hdr_, txt_;
  bool open_ = false;
  bool readOnly_ = false;  // opened by openBaseForReading
  files::BaseLock lock_;
  MsgInfo counters_;
  bool countersDirty_ = false;  // changed under the lock, not yet written

  // A chunk of msgidx.bbs, one of msgtoidx.bbs, a window over msghdr.bbs.
  std::vector<uint8_t> idxChunk_;
  int64_t idxChunkStart_ = 0;
  std::vector<uint8_t> toChunk_;
  int64_t toChunkStart_ = 0;
  files::ReadWindow hdrWin_;
};

}  // namespace hudson
