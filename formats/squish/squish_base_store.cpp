// The file steps of the changes to a Squish base: storing a new message,
// deletions and the purge beyond the base's maximum, header rewrites.
// Every change runs under the base lock and writes what it changed at
// once, in an order that a failure or a kill at any point leaves no other
// message lost. A new message: its frame is written whole before anything
// links to it, the chain is linked before the index names it, and the base
// header's counters come last. A deletion: the index lets the message go
// in one step, and the chains follow (the steps are listed at
// removeMessage).
#include <algorithm>
#include <limits>

#include "formats/squish/squish_base.h"
#include "formats/squish/squish_new_message.h"
#include "support/coding.h"
#include "support/header_merge.h"

namespace squish {

namespace {

using platform::kStatusDiskError;
using platform::kStatusOk;

// `ours` changed against `asRead`, put onto `current` (the header as the
// file holds it now): changed fields and attribute bits are ours, the
// rest stays as another program may have set it since we read it.
MsgHeader mergeHeaderChanges(const MsgHeader& current, const MsgHeader& asRead,
                             const MsgHeader& ours) {
  MsgHeader m = current;
  support::takeChanged(m.from, asRead.from, ours.from);
  support::takeChanged(m.to, asRead.to, ours.to);
  support::takeChanged(m.subject, asRead.subject, ours.subject);
  support::takeChanged(m.orig, asRead.orig, ours.orig);
  support::takeChanged(m.dest, asRead.dest, ours.dest);
  support::takeChanged(m.dateWritten, asRead.dateWritten, ours.dateWritten);
  support::takeChanged(m.dateArrived, asRead.dateArrived, ours.dateArrived);
  support::takeChanged(m.utcOffset, asRead.utcOffset, ours.utcOffset);
  support::takeChanged(m.replyTo, asRead.replyTo, ours.replyTo);
  support::takeChanged(m.replies, asRead.replies, ours.replies);
  support::takeChanged(m.umsgid, asRead.umsgid, ours.umsgid);
  support::takeChanged(m.ftscDate, asRead.ftscDate, ours.ftscDate);
  support::takeChangedBits(m.attr, asRead.attr, ours.attr);
  return m;
}

}  // namespace

// Writes one link field (next or prev) of the frame at `frame`, leaving
// the rest of its header as it is; a link that points outside the file
// (a damaged base) is not followed.
int16_t SquishBase::writeLink(uint32_t frame, std::size_t field, uint32_t value, int64_t dataSize) {
  if (!frameInFile(frame, dataSize)) return kStatusOk;
  uint8_t raw[4];
  support::encodeFixed32(raw, value);
  if (!dataFile_.writeAtRetry(static_cast<int64_t>(frame) + static_cast<int64_t>(field), raw, 4)) {
    return files::lastIoErrorOr(kStatusDiskError);
  }
  return kStatusOk;
}

int16_t SquishBase::storeMessage(SquishNewMessage* message, const MsgHeader& msg, uint32_t* offset,
                                 FrameHeader* frame) {
  const int64_t dataSize = dataFile_.size();
  if (dataSize < 0) return kStatusDiskError;
  // A count above the records the index holds (a damaged base) would put
  // the new record far past the end of the index, and name records that
  // are not there as messages: the count becomes what the index holds.
  if (indexStale_ || index_.size() != hdr_.numMsg) {
    const int64_t indexSize = indexFile_.size();
    if (indexSize < 0) return kStatusDiskError;
    const int64_t held = indexSize / static_cast<int64_t>(kIndexRecordSize);
    if (static_cast<int64_t>(hdr_.numMsg) > held) {
      hdr_.numMsg = static_cast<uint32_t>(held);
      indexStale_ = true;
    }
  }
  const uint32_t need = message->messageLength();
  FreeFrame slot;
  bool reused = takeFreeFrame(need, dataSize, &slot);
  if (reused) {
    // The frame leaves the free chain on disk before it is written over:
    // a stop in between leaves free space unused, never a message frame
    // that the free chain still offers to the next writer.
    int16_t status = writeBaseHeader();
    if (status != kStatusOk) return status;
  } else {
    // New frames go at the end of the file, which is the end of data of a
    // sound base: past a frame that a writer killed midway left behind the
    // end of data, so that no stored byte is ever written over, and never
    // far past the file for an end of data that a damaged header gives.
    const int64_t end = std::max<int64_t>(dataSize, static_cast<int64_t>(image_.size()));
    if (end + static_cast<int64_t>(kFrameHeaderSize) + need >
        static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
      return platform::kStatusDiskFull;  // offsets are 32 bits wide
    }
    slot.offset = static_cast<uint32_t>(end);
    slot.length = need;
  }
  FrameHeader f;
  f.prev = hdr_.lastFrame;
  f.frameLength = slot.length;
  f.msgLength = need;
  f.ctrlLength = message->ctrlLength();
  f.frameType = kFrameMessage;
  const std::string_view out = message->frameBytes(f, msg);
  window_.clear();
  if (!dataFile_.writeAtRetry(slot.offset, reinterpret_cast<const uint8_t*>(out.data()),
                              out.size())) {
    return files::lastIoErrorOr(kStatusDiskError);
  }

  int16_t status = kStatusOk;
  if (hdr_.lastFrame != 0) {
    status = writeLink(hdr_.lastFrame, kFrameNextOffset, slot.offset, dataSize);
  } else {
    hdr_.beginFrame = slot.offset;
  }
  if (status != kStatusOk) return status;
  hdr_.lastFrame = slot.offset;

  IndexRecord rec;
  rec.offset = slot.offset;
  rec.umsgid = hdr_.uid;
  rec.hash = recipientHash(msg);
  // The index may be longer than the count (spare records): the new record
  // goes where the count says, over a spare one.
  status = writeIndexRecords(indexFile_, hdr_.numMsg, &rec, 1);
  if (status != kStatusOk) return status;

  const bool indexCurrent = !indexStale_ && index_.size() == hdr_.numMsg;
  ++hdr_.numMsg;
  ++hdr_.uid;
  hdr_.highMsg = hdr_.numMsg;
  if (!reused) {
    hdr_.endFrame = static_cast<uint32_t>(slot.offset + kFrameHeaderSize + need);
  }
  status = writeBaseHeader();
  if (status != kStatusOk) return status;
  if (indexCurrent) {
    index_.append(rec);
  } else {
    indexStale_ = true;
  }
  *offset = slot.offset;
  *frame = f;
  return kStatusOk;
}

// A change that failed midway wrote some of its steps and not the base
// header: our copy of the header goes back to what the file holds, and the
// index and the free frames are read again before they are used. What the
// steps wrote stays unreachable (a frame past the end of data, a frame
// taken off the free chain), never in the way of a stored message.
void SquishBase::forgetChanges() {
  hdr_ = decodeBaseHeader(image_.data());
  indexStale_ = true;
  freeLoaded_ = false;
  window_.clear();
}

// ---------------------------------------------------------------------------
// Free frames

// The free chain as far as kMaxFreeFrames frames: a chain that loops or
// leaves the file (a damaged base) ends there.
bool SquishBase::loadFreeFrames(int64_t dataSize) {
  if (freeLoaded_) return true;
  free_.clear();
  uint32_t at = hdr_.freeFrame;
  while (at != 0 && free_.size() < kMaxFreeFrames && frameInFile(at, dataSize)) {
    uint8_t raw[kFrameHeaderSize];
    std::size_t got = 0;
    if (!dataFile_.readAtRetry(at, raw, sizeof raw, &got) || got < sizeof raw) break;
    FrameHeader f = decodeFrameHeader(raw);
    if (std::any_of(free_.begin(), free_.end(),
                    [&](const FreeFrame& e) { return e.offset == at; })) {
      break;
    }
    free_.push_back({at, f.frameLength});
    at = f.next;
  }
  freeLoaded_ = true;
  return true;
}

// Takes the free frame with the smallest length strictly greater than
// `need` out of the free chain. Its header is read again first: a frame
// that is no longer free, or lies partly outside the file, is left alone.
bool SquishBase::takeFreeFrame(uint32_t need, int64_t dataSize, FreeFrame* out) {
  if (hdr_.freeFrame == 0 || !loadFreeFrames(dataSize)) return false;
  std::size_t best = free_.size();
  for (std::size_t i = 0; i < free_.size(); ++i) {
    if (free_[i].length > need && (best == free_.size() || free_[i].length < free_[best].length)) {
      best = i;
    }
  }
  if (best == free_.size()) return false;
  const FreeFrame pick = free_[best];
  free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(best));
  uint8_t raw[kFrameHeaderSize];
  std::size_t got = 0;
  if (!dataFile_.readAtRetry(pick.offset, raw, sizeof raw, &got) || got < sizeof raw) return false;
  FrameHeader f = decodeFrameHeader(raw);
  if (f.frameType != kFrameFree || f.frameLength != pick.length ||
      static_cast<int64_t>(pick.offset) + static_cast<int64_t>(kFrameHeaderSize) + pick.length >
          dataSize) {
    return false;
  }
  if (f.prev != 0) {
    if (writeLink(f.prev, kFrameNextOffset, f.next, dataSize) != kStatusOk) return false;
  } else {
    hdr_.freeFrame = f.next;
  }
  if (f.next != 0) {
    if (writeLink(f.next, kFramePrevOffset, f.prev, dataSize) != kStatusOk) return false;
  } else {
    hdr_.lastFreeFrame = f.prev;
  }
  *out = pick;
  return true;
}

// ---------------------------------------------------------------------------
// Deleting

int16_t SquishBase::purge(int64_t* place) {
  if (hdr_.maxMsg == 0 || hdr_.skipMsg >= hdr_.maxMsg) return kStatusOk;
  int16_t status = kStatusOk;
  while (status == kStatusOk && hdr_.numMsg > hdr_.maxMsg) {
    if (!ensureIndex() || index_.size() <= hdr_.skipMsg) break;
    std::size_t gone = 0;
    status = removeMessage(index_.at(hdr_.skipMsg).umsgid, *place, &gone);
  }
  *place = std::min<int64_t>(*place, hdr_.numMsg);
  return status;
}

// Removes the message with that unique number, under the lock: out of the
// index, out of the message chain, onto the free chain. The steps, each of
// which a kill may stop before:
//  1. its index record, marked kHashBeingDeleted, goes past the last record
//     of ".sqi" (a spare record, which no reader looks at);
//  2. the index records after it move down one place, in one write (for
//     the last record: the base header's count goes down);
//  3. the frames before and after it link to each other;
//  4. the base header: the count, the head and tail of the message chain;
//  5. its frame's type becomes free;
//  6. its links: none after it, the last free frame before it;
//  7. that frame links to it (or it heads the free chain);
//  8. the base header: the head and tail of the free chain;
//  9. ".sqi" is cut after the last record, the mark with it.
// Readers go by the index alone, so the message is listed up to step 2
// and gone after it (a record that a stop inside step 2 leaves twice is
// passed over). The next writer of ours finds the mark at its first take
// of the lock from the size of ".sqi" (mendKilledWrite): while the index
// still names the frame, only the mark goes; otherwise it runs steps 3 to
// 9 again (finishDelete), each writing what it would have written the
// first time. Until step 5 the frame's own links are its message links.
int16_t SquishBase::removeMessage(uint32_t uid, int64_t near, std::size_t* place) {
  if (!ensureIndex()) return lastStatus_ != kStatusOk ? lastStatus_ : kStatusDiskError;
  const std::size_t hint = near >= 1 ? static_cast<std::size_t>(near - 1) : 0;
  const std::size_t i = index_.findUid(uid, hint);
  if (i == SquishIndex::kNone) return kStatusNoSuchMessage;
  *place = i;
  const int64_t indexSize = indexFile_.size();
  if (indexSize < 0) return kStatusDiskError;
  IndexRecord mark = index_.at(i);
  mark.hash = kHashBeingDeleted;
  const std::size_t spare =
      std::max<std::size_t>(index_.size(), static_cast<std::size_t>(indexSize) / kIndexRecordSize);
  int16_t status = writeIndexRecords(indexFile_, spare, &mark, 1);
  if (status != kStatusOk) return status;

  const std::size_t n = index_.size();
  if (i + 1 == n) {
    hdr_.numMsg = static_cast<uint32_t>(n - 1);
    if (hdr_.highMsg > 0) --hdr_.highMsg;
    status = writeBaseHeader();
    if (status != kStatusOk) return status;
  }
  status = index_.erase(i);
  if (status != kStatusOk) return status;
  return finishDelete(mark.offset, SquishIndex::kNone);
}

// Steps 3 to 9 of deleting the frame at `at`, which the index no longer
// names; `rewriteFrom`: the place from which the index records are still
// to go down (a stop inside step 2), or kNone.
int16_t SquishBase::finishDelete(uint32_t at, std::size_t rewriteFrom) {
  int16_t status = kStatusOk;
  if (rewriteFrom != SquishIndex::kNone) {
    status = index_.rewriteFrom(rewriteFrom);
    if (status != kStatusOk) return status;
  }
  const uint32_t left = static_cast<uint32_t>(index_.size());
  const uint32_t gone = hdr_.numMsg > left ? hdr_.numMsg - left : 0;
  hdr_.highMsg = hdr_.highMsg > gone ? hdr_.highMsg - gone : 0;
  hdr_.numMsg = left;

  const int64_t dataSize = dataFile_.size();
  if (dataSize < 0) return kStatusDiskError;
  window_.clear();
  uint8_t raw[kFrameHeaderSize];
  std::size_t got = 0;
  const bool frameOk = frameInFile(at, dataSize) &&
                       dataFile_.readAtRetry(at, raw, sizeof raw, &got) && got == sizeof raw;
  const FrameHeader f = frameOk ? decodeFrameHeader(raw) : FrameHeader();
  if (!frameOk || f.frameType != kFrameFree) {
    if (frameOk) {
      if (f.prev != 0) {
        status = writeLink(f.prev, kFrameNextOffset, f.next, dataSize);
      } else {
        hdr_.beginFrame = f.next;
      }
      if (status == kStatusOk && f.next != 0) {
        status = writeLink(f.next, kFramePrevOffset, f.prev, dataSize);
      } else if (status == kStatusOk) {
        hdr_.lastFrame = f.prev;
      }
      if (status != kStatusOk) return status;
    }
    status = writeBaseHeader();
    if (status != kStatusOk) return status;
    if (frameOk) {
      uint8_t type[2];
      support::encodeFixed16(type, kFrameFree);
      if (!dataFile_.writeAtRetry(static_cast<int64_t>(at) + kFrameTypeOffset, type, 2)) {
        return files::lastIoErrorOr(kStatusDiskError);
      }
    }
  }
  if (frameOk) {
    // The last free frame before this one: the base header's until step 8
    // made it this one, and then the link step 6 wrote.
    uint32_t lastFree = hdr_.lastFreeFrame == at ? f.prev : hdr_.lastFreeFrame;
    if (hdr_.freeFrame == 0 || hdr_.freeFrame == at) lastFree = 0;
    uint8_t links[8];
    support::encodeFixed32(links, 0);
    support::encodeFixed32(links + 4, lastFree);
    if (!dataFile_.writeAtRetry(static_cast<int64_t>(at) + kFrameNextOffset, links, 8)) {
      return files::lastIoErrorOr(kStatusDiskError);
    }
    if (lastFree != 0) {
      status = writeLink(lastFree, kFrameNextOffset, at, dataSize);
      if (status != kStatusOk) return status;
    } else {
      hdr_.freeFrame = at;
    }
    hdr_.lastFreeFrame = at;
    if (freeLoaded_ && free_.size() < kMaxFreeFrames) free_.push_back({at, f.frameLength});
    status = writeBaseHeader();
    if (status != kStatusOk) return status;
  }
  if (!indexFile_.truncate(static_cast<int64_t>(left) * static_cast<int64_t>(kIndexRecordSize))) {
    return files::lastIoErrorOr(kStatusDiskError);
  }
  return kStatusOk;
}

// ---------------------------------------------------------------------------
// Rewriting a header

int16_t SquishBase::rewriteHeader(uint32_t offset, int64_t near, MsgHeader* msg,
                                  MsgHeader* asRead) {
  if (!ensureIndex()) return lastStatus_ != kStatusOk ? lastStatus_ : kStatusDiskError;
  const std::size_t hint = near >= 1 ? static_cast<std::size_t>(near - 1) : 0;
  const std::size_t i = index_.findOffset(offset, hint);
  if (i == SquishIndex::kNone) return kStatusNoSuchMessage;  // deleted meanwhile
  uint8_t raw[kHeadersSize];
  std::size_t got = 0;
  if (!dataFile_.readAtRetry(offset, raw, sizeof raw, &got)) {
    return files::lastIoErrorOr(kStatusDiskError);
  }
  if (got < sizeof raw || decodeFrameHeader(raw).frameType != kFrameMessage) {
    return kStatusNoSuchMessage;
  }
  *msg = mergeHeaderChanges(decodeMsgHeader(raw + kFrameHeaderSize), *asRead, *msg);
  encodeMsgHeader(*msg, raw + kFrameHeaderSize);
  window_.clear();
  if (!dataFile_.writeAtRetry(static_cast<int64_t>(offset) + static_cast<int64_t>(kFrameHeaderSize),
                              raw + kFrameHeaderSize, kMsgHeaderSize)) {
    return files::lastIoErrorOr(kStatusDiskError);
  }
  *asRead = *msg;
  IndexRecord r = index_.at(i);
  r.hash = (msg->attr & kAttrRead) != 0 ? 0 : recipientHash(*msg);
  if (r == index_.at(i)) return kStatusOk;
  int16_t status = writeIndexRecords(indexFile_, i, &r, 1);
  if (status == kStatusOk) index_.set(i, r);
  return status;
}

}  // namespace squish
