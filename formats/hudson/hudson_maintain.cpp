// Undelete: a deleted Hudson message keeps its header and text blocks
// until a pack, and only its bit and its index number say it is gone.
#include <array>

#include "formats/hudson/hudson_area.h"

namespace hudson {

using platform::kStatusAccessDenied;
using platform::kStatusBadHandle;
using platform::kStatusOk;

// The delete undone through the steps of hudson_base_store.cpp.
int16_t HudsonArea::undeleteMessage(int32_t number) {
  if (!base_.isOpen()) return kStatusBadHandle;
  if (base_.readOnly()) return kStatusLockFailed;
  const int64_t records = base_.headers().size() / static_cast<int64_t>(kHeaderSize);
  std::array<uint8_t, kHeaderSize> raw{};
  // The newest header of that number: a number given again after a pack
  // names the later message.
  for (int64_t r = records - 1; r >= 0; --r) {
    if (!base_.headerAt(r, raw.data())) continue;
    const MsgHeader seen = decodeMsgHeader(raw.data());
    if (seen.board != base_.board() || seen.number != number || (seen.msgAttr & kMsgDeleted) == 0)
      continue;
    record_ = r;
    return base_.changeStored(record_, [this, number](MsgHeader& h) {
      if (h.number != number || (h.msgAttr & kMsgDeleted) == 0)
        return msgarea::kStatusNoDeletedMessage;
      if (int16_t status = base_.markUndeleted(record_, h); status != kStatusOk) return status;
      std::array<uint8_t, kHeaderSize> back{};
      encodeMsgHeader(h, back.data());
      takeHeader(record_, back.data());
      return kStatusOk;
    });
  }
  return msgarea::kStatusNoDeletedMessage;
}

}  // namespace hudson
