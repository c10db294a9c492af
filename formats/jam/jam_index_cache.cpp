#include "formats/jam/jam_index_cache.h"

namespace jam {

bool JamIndexCache::locate(files::SharedFile& file, int64_t i, IndexRecord* out, int16_t* status) {
  *status = 0;
  if (i < 0) return false;
  if (!contains(i)) {
    clear();
    int64_t first = i - kBackStep < 0 ? 0 : i - kBackStep;
    std::size_t got = 0;
    if (!file.readAtRetry(first * static_cast<int64_t>(kIndexRecordSize), bytes_.data(),
                          bytes_.size(), &got)) {
      *status = files::lastIoErrorOr(platform::kStatusDiskError);
      return false;
    }
    first_ = first;
    count_ = got / kIndexRecordSize;  // a torn last record is not a record
    if (!contains(i)) return false;
  }
  *out = decodeIndexRecord(bytes_.data() + (i - first_) * kIndexRecordSize);
  return true;
}

int16_t JamIndexCache::update(files::SharedFile& file, int64_t i, const IndexRecord& r) {
  if (!contains(i)) return platform::kStatusDiskError;
  uint8_t* slot = bytes_.data() + (i - first_) * kIndexRecordSize;
  encodeIndexRecord(r, slot);
  // Only the changed record goes back: writing the whole run would undo
  // what other programs changed in it since it was read.
  if (!file.writeAtRetry(i * static_cast<int64_t>(kIndexRecordSize), slot, kIndexRecordSize)) {
    return files::lastIoErrorOr(platform::kStatusDiskError);
  }
  return 0;
}

}  // namespace jam
