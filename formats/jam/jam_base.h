// JamBase: a JAM base on disk. Where it lies (the base path, the names of
// its files), its three open files and the read-only open, the header lock
// (files::BaseLock on byte 0 of ".jhr") with what the first take verifies
// and mends (jam_base_lock.cpp), the counters of the fixed header, the
// index records (through JamIndexCache), the read window over the headers,
// the finishing of a pack that was decided (jam_pack.cpp) and the ordered
// file steps of a store.
//
// It is a part of its own so that every step whose order kill safety
// depends on sits beside the lock that orders it, and so that JamArea
// deals in messages, not in files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files/base_lock.h"
#include "files/read_window.h"
#include "files/shared_file.h"
#include "formats/jam/jam_files.h"
#include "formats/jam/jam_index_cache.h"
#include "platform/env.h"

namespace jam {

class JamNewMessage;

// Status of an operation on an area whose location is longer than 255
// bytes (or empty): there is no such path.
inline constexpr int16_t kStatusBadLocation = platform::kStatusPathNotFound;
inline constexpr int16_t kStatusLockFailed = platform::kStatusAccessDenied;

class JamBase final : private files::BaseLock::Owner {
 public:
  // The read window over ".jhr": fixed memory, whatever the base.
  static constexpr std::size_t kWindowSize = 32 * 1024;

  // `status` is where a failed file step is reported (the area's latest
  // file status; a success does not always set it). REQUIRES: it outlives
  // the base.
  explicit JamBase(int16_t* status);
  JamBase(const JamBase&) = delete;
  JamBase& operator=(const JamBase&) = delete;

  // The status the shared-file layer left, never 0 after a failed step.
  static int16_t failedStatus() { return files::lastIoErrorOr(platform::kStatusDiskError); }

  void setLocation(std::string_view location);
  bool locationValid() const { return locationValid_; }
  const std::string& path() const { return basePath_; }
  std::string fileName(std::string_view ext) const { return basePath_ + std::string(ext); }
  bool exists() { return locationValid_ && files::fileExists(fileName(kHeaderExt)); }
  // The four files, the header file last and whole.
  int16_t create();

  // What an open starts from: no lock held, nothing known of an earlier
  // hold, and whether the files are opened for reading only.
  void startOpen(bool forReading);
  // The three files opened and the fixed header read (for a reader under
  // the lock in its shared form); on a failure all three are closed.
  int16_t openFiles();
  // A pack killed after its decision, finished under the lock.
  int16_t finishLeftPack();
  // Closing the header file also drops the header lock if it is held.
  int16_t close();
  bool isOpen() const { return open_; }
  bool readOnly() const { return readOnly_; }

  files::SharedFile& headerFile() { return hdrFile_; }
  files::SharedFile& textFile() { return txtFile_; }
  files::SharedFile& indexFile() { return idxFile_; }

  // The fixed header as last read; the counters change only under the lock.
  FixedHeader& fixed() { return fixed_; }
  int64_t firstNumber() const { return static_cast<int64_t>(fixed_.baseMsgNum); }
  int16_t readFixedHeader();
  // The modification counter and the active count, one write of 8 bytes.
  int16_t writeCounters();

  // Records in the index file (what is known when its size cannot be had).
  int64_t recordCount();
  // Whether the index holds record i; asks the file only when i lies past
  // what is known, so a walk costs no system call per step.
  bool holdsRecord(int64_t i) {
    if (!open_) return false;
    if (i < knownRecords_) return true;
    return i < recordCount();
  }
  // Record i through the index cache; false when there is none. Inline:
  // every step of a walk and of a search asks it.
  bool locateRecord(int64_t i, IndexRecord* out) {
    int16_t status = platform::kStatusOk;
    if (!index_.locate(idxFile_, i, out, &status)) {
      if (status != platform::kStatusOk) *status_ = status;
      return false;
    }
    if (index_.end() > knownRecords_) knownRecords_ = index_.end();
    return true;
  }
  // Record i read from the file itself, for changes made under the lock:
  // the cache may be older than what another program wrote since.
  bool freshRecord(int64_t i, IndexRecord* out);
  // Record i written, and changed in the cache where it holds it.
  int16_t putRecord(int64_t i, const IndexRecord& r);
  // Live messages among the first `records`: records in use whose header
  // is not marked deleted.
  int16_t countLive(int64_t records, uint32_t* live);

  // Decodes the fixed part at `offset` into *out and points *subfields at
  // the subfield bytes at hand (at most kSubfieldLimit, fewer at the end of
  // the file). False when not even the fixed part is there.
  bool loadHeader(int64_t offset, MsgHeader* out, std::string_view* subfields);
  // Under the lock: the fixed part of record i's header at `offset` (where
  // the caller read it) written back with what *ours changed against
  // *asRead onto the header as it is now; both become what goes back.
  int16_t putHeader(int64_t i, int64_t offset, MsgHeader* asRead, MsgHeader* ours);
  void forgetHeaders() { hdrWin_.clear(); }

  // The header lock. A reader's take fails: it would mend the tail and
  // write the counters.
  bool lock();
  // The release's status; not holding it is kStatusLockFailed.
  int16_t unlock();
  // The take of a repair: mending nothing when `lookOnly`, telling its
  // mends in *mends.
  int16_t lockForRepair(bool lookOnly, std::vector<std::string>* mends);
  void forgetLock() { lock_.forget(); }
  // Where the latest take cut (or, looking only, would cut) the headers;
  // -1 when it did not. Asking forgets it.
  int64_t takeTailCut() {
    const int64_t cut = tailCut_;
    tailCut_ = -1;
    return cut;
  }

  // Under the lock: `msg` appended in the order kill safety depends on
  // (jam_base.cpp), with *hdr as its fixed header (its text offset and
  // length and its number set here). `copyBuffer` lends memory for the
  // copy of a spilled text. The number given and where the header went.
  int16_t storeMessage(JamNewMessage& msg, MsgHeader* hdr,
                       const std::function<std::vector<uint8_t>*()>& copyBuffer, int64_t* number,
                       int64_t* hdrOffset);

  // Whether a pack was killed after its decision (jam_pack.cpp).
  bool packLeft();
  // The pack's mark as spelled on disk; "" until packLeft has found it.
  const std::string& packMark() const { return markNative_; }
  // Copies the decided contents over the base's files, then removes the
  // mark and the side files.
  int16_t finishPack();

 private:
  int16_t readFixedHeaderShared();
  int16_t lockTaken() override;
  int16_t lockReleasing() override;
  int16_t mendTail(int64_t hdrSize, int64_t idxSize);
  int16_t tailEnd(int64_t records, int64_t hdrSize, int64_t* end);
  void noteMend(std::string line);

  int16_t* status_;
  std::string basePath_;
  std::string markNative_;  // the pack's mark as spelled on disk (jam_pack.cpp); "" until known
  bool locationValid_ = false;
  bool open_ = false;
  bool readOnly_ = false;  // opened for reading only
  files::SharedFile hdrFile_, txtFile_, idxFile_;
  FixedHeader fixed_;
  files::BaseLock lock_;
  // While repair looks: the take mends nothing (lookOnly_) and tells its mends.
  bool lookOnly_ = false;
  std::vector<std::string>* mendLines_ = nullptr;
  int64_t tailCut_ = -1;  // where the take cut (or, looking only, would cut) the headers
  // The sizes of ".jdt", ".jhr" and ".jdx" after our last append, while
  // the lock has been held ever since (nobody else can have appended):
  // messages written under one lock ask the files for them once.
  struct Ends {
    int64_t text = -1, headers = -1, records = -1;
    int64_t modCounter = -1;  // after release: the counter we left
  } ends_;
  // The sizes when our last hold ended after a whole append (none: -1).
  Ends afterRelease_;
  int64_t knownRecords_ = 0;  // the index held at least this many records
  JamIndexCache index_;
  files::ReadWindow hdrWin_;
};

}  // namespace jam
