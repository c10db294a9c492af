// HudsonBase: last-read numbers in lastread.bbs, one 400-byte record per
// user with an entry per board.
#include <array>

#include "formats/hudson/hudson_base.h"
#include "support/coding.h"

namespace hudson {

int32_t HudsonBase::lastRead(int32_t user) {
  if (!locationValid_ || user < 0) return 0;
  // A user whose record the file does not hold whole has read nothing.
  std::array<uint8_t, kLastReadSize> record{};
  std::size_t got = 0;
  if (files::readFileBlock(pathOf(kLastReadName), record.data(), record.size(),
                           static_cast<int64_t>(user) * static_cast<int64_t>(kLastReadSize),
                           &got) != platform::kStatusOk ||
      got < record.size()) {
    return 0;
  }
  return support::decodeFixed16(record.data() + 2 * (board_ - 1));
}

// Only this board's entry is written: the other 199 of the record may be
// changing in another program at the same time.
void HudsonBase::setLastRead(int32_t user, int32_t number) {
  // A number past the 16-bit entry would be stored cut (70000 as 4464).
  if (!locationValid_ || readOnly_ || user < 0 || number < 0 || number > 0xFFFF) return;
  const std::string path = pathOf(kLastReadName);
  const int64_t end = (static_cast<int64_t>(user) + 1) * static_cast<int64_t>(kLastReadSize);
  if (files::extendFile(path, end) != platform::kStatusOk) return;
  std::array<uint8_t, 2> entry{};
  support::encodeFixed16(entry.data(), static_cast<uint16_t>(number));
  files::writeFileBlock(path, entry.data(), entry.size(), lastReadOffset(user, board_));
}

}  // namespace hudson
