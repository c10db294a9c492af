// Undelete: a deleted JAM message keeps its header in the header file
// (with the deleted bit) until a pack; only its index record was cleared.
#include <array>
#include <functional>

#include "formats/jam/jam_area.h"

namespace jam {

using platform::kStatusAccessDenied;
using platform::kStatusBadHandle;
using platform::kStatusOk;

// Every whole header from the first on, loaded into hdr_, with its offset
// and subfields; the walk stops at the first bytes that hold none (damage
// is repair's to mend). 0, or the status of a read that failed.
int16_t JamArea::forEachHeader(const std::function<void(int64_t, std::string_view)>& each) {
  const int64_t hdrSize = base_.headerFile().size();
  if (hdrSize < 0) return failedStatus();
  base_.forgetHeaders();
  lastStatus_ = kStatusOk;
  for (int64_t pos = static_cast<int64_t>(kFixedHeaderSize);
       hdrSize - pos >= static_cast<int64_t>(kMsgHeaderSize);) {
    std::string_view subfields;
    if (!loadHeader(pos, &subfields) || hdr_.signature[0] != 'J' || hdr_.signature[1] != 'A' ||
        hdr_.signature[2] != 'M' || hdr_.signature[3] != 0) {
      break;
    }
    each(pos, subfields);
    pos += static_cast<int64_t>(kMsgHeaderSize) + hdr_.subfieldLen;
  }
  return lastStatus_;
}

// The delete's steps undone in the opposite order, so that a kill leaves
// a state a killed delete leaves too:
//   1. the index record leads to the header again (still deleted);
//   2. the counters (the live messages and this one);
//   3. the deleted bit cleared: the message is back for every reader.
int16_t JamArea::undeleteMessage(int32_t number) {
  if (!base_.isOpen()) return kStatusLockFailed;
  if (base_.readOnly()) return kStatusLockFailed;
  if (number < base() || !lockBase())
    return number < base() ? msgarea::kStatusNoDeletedMessage : kStatusLockFailed;
  const int64_t i = number - base();
  int16_t status = msgarea::kStatusNoDeletedMessage;
  IndexRecord rec;
  // The newest header of the number that is deleted: the one its record
  // led to last.
  int64_t found = -1;
  uint32_t toCrc = kNoCrc;
  forEachHeader([&](int64_t pos, std::string_view subfields) {
    if (hdr_.msgNum != static_cast<uint32_t>(number) || (hdr_.attribute & kAttrDeleted) == 0)
      return;
    found = pos;
    SubfieldReader reader(subfields, hdr_.subfieldLen);
    Subfield sf;
    std::string to;
    while (reader.next(&sf)) {
      if (sf.id == kSfReceiverName) to.assign(sf.data);
    }
    toCrc = jamNameCrc(to);
  });
  if (found >= 0 && base_.freshRecord(i, &rec) && (!rec.inUse() || rec.hdrOffset == found)) {
    status = kStatusOk;
    if (!rec.inUse()) {
      IndexRecord back;
      back.toCrc = toCrc;
      back.hdrOffset = found;
      status = base_.putRecord(i, back);
    }
    // Counted from the index, not one more than the counter says: a run
    // killed after this step, run again, must not count the message twice.
    uint32_t live = 0;
    if (status == kStatusOk) status = base_.countLive(base_.recordCount(), &live);
    if (status == kStatusOk) {
      base_.fixed().activeMsgs = live + 1;
      status = base_.writeCounters();
    }
    if (status == kStatusOk) {
      current_ = number;
      base_.forgetHeaders();
      readHeader();
      hdr_.attribute &= ~kAttrDeleted;
      status = putHeader();
      if (status == kStatusOk)
        status = base_.writeCounters();  // the change counted, as a rewrite counts it
    }
  }
  int16_t unlocked = unlockStatus();
  return status != kStatusOk ? status : unlocked;
}

}  // namespace jam
