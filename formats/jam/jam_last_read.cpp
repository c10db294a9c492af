// JamArea: the last-read records of the ".jlr" file, one per user, found by
// the user's number.
#include <array>

#include "formats/jam/jam_area.h"

namespace jam {

namespace {

using platform::kStatusDiskError;
using platform::kStatusOk;

constexpr std::size_t kLastReadBlock = 100;  // records read at a time

}  // namespace

bool JamArea::findLastRead(files::SharedFile& file, int32_t user, int64_t* pos,
                           LastReadRecord* rec) {
  std::array<uint8_t, kLastReadBlock * kLastReadRecordSize> block{};
  int64_t at = 0;
  for (;;) {
    std::size_t got = 0;
    if (!file.readAtRetry(at, block.data(), block.size(), &got)) {
      lastStatus_ = failedStatus();
      return false;
    }
    std::size_t n = got / kLastReadRecordSize;
    bool found = false;
    for (std::size_t i = 0; i < n; ++i) {
      LastReadRecord r = decodeLastRead(block.data() + i * kLastReadRecordSize);
      if (r.userId == static_cast<uint32_t>(user)) {
        *rec = r;
        *pos = at + static_cast<int64_t>(i * kLastReadRecordSize);
        found = true;  // the last match of the block counts
      }
    }
    if (found) return true;
    if (got < block.size()) return false;
    at += static_cast<int64_t>(got);
  }
}

int32_t JamArea::getLastRead(int32_t user) {
  files::SharedFile file;
  file.bindFile(base_.fileName(kLastReadExt));
  if (!base_.locationValid() || !file.openRetry(platform::kModeReadShared)) {
    lastStatus_ = failedStatus();
    return 0;
  }
  lastStatus_ = kStatusOk;
  int64_t pos = 0;
  LastReadRecord rec;
  return findLastRead(file, user, &pos, &rec) ? static_cast<int32_t>(rec.highRead) : 0;
}

void JamArea::setLastRead(int32_t user, int32_t number) {
  if (base_.readOnly()) {
    lastStatus_ = kStatusLockFailed;
    return;
  }
  files::SharedFile file;
  file.bindFile(base_.fileName(kLastReadExt));
  bool opened = base_.locationValid() && file.openRetry(platform::kModeReadWriteShared);
  // A base without a last-read file (other programs create none) gets one
  // now, so that the record is kept; one made meanwhile is used as it is.
  if (!opened && base_.locationValid() && files::lastIoError() == platform::kStatusFileNotFound) {
    int16_t made = files::createNewFile(file.name());
    opened = (made == kStatusOk || made == platform::kStatusFileExists) &&
             file.openRetry(platform::kModeReadWriteShared);
  }
  if (!opened) {
    lastStatus_ = failedStatus();
    return;
  }
  lastStatus_ = kStatusOk;
  int64_t pos = 0;
  LastReadRecord rec;
  if (!findLastRead(file, user, &pos, &rec)) {
    if (lastStatus_ != kStatusOk) return;
    int64_t size = file.size();
    if (size < 0) {
      lastStatus_ = kStatusDiskError;
      return;
    }
    pos = size / static_cast<int64_t>(kLastReadRecordSize) *
          static_cast<int64_t>(kLastReadRecordSize);
    rec = LastReadRecord();
    rec.userCrc = static_cast<uint32_t>(user);
    rec.userId = static_cast<uint32_t>(user);
  }
  rec.lastRead = static_cast<uint32_t>(number);
  rec.highRead = static_cast<uint32_t>(number);
  std::array<uint8_t, kLastReadRecordSize> raw{};
  encodeLastRead(rec, raw.data());
  if (!file.writeAtRetry(pos, raw.data(), raw.size())) lastStatus_ = failedStatus();
}

}  // namespace jam
