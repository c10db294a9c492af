// JamBase's header lock, and what the first take verifies: the counters,
// read fresh, and what a writer killed half-way left at the tail of the
// files.
//
// Other Linux FidoNet programs lock byte 0 of the header file with POSIX
// record locks; ours is an open-file-description lock on the same byte,
// which conflicts with theirs and, unlike a record lock, is not dropped
// when some other descriptor of the file in this process closes.
//
// The order of a new message's steps (JamBase::storeMessage) lets a kill
// leave no more than this behind, all of it past what the index holds:
// - text bytes past the last text: never referenced, harmless, left;
// - the new message's header, torn or whole, without its index record:
//   never listed. A torn one was never counted (the counters follow the
//   whole header), and the take cuts it off. A whole one may have been
//   counted, and nothing in the files says whether, so the take counts the
//   live messages again: the only time a take reads the whole index, and
//   only after a kill. The whole header itself stays where it is, unlisted,
//   and the next message goes in after it: an index cut short by damage
//   looks the same, and the header may then be a message that repair
//   brings back;
// - a torn last index record: cut off.
// A kill inside a delete or a header rewrite leaves nothing for the take
// (see there).
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "formats/jam/jam_base.h"
#include "support/coding.h"

namespace jam {

namespace {

using platform::kStatusOk;

constexpr int64_t kRecordBytes = static_cast<int64_t>(kIndexRecordSize);
// How far back from the end of the index the take looks for the last
// message still indexed; past that many deleted ones it leaves the tail to
// repair rather than read on.
constexpr int64_t kTailRecords = 64;
constexpr uint8_t kSignature[4] = {'J', 'A', 'M', 0};
constexpr int64_t kAttributeOffset = 52;  // in a message header

}  // namespace

bool JamBase::lock() {
  const int16_t status = readOnly_ ? kStatusLockFailed : lock_.take();
  if (status != kStatusOk) *status_ = status;
  return status == kStatusOk;
}

int16_t JamBase::unlock() {
  int16_t status = lock_.release();
  if (status == files::kStatusLockNotHeld) status = kStatusLockFailed;
  if (status != kStatusOk) *status_ = status;
  return status;
}

int16_t JamBase::lockForRepair(bool lookOnly, std::vector<std::string>* mends) {
  lookOnly_ = lookOnly;
  mendLines_ = mends;
  const int16_t status = lock_.take();
  lookOnly_ = false;
  mendLines_ = nullptr;
  return status;
}

// The counters are changed only from a fresh copy; without one the lock is
// of no use, and writing a stale copy back would undo others. The tail is
// looked at unless the files have the sizes our own last hold left them
// with: then nobody has appended since, and what we appended was whole.
int16_t JamBase::lockTaken() {
  const Ends left = afterRelease_;
  afterRelease_ = Ends();
  tailCut_ = -1;
  int16_t status = readOnly_ ? kStatusOk : finishPack();
  if (status == kStatusOk) status = readFixedHeader();
  // Without an index (repair is about to build one) there is no tail to judge.
  if (status == kStatusOk && idxFile_.isOpen()) {
    const int64_t hdrSize = hdrFile_.size();
    const int64_t idxSize = idxFile_.size();
    if (hdrSize < 0 || idxSize < 0) {
      status = failedStatus();
    } else if (left.text < 0 || hdrSize != left.headers || idxSize != left.records * kRecordBytes) {
      status = mendTail(hdrSize, idxSize);
    }
    // What a message stored now needs to know, unless a mend changed it.
    // The text file is not asked when nobody has changed the base since our
    // last hold (the counter and the other two files as we left them): a
    // writer that got no further than its text left bytes that no header
    // names, and the next text may go over them.
    const bool asLeft = left.text >= 0 && fixed_.modCounter == left.modCounter &&
                        hdrSize == left.headers && idxSize == left.records * kRecordBytes;
    const int64_t txtSize = !txtFile_.isOpen() ? -1 : asLeft ? left.text : txtFile_.size();
    if (status == kStatusOk && tailCut_ < 0 && idxSize % kRecordBytes == 0 && txtSize >= 0) {
      ends_ = {txtSize, hdrSize, idxSize / kRecordBytes};
    }
  }
  if (status != kStatusOk) *status_ = status;
  return status;
}

// Every change has written its counters at its place in its order already.
int16_t JamBase::lockReleasing() {
  afterRelease_ = ends_;
  afterRelease_.modCounter = fixed_.modCounter;
  ends_ = Ends();  // others may append once the lock is gone
  return kStatusOk;
}

// The modification counter and the active count, which lie side by side:
// one write of 8 bytes, not the whole fixed header.
int16_t JamBase::writeCounters() {
  std::array<uint8_t, 8> raw{};
  support::encodeFixed32(raw.data(), fixed_.modCounter);
  support::encodeFixed32(raw.data() + 4, fixed_.activeMsgs);
  return hdrFile_.writeAtRetry(8, raw.data(), raw.size()) ? kStatusOk : failedStatus();
}

void JamBase::noteMend(std::string line) {
  if (mendLines_ != nullptr) mendLines_->push_back(std::move(line));
}

// Where the headers of the indexed messages end: past the header of the
// last message still indexed and past the headers of the deleted messages
// numbered after it that follow it. 0 when the take cannot tell cheaply.
int16_t JamBase::tailEnd(int64_t records, int64_t hdrSize, int64_t* end) {
  *end = 0;
  // The end of the whole header of message `number` at `pos`; -1 when
  // there is none.
  auto headerEnd = [this, hdrSize](int64_t pos, int64_t number, int64_t* next) -> int16_t {
    *next = -1;
    std::array<uint8_t, kMsgHeaderSize> raw{};
    std::size_t got = 0;
    if (!hdrFile_.readAtRetry(pos, raw.data(), raw.size(), &got)) return failedStatus();
    if (got < raw.size() || std::memcmp(raw.data(), kSignature, 4) != 0) return kStatusOk;
    const MsgHeader h = decodeMsgHeader(raw.data());
    const int64_t e = pos + static_cast<int64_t>(kMsgHeaderSize) + h.subfieldLen;
    if (h.msgNum == number && e <= hdrSize) *next = e;
    return kStatusOk;
  };
  int64_t pos = static_cast<int64_t>(kFixedHeaderSize);
  int64_t number = firstNumber();  // whose header may lie at pos
  if (records > 0) {
    const int64_t first = std::max<int64_t>(0, records - kTailRecords);
    std::array<uint8_t, kTailRecords * kIndexRecordSize> raw{};
    const std::size_t want = static_cast<std::size_t>((records - first) * kRecordBytes);
    std::size_t got = 0;
    if (!idxFile_.readAtRetry(first * kRecordBytes, raw.data(), want, &got)) return failedStatus();
    int64_t last = -1;
    for (int64_t i = records - 1; i >= first && last < 0; --i) {
      if (decodeIndexRecord(raw.data() + (i - first) * kRecordBytes).inUse()) last = i;
    }
    if (last < 0 && first > 0) return kStatusOk;
    if (last >= 0) {
      int64_t next = -1;
      const int64_t at = decodeIndexRecord(raw.data() + (last - first) * kRecordBytes).hdrOffset;
      if (int16_t status = headerEnd(at, firstNumber() + last, &next); status != kStatusOk)
        return status;
      if (next < 0) return kStatusOk;  // not where its record says: not ours to judge
      pos = next;
      number = firstNumber() + last + 1;
    }
  }
  for (; number < firstNumber() + records; ++number) {
    int64_t next = -1;
    if (int16_t status = headerEnd(pos, number, &next); status != kStatusOk) return status;
    if (next < 0) break;
    pos = next;
  }
  *end = pos;
  return kStatusOk;
}

// Live messages: records in use whose header is not marked deleted. A
// header that cannot be read counts as live, as the walk shows it.
int16_t JamBase::countLive(int64_t records, uint32_t* live) {
  constexpr int64_t kBlock = 4096;
  std::vector<uint8_t> block(static_cast<std::size_t>(kBlock * kRecordBytes));
  uint32_t n = 0;
  for (int64_t first = 0; first < records; first += kBlock) {
    const std::size_t want =
        static_cast<std::size_t>(std::min(records - first, kBlock) * kRecordBytes);
    std::size_t got = 0;
    if (!idxFile_.readAtRetry(first * kRecordBytes, block.data(), want, &got))
      return failedStatus();
    for (std::size_t k = 0; k + kIndexRecordSize <= got; k += kIndexRecordSize) {
      const IndexRecord rec = decodeIndexRecord(block.data() + k);
      if (!rec.inUse()) continue;
      std::array<uint8_t, 4> attr{};
      std::size_t have = 0;
      if (!hdrFile_.readAtRetry(rec.hdrOffset + kAttributeOffset, attr.data(), attr.size(), &have))
        return failedStatus();
      if (have == attr.size() && (support::decodeFixed32(attr.data()) & kAttrDeleted) != 0)
        continue;
      ++n;
    }
  }
  *live = n;
  return kStatusOk;
}

// The cheap look of the first take (see the top of this file). Each mend
// is one step, and a kill between them leaves the evidence of the others
// for the next take.
int16_t JamBase::mendTail(int64_t hdrSize, int64_t idxSize) {
  const int64_t records = idxSize / kRecordBytes;
  const bool tornRecord = idxSize % kRecordBytes != 0;

  int64_t end = 0;
  if (int16_t status = tailEnd(records, hdrSize, &end); status != kStatusOk) return status;
  // Past the last indexed header only the next number's header, torn or
  // ending where the file ends, is a killed writer's: anything else (a
  // program that appends a changed header and points its record at it) is
  // left alone.
  bool orphan = false;
  bool whole = false;
  if (end >= static_cast<int64_t>(kFixedHeaderSize) && hdrSize > end) {
    std::array<uint8_t, kMsgHeaderSize> raw{};
    std::size_t got = 0;
    if (!hdrFile_.readAtRetry(end, raw.data(), raw.size(), &got)) return failedStatus();
    orphan = std::memcmp(raw.data(), kSignature, std::min<std::size_t>(got, 4)) == 0;
    if (orphan && got == raw.size()) {
      const MsgHeader h = decodeMsgHeader(raw.data());
      const int64_t hEnd = end + static_cast<int64_t>(kMsgHeaderSize) + h.subfieldLen;
      orphan = h.msgNum == firstNumber() + records && hEnd >= hdrSize;
      whole = hEnd == hdrSize;
    }
  }

  if (orphan && whole) {
    uint32_t live = 0;
    if (int16_t status = countLive(records, &live); status != kStatusOk) return status;
    if (live != fixed_.activeMsgs) {
      noteMend("JAM: the active count said " + std::to_string(fixed_.activeMsgs) +
               ", the index holds " + std::to_string(live) + " live messages");
      fixed_.activeMsgs = live;
      if (!lookOnly_) {
        if (int16_t status = writeCounters(); status != kStatusOk) return status;
      }
    }
  }
  if (orphan && !whole) {
    noteMend("JAM: cut off the torn header of a killed writer at " + std::to_string(end) + " of " +
             std::to_string(hdrSize) + " bytes of the header file");
    tailCut_ = end;
    if (!lookOnly_ && !hdrFile_.truncate(end)) return failedStatus();
  }
  if (tornRecord) {
    noteMend("JAM: cut off a torn index record (" + std::to_string(idxSize) + " bytes)");
    if (!lookOnly_ && !idxFile_.truncate(records * kRecordBytes)) return failedStatus();
  }
  return kStatusOk;
}

}  // namespace jam
