// Undelete: an Ezycom board keeps a deleted message's header record in
// place (the walk still visits it), so its bit is all that goes.
#include "formats/ezycom/ezycom_area.h"

namespace ezycom {

using platform::kStatusAccessDenied;
using platform::kStatusBadHandle;
using platform::kStatusOk;

int16_t EzycomArea::undeleteMessage(int32_t number) {
  if (base_.readOnly()) return kStatusAccessDenied;
  if (newMessage_.composing() || number < 1 || number > base_.records())
    return msgarea::kStatusNoDeletedMessage;
  current_ = number;
  readHeader();
  if (loaded_ != number || (hdr_.msgAttr & kMsgDeleted) == 0)
    return msgarea::kStatusNoDeletedMessage;
  hdr_.msgAttr &= static_cast<uint8_t>(~kMsgDeleted);
  return writeRecord(number);
}

}  // namespace ezycom
