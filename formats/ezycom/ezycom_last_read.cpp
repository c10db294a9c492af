// EzycomArea: the board's word in the combined last-read file, and where
// the base finds that file.
//
// The word holds last-read + 1, so 0 means "nothing read"; it reads as 0
// here, as does a file that is missing or too short for the word.
#include "formats/ezycom/ezycom_area.h"
#include "formats/ezycom/ezycom_base.h"
#include "support/coding.h"

namespace ezycom {

namespace {

// Numbers the 16-bit word can hold as last-read + 1.
constexpr int32_t kMaxLastRead = 0xFFFF - 1;

}  // namespace

std::string EzycomBase::lastReadPath() const {
  std::string dir = settings_.lastReadDirectory;
  if (dir.empty()) dir = baseDir_;
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  return dir + std::string(kLastReadName);
}

int32_t EzycomArea::getLastRead(int32_t user) {
  if (!base_.locationValid() || user < 0) return 0;
  uint8_t word[2] = {0, 0};
  std::size_t got = 0;
  const int64_t at = lastReadOffset(base_.board(), user, base_.settings().lastReadRecordLength);
  if (files::readFileBlock(base_.lastReadPath(), word, 2, at, &got) != platform::kStatusOk ||
      got < 2) {
    return 0;
  }
  const uint16_t stored = support::decodeFixed16(word);
  return stored == 0 ? 0 : stored - 1;
}

// A number the word cannot hold is not stored: cut, it would send a reader
// back to a message it has read long ago.
void EzycomArea::setLastRead(int32_t user, int32_t number) {
  if (base_.readOnly() || !base_.locationValid() || user < 0 || number < -1 ||
      number > kMaxLastRead)
    return;
  uint8_t word[2];
  support::encodeFixed16(word, static_cast<uint16_t>(number + 1));
  const int64_t at = lastReadOffset(base_.board(), user, base_.settings().lastReadRecordLength);
  files::writeFileBlock(base_.lastReadPath(), word, 2, at);
}

}  // namespace ezycom
