// SquishBase: the files of a Squish base and everything that changes them.
// It knows where the base lives, opens, creates and closes ".sqd" and
// ".sqi", holds the base lock and the base header as last read, the index
// (squish_index.h), the free frames and the read window of the data file,
// and carries out the ordered file steps of a store, a deletion, a header
// rewrite and a pack, and the mending of what a killed writer left. Those
// steps sit here, beside the lock, because their order is what keeps a
// base whole when a writer is killed at any of them; the area class
// (squish_area.h) decides only which of them to run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/base_lock.h"
#include "files/read_window.h"
#include "files/shared_file.h"
#include "formats/squish/squish_files.h"
#include "formats/squish/squish_index.h"
#include "msgarea/area_maintain.h"
#include "platform/env.h"

namespace squish {

inline constexpr int16_t kStatusBadLocation = platform::kStatusPathNotFound;
inline constexpr int16_t kStatusLockFailed = platform::kStatusAccessDenied;
inline constexpr int16_t kStatusNoIndexFile = 100;
inline constexpr int16_t kStatusDataFileOpen = 176;
inline constexpr int16_t kStatusBadBaseHeader = 1001;
// deleteMessage or rewriteHeader found no index record for the message.
inline constexpr int16_t kStatusNoSuchMessage = 999;
// A pack found a frame that does not hold its message whole.
inline constexpr int16_t kStatusNeedsRepair = 1002;
// A pack was decided but not done; an open for reading cannot finish it.
inline constexpr int16_t kStatusPackLeft = 6001;

class SquishNewMessage;

class SquishBase final : private files::BaseLock::Owner {
 public:
  // Free frames are remembered, and the free chain followed, up to this.
  static constexpr std::size_t kMaxFreeFrames = 500;
  // Headers and texts are served from a window of the data file.
  static constexpr std::size_t kWindowSize = 64 * 1024;

  SquishBase();
  SquishBase(const SquishBase&) = delete;
  SquishBase& operator=(const SquishBase&) = delete;
  ~SquishBase() override;

  // Where the base lives: its path without extension, and the name of each
  // of its files as found on disk (or to be made there).
  void setLocation(std::string_view location);
  bool locationValid() const { return locationValid_; }
  const std::string& path() const { return basePath_; }
  std::string fileName(std::string_view ext) const;
  bool exists();

  // Opens both files in `mode` and reads the base header (finishing a pack
  // decided but not done when the mode allows writing).
  int16_t open(uint8_t mode);
  int16_t close();
  int16_t create(uint16_t maxMessages, uint16_t daysToKeep);
  bool isOpen() const { return open_; }
  bool readOnly() const { return readOnly_; }  // opened for reading only

  files::SharedFile& dataFile() { return dataFile_; }
  files::SharedFile& indexFile() { return indexFile_; }
  files::ReadWindow& window() { return window_; }

  // The base header as last read or written.
  const BaseHeader& header() const { return hdr_; }
  // Reads the base header whole (its length from its first two bytes) into
  // *image; kStatusBadBaseHeader for a length this system cannot hold.
  int16_t readBaseHeader(std::vector<uint8_t>* image);
  // Our last look at the base against the header in the file: when it
  // changed, the index, the free frames and the window are read again.
  // False when the header could not be read (the old look stays).
  bool refresh();
  // The index, read again first when it is stale; false (and the status
  // noted) when it cannot be read. Asked at every step of a walk: the
  // answer at hand costs no call.
  bool ensureIndex() {
    if (!open_) return false;
    return !indexStale_ || reloadIndex();
  }
  SquishIndex& index() { return index_; }
  // Messages the index holds (0 when it cannot be read).
  std::size_t count() { return ensureIndex() ? index_.size() : 0; }
  // The count of the base header as the data file holds it now, read
  // without opening the base when it is closed.
  int32_t messageCount();
  // The frame header and message header at `offset`, from the read window;
  // false when they do not lie whole inside the file.
  bool loadHeaderAt(uint32_t offset, FrameHeader* frame, MsgHeader* msg);

  // The base lock.
  bool lock();
  bool unlock();
  files::BaseLock& baseLock() { return lock_; }

  // The steps of the changes, each under the lock and from the header read
  // when it was taken (squish_base_store.cpp).
  //
  // Stores the finished new message with `msg` as its header: its frame,
  // the chain's link to it, its index record, the counters. *offset and
  // *frame say where it now lies.
  int16_t storeMessage(SquishNewMessage* message, const MsgHeader& msg, uint32_t* offset,
                       FrameHeader* frame);
  // Deletes the oldest messages past the base's maximum; *place, a place
  // in the index, is held within the count that is left.
  int16_t purge(int64_t* place);
  // Removes the message with that unique number (looked for from the
  // place `near` on); *place: where its index record was.
  int16_t removeMessage(uint32_t uid, int64_t near, std::size_t* place);
  // Writes *msg, merged onto the header the file holds at `offset` by what
  // changed against *asRead, and its index record's hash; *asRead becomes
  // what was written. `near`: the place in the index to look from.
  int16_t rewriteHeader(uint32_t offset, int64_t near, MsgHeader* msg, MsgHeader* asRead);
  // After a change that failed midway: the header back to what the file
  // holds, the index and the free frames to be read again.
  void forgetChanges();

  // Pack (squish_pack.cpp). REQUIRES for packLocked: the lock is held.
  bool packLeft();
  int16_t packLocked(bool dryRun, msgarea::MaintenanceReport* report);

  // Last-read numbers (squish_last_read.cpp).
  int32_t lastRead(int32_t user);
  void setLastRead(int32_t user, int32_t number);

  // Status of the latest file step (0 or an I/O status).
  int16_t lastStatus() const { return lastStatus_; }
  void setLastStatus(int16_t status) { lastStatus_ = status; }

 private:
  struct FreeFrame {
    uint32_t offset = 0;
    uint32_t length = 0;
  };

  int16_t loadIndex();
  bool reloadIndex();
  int16_t writeBaseHeader();
  // Whether a frame header at `offset` lies after the base header and
  // inside a data file of `dataSize` bytes.
  bool frameInFile(uint32_t offset, int64_t dataSize) const;

  // The base lock's first take and last release (squish_base_mend.cpp).
  int16_t lockTaken() override;
  int16_t lockReleasing() override { return platform::kStatusOk; }
  int16_t mendKilledWrite();

  int16_t writeLink(uint32_t frame, std::size_t field, uint32_t value, int64_t dataSize);
  bool loadFreeFrames(int64_t dataSize);
  bool takeFreeFrame(uint32_t need, int64_t dataSize, FreeFrame* out);
  int16_t finishDelete(uint32_t at, std::size_t rewriteFrom);

  int16_t finishPack();
  int16_t finishPackAtOpen();

  std::string basePath_;
  bool locationValid_ = false;
  bool open_ = false;
  bool readOnly_ = false;  // opened by openBaseForReading
  files::SharedFile dataFile_, indexFile_;
  std::string markNative_;  // the pack mark's name on disk, once known

  // The base header as last read or written: its bytes (header length of
  // them, the tail past kBaseHeaderSize kept as read) and its fields.
  std::vector<uint8_t> image_;
  BaseHeader hdr_;
  files::BaseLock lock_;
  SquishIndex index_;
  bool indexStale_ = true;  // index_ is to be read again before use
  std::vector<FreeFrame> free_;
  bool freeLoaded_ = false;
  files::ReadWindow window_;  // headers and texts of the data file
  int16_t lastStatus_ = 0;
};

}  // namespace squish
