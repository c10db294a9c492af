// Last-read numbers of a Squish base: ".sql" holds one 32-bit number per
// user index, at 4 x index; a file too short to hold it means 0.
#include <array>

#include "formats/squish/squish_base.h"
#include "support/coding.h"

namespace squish {

namespace {

int64_t recordEnd(int32_t user) {
  return (static_cast<int64_t>(user) + 1) * static_cast<int64_t>(kLastReadSize);
}

}  // namespace

int32_t SquishBase::lastRead(int32_t user) {
  if (!locationValid_ || user < 0) return 0;
  const std::string name = fileName(kLastReadExt);
  if (files::fileSizeByName(name) < recordEnd(user)) return 0;
  std::array<uint8_t, kLastReadSize> raw{};
  std::size_t got = 0;
  lastStatus_ = files::readFileBlock(name, raw.data(), raw.size(), recordEnd(user) - 4, &got);
  if (lastStatus_ != platform::kStatusOk || got < raw.size()) return 0;
  return static_cast<int32_t>(support::decodeFixed32(raw.data()));
}

void SquishBase::setLastRead(int32_t user, int32_t number) {
  if (!locationValid_ || user < 0) return;
  if (readOnly_ && open_) {
    lastStatus_ = kStatusLockFailed;
    return;
  }
  const std::string name = fileName(kLastReadExt);
  lastStatus_ = platform::kStatusOk;
  if (files::fileSizeByName(name) < recordEnd(user)) {
    lastStatus_ = files::extendFile(name, recordEnd(user));
  }
  if (lastStatus_ != platform::kStatusOk) return;
  std::array<uint8_t, kLastReadSize> raw{};
  support::encodeFixed32(raw.data(), static_cast<uint32_t>(number));
  lastStatus_ = files::writeFileBlock(name, raw.data(), raw.size(), recordEnd(user) - 4);
}

}  // namespace squish
