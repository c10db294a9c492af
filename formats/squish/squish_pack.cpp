// Pack of a Squish base: the frames of deleted messages (the free chain),
// the slack inside frames that a shorter message took over, and whatever
// lies past the end of the frames go; the message frames are laid one
// after another in index order, and both chains and the base header are
// written to match.
//
// Numbers do not change: a Squish number is the unique number the index
// record carries, not the place, and a deleted message left the index when
// it was deleted. So the last-read file, which holds such numbers, stays as
// it is, and so does every link to a message still there. Links to
// messages that went (reply-to and all nine replies) are cleared. The next
// unique number stays, so that no number a reader has seen is given again.
//
// ".sqd" and ".sqi" must change together, which no rename does. So the new
// contents are written beside the base first (".sqd-pack", ".sqi-pack"),
// flushed, and only then the mark ".sq-pack" is made: from the mark on the
// pack is decided, and the new contents are copied over the old files in
// place (the files stay the ones every program has open and locks; a
// renamed ".sqd" would leave a tosser that waits for its lock appending to
// the old one). A kill before the mark leaves the old base, whole, and side
// files the next pack removes; a kill after it leaves the mark, and
// whoever takes the base lock next (every writer of ours, and any open for
// writing) copies again and removes the mark before anything else; an
// open for reading refuses to read the half.
#include <algorithm>
#include <array>
#include <vector>

#include "files/side_copy.h"
#include "formats/squish/squish_area.h"
#include "formats/squish/squish_base.h"
#include "support/coding.h"

namespace squish {

using platform::kStatusDiskError;
using platform::kStatusOk;

namespace {

constexpr std::string_view kPackMark = ".sq-pack";
// The side files, in the order of their targets.
constexpr std::string_view kSideExt[] = {".sqd-pack", ".sqi-pack"};
// The links in the message header: reply-to, then the replies.
constexpr std::size_t kReplyToOffset = 174;
constexpr std::size_t kRepliesOffset = 178;
constexpr std::size_t kReplySlots = 9;

}  // namespace

// Asked at every open and every take of the lock: by the name as spelled
// on disk, one stat, never a search of the directory.
bool SquishBase::packLeft() {
  if (markNative_.empty()) {
    const std::string data = files::resolvePath(fileName(kDataExt));
    if (data.size() < kDataExt.size() || !files::existsExact(data))
      return files::fileExists(fileName(kPackMark));
    markNative_ = data.substr(0, data.size() - kDataExt.size()) + std::string(kPackMark);
  }
  return files::existsExact(markNative_);
}

// Copies the decided contents over the base's files, then removes the mark
// and the side files. Done twice, it gives the same files. REQUIRES: the
// base lock is held, both files are open for writing.
int16_t SquishBase::finishPack() {
  if (!packLeft()) return kStatusOk;
  files::SharedFile* targets[] = {&dataFile_, &indexFile_};
  for (std::size_t k = 0; k < 2; ++k) {
    files::SharedFile side;
    side.bindFile(fileName(kSideExt[k]));
    if (!side.openRetry(platform::kModeReadShared)) return files::lastIoErrorOr(kStatusDiskError);
    const int64_t size = side.size();
    if (size < 0 || !files::copyRange(side, 0, size, *targets[k], 0) ||
        !targets[k]->truncate(size)) {
      return files::lastIoErrorOr(kStatusDiskError);
    }
    targets[k]->flushFile();
  }
  // Nothing read before stays: the frames all moved.
  window_.clear();
  indexStale_ = true;
  freeLoaded_ = false;
  free_.clear();
  if (int16_t s = files::removeExact(markNative_); s != kStatusOk) return s;
  for (std::string_view ext : kSideExt) files::removeFile(fileName(ext));
  return kStatusOk;
}

// An open that finds a pack decided but not done: a writer finishes it
// under the base lock before the header is read; a reader cannot.
int16_t SquishBase::finishPackAtOpen() {
  if (readOnly_) return kStatusPackLeft;
  files::BaseLock lock;
  lock.bind(&dataFile_, 0, 1, nullptr);
  files::BaseLock::Scope held(lock);
  if (!held.ok()) return held.status();
  const int16_t status = finishPack();
  const int16_t released = held.release();
  return status != kStatusOk ? status : released;
}

int16_t SquishArea::packBase(bool dryRun, msgarea::MaintenanceReport* report) {
  if (int16_t s = openBase(); s != kStatusOk) return s;
  int16_t status = kStatusOk;
  if (!lockBase()) {
    status = base_.lastStatus() != kStatusOk ? base_.lastStatus() : kStatusLockFailed;
  } else {
    status = base_.packLocked(dryRun, report);
    if (!unlockBase() && status == kStatusOk)
      status = base_.lastStatus() != kStatusOk ? base_.lastStatus() : kStatusLockFailed;
  }
  const int16_t closed = closeBase();
  return status != kStatusOk ? status : closed;
}

int16_t SquishBase::packLocked(bool dryRun, msgarea::MaintenanceReport* report) {
  // Sides a pack left before its mark are no pack: they go.
  for (std::string_view ext : kSideExt) {
    if (!dryRun && files::fileExists(fileName(ext))) files::removeFile(fileName(ext));
  }
  const int64_t dataSize = dataFile_.size(), indexSize = indexFile_.size();
  if (dataSize < 0 || indexSize < 0) return files::lastIoErrorOr(kStatusDiskError);
  const std::size_t records = hdr_.numMsg;
  if (static_cast<int64_t>(records * kIndexRecordSize) > indexSize) return kStatusNeedsRepair;
  std::vector<uint8_t> index(records * kIndexRecordSize);
  std::size_t got = 0;
  if (records > 0 &&
      (!indexFile_.readAtRetry(0, index.data(), index.size(), &got) || got != index.size())) {
    return files::lastIoErrorOr(kStatusDiskError);
  }
  // The numbers still there, for the links.
  std::vector<uint32_t> live(records);
  for (std::size_t i = 0; i < records; ++i)
    live[i] = decodeIndexRecord(index.data() + i * kIndexRecordSize).umsgid;
  std::sort(live.begin(), live.end());
  auto isLive = [&live](uint32_t n) { return std::binary_search(live.begin(), live.end(), n); };

  files::SharedFile side[2];
  if (!dryRun) {
    for (std::size_t k = 0; k < 2; ++k) {
      side[k].bindFile(fileName(kSideExt[k]));
      if (!side[k].createNew()) return files::lastIoErrorOr(kStatusDiskError);
    }
  }
  auto dropSides = [&]() {
    for (auto& s : side) s.close();
    if (!dryRun) {
      for (std::string_view ext : kSideExt) files::removeFile(fileName(ext));
    }
  };
  files::SideWriter dataOut(&side[0]);
  // The base header goes first, its counters set once the frames are laid.
  std::vector<uint8_t> head = image_;
  if (!dryRun && !dataOut.append(head.data(), head.size()))
    return files::lastIoErrorOr(kStatusDiskError);
  int64_t at = static_cast<int64_t>(head.size());
  bool moved = false;
  uint32_t prev = 0;
  std::array<uint8_t, kFrameHeaderSize + kMsgHeaderSize> raw{};
  for (std::size_t i = 0; i < records; ++i) {
    report->step(static_cast<int64_t>(i), static_cast<int64_t>(records));
    IndexRecord rec = decodeIndexRecord(index.data() + i * kIndexRecordSize);
    // A frame that does not hold its message whole is damage for repair,
    // not something a pack may carry into the new base.
    if (!frameInFile(rec.offset, dataSize) ||
        !dataFile_.readAtRetry(rec.offset, raw.data(), raw.size(), &got) || got != raw.size()) {
      dropSides();
      return kStatusNeedsRepair;
    }
    FrameHeader f = decodeFrameHeader(raw.data());
    if (f.id != kFrameId || f.frameType != kFrameMessage || f.msgLength < kMsgHeaderSize ||
        f.msgLength > f.frameLength ||
        static_cast<int64_t>(rec.offset) + static_cast<int64_t>(kFrameHeaderSize + f.msgLength) >
            dataSize) {
      dropSides();
      return kStatusNeedsRepair;
    }
    uint8_t* msg = raw.data() + kFrameHeaderSize;
    for (std::size_t k = 0; k <= kReplySlots; ++k) {
      uint8_t* link = msg + (k == 0 ? kReplyToOffset : kRepliesOffset + 4 * (k - 1));
      const uint32_t to = support::decodeFixed32(link);
      if (to != 0 && !isLive(to)) {
        support::encodeFixed32(link, 0);
        ++report->linksChanged;
      }
    }
    const uint32_t from = rec.offset;
    const int64_t frameEnd = at + static_cast<int64_t>(kFrameHeaderSize + f.msgLength);
    if (frameEnd > UINT32_MAX) {
      dropSides();
      return kStatusNeedsRepair;
    }
    moved = moved || from != static_cast<uint32_t>(at) || f.frameLength != f.msgLength ||
            f.prev != prev;
    f.prev = prev;
    f.next = i + 1 < records ? static_cast<uint32_t>(frameEnd) : 0;
    moved = moved || f.next != decodeFrameHeader(raw.data()).next;
    f.frameLength = f.msgLength;
    encodeFrameHeader(f, raw.data());
    rec.offset = static_cast<uint32_t>(at);
    encodeIndexRecord(rec, index.data() + i * kIndexRecordSize);
    if (!dryRun && (!dataOut.append(raw.data(), raw.size()) ||
                    !dataOut.appendFrom(dataFile_, from + static_cast<int64_t>(raw.size()),
                                        static_cast<int64_t>(f.msgLength - kMsgHeaderSize)))) {
      const int16_t s = files::lastIoErrorOr(kStatusDiskError);
      dropSides();
      return s;
    }
    prev = rec.offset;
    at = frameEnd;
  }
  BaseHeader h = hdr_;
  h.numMsg = h.highMsg = static_cast<uint32_t>(records);
  h.beginFrame = records > 0 ? static_cast<uint32_t>(head.size()) : 0;
  h.lastFrame = prev;
  h.freeFrame = h.lastFreeFrame = 0;
  h.endFrame = static_cast<uint32_t>(at);
  encodeBaseHeader(h, head.data());
  report->bytesFreed = dataSize + indexSize - (at + static_cast<int64_t>(index.size()));
  if (dryRun ||
      (!moved && report->linksChanged == 0 && report->bytesFreed == 0 && head == image_)) {
    dropSides();
    return kStatusOk;
  }
  if (!dataOut.flush() || !side[0].writeAtRetry(0, head.data(), head.size()) ||
      (!index.empty() && !side[1].writeAtRetry(0, index.data(), index.size()))) {
    const int16_t s = files::lastIoErrorOr(kStatusDiskError);
    dropSides();
    return s;
  }
  for (auto& s : side) {
    s.flushFile();
    if (!s.close()) return files::lastIoErrorOr(kStatusDiskError);
  }
  // The pack is decided here.
  files::SharedFile mark;
  packLeft();  // knows the mark's name on disk from here on
  if (markNative_.empty() || !mark.createExact(markNative_))
    return files::lastIoErrorOr(kStatusDiskError);
  mark.flushFile();
  mark.close();
  if (int16_t s = finishPack(); s != kStatusOk) return s;
  return refresh() ? kStatusOk : lastStatus_;
}

}  // namespace squish
