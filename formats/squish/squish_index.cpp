/*
 * Serves records of the index by position through a small cache of file pages. load settles how
 * many records count and looks for a doubled one; from then on at turns a position into a file
 * place, and page finds or reads the page holding it. The searches go through at, so a lookup may
 * read the file and push out pages. append and set only update the counts and kept pages, while
 * erase and rewriteFrom write the file through moveDown and then drop the pages in settle. Only
 * the address of the file is kept, so it must outlive the use of the index.
 */
#include "formats/squish/squish_index.h"

#include <algorithm>

#include "platform/env.h"

namespace squish {

// The caller's count may exceed what the file holds, so the smaller number wins, and the division
// drops a partial record at the end. A failure ends in clear, which forgets the file too.
int16_t SquishIndex::load(files::SharedFile& file, uint32_t count) {
  clear();
  int64_t size = file.size();
  if (size < 0) return platform::kStatusDiskError;
  file_ = &file;
  const std::size_t records = static_cast<std::size_t>(size) / kIndexRecordSize;
  const std::size_t n = std::min<std::size_t>(count, records);
  std::vector<IndexRecord> run;
  int16_t status = platform::kStatusOk;
  // The pair a stopped move left is looked for in a small index always (it
  // is read whole, in one read), in a large one run by run while the mark
  // of a deletion stands past the last record.
  const bool small = n <= kPageRecords * kPagesKept;
  bool look = small;
  if (!small && records > n) {
    status = readFile(records - 1, 1, &run);
    look = status == platform::kStatusOk && run.size() == 1 && run[0].hash == kHashBeingDeleted;
  }
  const std::size_t step = small ? std::max<std::size_t>(n, 1) : kPageRecords;
  // Carried over from run to run, so that a pair split by a run border (records 1023 and 1024) is
  // still found.
  uint32_t before = 0;
  for (std::size_t first = 0;
       look && status == platform::kStatusOk && first < n && (small || passedOver_ == kNone);
       first += step) {
    status = readFile(first, std::min(step, n - first), &run);
    for (std::size_t k = 0; k < run.size() && passedOver_ == kNone; ++k) {
      // The first record has no predecessor; without the test an offset of 0 there would match the
      // initial value of before. Offsets 256, 600, 600, 900 give passedOver_ = 1: size_ becomes 3,
      // and position 1 is read from file place 2.
      if (first + k > 0 && run[k].offset == before) passedOver_ = first + k - 1;
      before = run[k].offset;
    }
  }
  if (small && status == platform::kStatusOk) {
    // Pages are cut only now because keep needs passedOver_ to excuse the doubled number. 2500
    // records make pages of 1024, 1024 and 452.
    for (std::size_t first = 0; first < run.size(); first += kPageRecords) {
      const auto from = run.begin() + static_cast<std::ptrdiff_t>(first);
      keep(first, std::vector<IndexRecord>(from, from + static_cast<std::ptrdiff_t>(std::min(
                                                            kPageRecords, run.size() - first))));
    }
  }
  if (status != platform::kStatusOk) {
    clear();
    return status;
  }
  // A small index is what the one read gave (a file cut meanwhile gives
  // fewer records than it had).
  fileCount_ = small ? run.size() : n;
  size_ = passedOver_ == kNone ? fileCount_ : fileCount_ - 1;
  return platform::kStatusOk;
}

void SquishIndex::clear() {
  file_ = nullptr;
  fileCount_ = 0;
  size_ = 0;
  passedOver_ = kNone;
  rising_ = true;
  status_ = platform::kStatusOk;
  pages_.clear();
}

// A short read still returns kStatusOk with the whole records that arrived, so a caller that needs
// exactly n must check the size of out.
int16_t SquishIndex::readFile(std::size_t first, std::size_t n, std::vector<IndexRecord>* out) {
  out->clear();
  if (file_ == nullptr) return platform::kStatusBadHandle;
  if (n == 0) return platform::kStatusOk;
  std::vector<uint8_t> raw(n * kIndexRecordSize);
  std::size_t got = 0;
  if (!file_->readAtRetry(static_cast<int64_t>(first * kIndexRecordSize), raw.data(), raw.size(),
                          &got)) {
    return files::lastIoErrorOr(platform::kStatusDiskError);
  }
  out->reserve(got / kIndexRecordSize);
  for (std::size_t k = 0; k < got / kIndexRecordSize; ++k) {
    out->push_back(decodeIndexRecord(raw.data() + k * kIndexRecordSize));
  }
  return platform::kStatusOk;
}

// Takes the records read from file position `first` on as a page, in
// place of the one used longest ago when kPagesKept are kept.
SquishIndex::Page* SquishIndex::keep(std::size_t first, std::vector<IndexRecord> records) {
  Page* slot = nullptr;
  if (pages_.size() < kPagesKept) {
    slot = &pages_.emplace_back();
  } else {
    slot = &*std::min_element(pages_.begin(), pages_.end(),
                              [](const Page& a, const Page& b) { return a.used < b.used; });
  }
  slot->first = first;
  slot->used = ++uses_;
  slot->records = std::move(records);
  // The pair a stopped move left names one message twice, by one number.
  for (std::size_t k = 1; k < slot->records.size() && rising_; ++k) {
    if (first + k - 1 == passedOver_) continue;
    if (slot->records[k].umsgid <= slot->records[k - 1].umsgid) rising_ = false;
  }
  // The pointer holds only until the next keep, which may grow pages_ or refill this slot.
  return slot;
}

// Pages start at multiples of kPageRecords in the file: place 2500 lies in the page from 2048.
// REQUIRES: filePos < fileCount_, or the subtraction below could wrap. Stopping at fileCount_
// keeps spare records out.
const SquishIndex::Page* SquishIndex::page(std::size_t filePos) {
  const std::size_t first = filePos / kPageRecords * kPageRecords;
  for (Page& p : pages_) {
    if (p.first == first) {
      p.used = ++uses_;
      return &p;
    }
  }
  std::vector<IndexRecord> records;
  int16_t status = readFile(first, std::min(kPageRecords, fileCount_ - first), &records);
  if (status != platform::kStatusOk) {
    status_ = status;
    return nullptr;
  }
  return keep(first, std::move(records));
}

IndexRecord SquishIndex::at(std::size_t i) {
  const std::size_t fp = filePlace(i);
  const Page* p = i < size_ ? page(fp) : nullptr;
  // A page may be shorter than asked for when the file was cut meanwhile.
  if (p == nullptr || fp - p->first >= p->records.size()) return IndexRecord();
  return p->records[fp - p->first];
}

std::size_t SquishIndex::lowerBound(uint32_t uid) {
  if (rising_) {
    std::size_t lo = 0, hi = size_;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (at(mid).umsgid < uid) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    // The probes above may have read pages that cleared rising_; lo then proves nothing, and the
    // scan decides.
    if (rising_) return lo;
  }
  std::size_t i = 0;
  while (i < size_ && at(i).umsgid < uid) ++i;
  return i;
}

std::size_t SquishIndex::findUid(uint32_t uid, std::size_t hint) {
  if (hint < size_ && at(hint).umsgid == uid) return hint;
  if (rising_) {
    const std::size_t i = lowerBound(uid);
    if (i < size_ && at(i).umsgid == uid) return i;
  }
  // Reached even while rising_ holds, since that speaks only for pages read so far. A number that
  // is not there therefore costs a walk through the whole index.
  for (std::size_t i = 0; i < size_; ++i) {
    if (at(i).umsgid == uid) return i;
  }
  return kNone;
}

// A reused frame can put a later message at a lower offset, so there is no order to search by.
// kNone as hint fails the range test and simply means no hint.
std::size_t SquishIndex::findOffset(uint32_t offset, std::size_t hint) {
  if (hint < size_ && at(hint).offset == offset) return hint;
  for (std::size_t i = 0; i < size_; ++i) {
    if (at(i).offset == offset) return i;
  }
  return kNone;
}

void SquishIndex::append(const IndexRecord& r) {
  const std::size_t fp = fileCount_;
  for (Page& p : pages_) {
    // Only a kept page that ends right at the new place and has room can take the record. With
    // 1024 records the first page is full, and record 1024 is read from the file when asked for.
    if (p.first != kNone && fp >= p.first && fp - p.first == p.records.size() &&
        p.records.size() < kPageRecords) {
      if (!p.records.empty() && r.umsgid <= p.records.back().umsgid) rising_ = false;
      p.records.push_back(r);
    }
  }
  ++fileCount_;
  ++size_;
}

// rising_ needs no new look because the unique number stays the same.
void SquishIndex::set(std::size_t i, const IndexRecord& r) {
  const std::size_t fp = filePlace(i);
  for (Page& p : pages_) {
    if (p.first != kNone && fp >= p.first && fp - p.first < p.records.size()) {
      p.records[fp - p.first] = r;
    }
  }
}

// Reads the file and not the kept pages. As to <= from, a run's write ends no further than the
// places already read. A stop between two runs leaves one doubled record at the border, which load
// can find.
int16_t SquishIndex::moveDown(std::size_t to, std::size_t from) {
  if (file_ == nullptr) return platform::kStatusBadHandle;
  std::vector<IndexRecord> run, tail;
  for (std::size_t done = 0; from + done < size_; done += kPageRecords) {
    const std::size_t v = from + done;
    const std::size_t n = std::min(kPageRecords, size_ - v);
    // A run that spans the passed-over record comes in two reads.
    int16_t status = platform::kStatusOk;
    // With v = 0, n = 10 and passedOver_ = 4, this reads 4 records from place 0 and 6 from place
    // 5. When passedOver_ equals v, filePlace already steps over it and one read is enough.
    if (passedOver_ != kNone && v < passedOver_ && passedOver_ < v + n) {
      status = readFile(v, passedOver_ - v, &run);
      if (status == platform::kStatusOk)
        status = readFile(passedOver_ + 1, v + n - passedOver_, &tail);
      run.insert(run.end(), tail.begin(), tail.end());
    } else {
      status = readFile(filePlace(v), n, &run);
    }
    if (status != platform::kStatusOk) return status;
    // Writing n records from a shorter run would read past its end.
    if (run.size() != n) return platform::kStatusDiskError;
    status = writeIndexRecords(*file_, to + done, run.data(), n);
    if (status != platform::kStatusOk) return status;
  }
  return platform::kStatusOk;
}

// The kept pages are laid out by the old file places, so they must go along with passedOver_.
void SquishIndex::settle() {
  fileCount_ = size_;
  passedOver_ = kNone;
  pages_.clear();
}

int16_t SquishIndex::erase(std::size_t i) {
  int16_t status = moveDown(i, i + 1);
  if (status != platform::kStatusOk) return status;
  // Must come before settle, which copies size_ into fileCount_. Erasing the last position moves
  // nothing and only lowers the count; the file keeps its length here.
  --size_;
  settle();
  return platform::kStatusOk;
}

// With passedOver_ = 1, size_ = 3 and from = 1, file places 2 and 3 are written to 1 and 2, which
// closes the gap.
int16_t SquishIndex::rewriteFrom(std::size_t from) {
  int16_t status = moveDown(from, from);
  if (status != platform::kStatusOk) return status;
  settle();
  return platform::kStatusOk;
}

// Here at is a place in the file, which differs from an index position from passedOver_ on.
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
