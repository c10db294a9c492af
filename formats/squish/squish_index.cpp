#include "formats/squish/squish_index.h"

#include <algorithm>

#include "platform/env.h"

namespace squish {

int16_t SquishIndex::load(files::SharedFile& file, uint32_t count) {
  clear();
  int64_t size = file.size();
  if (size < 0) return platform::kStatusDiskError;
  std::size_t n = std::min<std::size_t>(count, static_cast<std::size_t>(size) / kIndexRecordSize);
  std::vector<uint8_t> raw(n * kIndexRecordSize);
  std::size_t got = 0;
  if (n > 0 && !file.readAtRetry(0, raw.data(), raw.size(), &got)) {
    return files::lastIoErrorOr(platform::kStatusDiskError);
  }
  n = got / kIndexRecordSize;
  records_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const IndexRecord r = decodeIndexRecord(raw.data() + i * kIndexRecordSize);
    if (passedOver_ == kNone && i + 1 < n &&
        r.offset == decodeIndexRecord(raw.data() + (i + 1) * kIndexRecordSize).offset) {
      passedOver_ = i;
      continue;
    }
    append(r);
  }
  return platform::kStatusOk;
}

void SquishIndex::clear() {
  records_.clear();
  rising_ = true;
  passedOver_ = kNone;
}

std::size_t SquishIndex::lowerBound(uint32_t uid) const {
  if (rising_) {
    auto it = std::lower_bound(records_.begin(), records_.end(), uid,
                               [](const IndexRecord& r, uint32_t u) { return r.umsgid < u; });
    return static_cast<std::size_t>(it - records_.begin());
  }
  std::size_t i = 0;
  while (i < records_.size() && records_[i].umsgid < uid) ++i;
  return i;
}

std::size_t SquishIndex::findUid(uint32_t uid, std::size_t hint) const {
  if (hint < records_.size() && records_[hint].umsgid == uid) return hint;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (records_[i].umsgid == uid) return i;
  }
  return kNone;
}

std::size_t SquishIndex::findOffset(uint32_t offset, std::size_t hint) const {
  if (hint < records_.size() && records_[hint].offset == offset) return hint;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (records_[i].offset == offset) return i;
  }
  return kNone;
}

void SquishIndex::append(const IndexRecord& r) {
  if (!records_.empty() && r.umsgid <= records_.back().umsgid) rising_ = false;
  records_.push_back(r);
}

void SquishIndex::erase(std::size_t i) {
  records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(i));
}

int16_t writeIndexRecords(files::SharedFile& file, std::size_t at, const IndexRecord* records,
                          std::size_t n) {
  if (n == 0) return platform::kStatusOk;
  std::vector<uint8_t> raw(n * kIndexRecordSize);
  for (std::size_t i = 0; i < n; ++i) {
    encodeIndexRecord(records[i], raw.data() + i * kIndexRecordSize);
  }
  if (!file.writeAtRetry(static_cast<int64_t>(at * kIndexRecordSize), raw.data(), raw.size())) {
    return files::lastIoErrorOr(platform::kStatusDiskError);
  }
  return platform::kStatusOk;
}

}  // namespace squish
