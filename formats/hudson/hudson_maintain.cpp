// Undelete: a deleted Hudson message keeps its header and text blocks
// until a pack, and only its bit and its index number say it is gone.
#include <array>

#include "formats/hudson/hudson_area.h"

namespace hudson {

using platform::kStatusAccessDenied;
using platform::kStatusBadHandle;
using platform::kStatusOk;

// The delete's steps undone in the same order (header, name index, number
// index, counters at the lock's release), so that a kill leaves what a
// killed delete leaves, which repair mends.
int16_t HudsonArea::undeleteMessage(int32_t number) {
  if (!open_) return kStatusBadHandle;
  if (readOnly_) return kStatusLockFailed;
  const int64_t records = hdr_.size() / static_cast<int64_t>(kHeaderSize);
  std::array<uint8_t, kHeaderSize> raw{};
  // The newest header of that number: a number given again after a pack
  // names the later message.
  for (int64_t r = records - 1; r >= 0; --r) {
    if (!loadHeader(r, raw.data())) continue;
    const MsgHeader seen = decodeMsgHeader(raw.data());
    if (seen.board != board_ || seen.number != number || (seen.msgAttr & kMsgDeleted) == 0)
      continue;
    record_ = r;
    return changeStored([this, number](MsgHeader& h) {
      if (h.number != number || (h.msgAttr & kMsgDeleted) == 0)
        return msgarea::kStatusNoDeletedMessage;
      h.msgAttr &= static_cast<uint8_t>(~kMsgDeleted);
      if (int16_t status = storeRecords(h, true); status != kStatusOk) return status;
      ++counters_.total;
      if (h.board >= 1 && h.board <= kBoardCount) ++counters_.countOf(h.board);
      countersDirty_ = true;
      std::array<uint8_t, kHeaderSize> back{};
      encodeMsgHeader(h, back.data());
      takeHeader(record_, back.data());
      return kStatusOk;
    });
  }
  return msgarea::kStatusNoDeletedMessage;
}

}  // namespace hudson
