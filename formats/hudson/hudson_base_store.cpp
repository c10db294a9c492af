// HudsonBase: the file steps of storing a new message, rewriting and
// deleting stored ones.
//
// Every change runs under the base lock, in an order that a kill before
// any step leaves a base that opens with every stored message whole:
// - A new message: its text blocks, its header, its name record, its
//   export entry, its number record, the counters. Walks find a message
//   through its number record, so it shows only once all it points at is
//   there. A kill before the number record leaves the header (and maybe
//   the name record and export entry) ahead of the number index; one
//   before the counters leaves a message the counters do not know yet.
//   The next writer of ours finds both at the files' ends and mends them
//   (hudson_mend.cpp), so the next number is past the killed one's.
// - A rewrite or delete: the header, the name record, the number record,
//   then (at the lock's release) the counters. The header is what repair
//   derives the rest from; a kill after it leaves the indexes or counters
//   of that one message behind the header, in the middle of the base, for
//   news-area repair.
// - A rewrite that changes the export state keeps the list from naming a
//   message whose header does not wait: one that comes to wait gets its
//   header first and its list entry after; one that stops waiting leaves
//   the list first (the list written beside and renamed over the old) and
//   its header after. A kill between the two leaves a waiting header that
//   the list misses, never a sent message that a tosser would send again;
//   the same rewrite done again completes it.
#include <array>
#include <cstring>
#include <functional>

#include "files/whole_file.h"
#include "formats/hudson/hudson_base.h"
#include "formats/hudson/hudson_new_message.h"
#include "support/coding.h"

namespace hudson {

namespace {

using platform::kStatusDiskError;
using platform::kStatusFileNotFound;
using platform::kStatusOk;

}  // namespace

// The export list of an echomail or netmail area gets the record number of
// the new header. Opened (or made) here; *size tells where it ended before,
// so that a failed store can take the entry back.
int16_t HudsonBase::appendExportEntry(files::SharedFile* list, int64_t record, int64_t* size) {
  const std::string path = pathOf(areaKind_ == msgarea::kAreaEcho ? kEchomailName : kNetmailName);
  list->bindFile(path);
  if (!list->openRetry(platform::kModeReadWriteShared)) {
    if (files::lastIoError() != kStatusFileNotFound) return files::lastIoErrorOr(kStatusDiskError);
    int16_t status = files::writeFileBlock(path, nullptr, 0);
    if (status != kStatusOk) return status;
    if (!list->openRetry(platform::kModeReadWriteShared)) {
      return files::lastIoErrorOr(kStatusDiskError);
    }
  }
  *size = list->size();
  if (*size < 0) return kStatusDiskError;
  std::array<uint8_t, kExportSize> raw{};
  support::encodeFixed16(raw.data(), static_cast<uint16_t>(record));
  // A torn entry at the end (a writer that died) is overwritten.
  const int64_t at = *size / static_cast<int64_t>(kExportSize) * static_cast<int64_t>(kExportSize);
  if (!list->writeAtRetry(at, raw.data(), raw.size())) {
    return files::lastIoErrorOr(kStatusDiskError);
  }
  return kStatusOk;
}

int16_t HudsonBase::store(MsgHeader* header, bool exportMark, HudsonNewMessage& message,
                          int64_t* stored) {
  *stored = -1;
  files::BaseLock::Scope lock(lock_);
  if (!lock.ok()) return kStatusLockFailed;
  int16_t status = append(header, exportMark, message, stored);
  // The lock taken here goes on every path: held on, it would stall every
  // other program on the base.
  if (lock.release() != kStatusOk && status == kStatusOk) status = kStatusLockFailed;
  // Stored. Other programs see it at once; the disk gets it now too.
  if (*stored >= 0) files::SharedFile::flushFiles({&txt_, &hdr_, &toIdx_, &idx_, &info_});
  return status;
}

// Under the lock: text blocks, header, name record, export entry, number
// record, counters. Readers find a message through its index records, and
// those come after everything they point at; a step that fails takes back
// what the earlier ones appended, so the base is as it was.
int16_t HudsonBase::append(MsgHeader* header, bool exportMark, HudsonNewMessage& message,
                           int64_t* stored) {
  const int64_t txtSize = txt_.size();
  const int64_t hdrSize = hdr_.size();
  const int64_t idxSize = idx_.size();
  const int64_t toSize = toIdx_.size();
  if (txtSize < 0 || hdrSize < 0 || idxSize < 0 || toSize < 0) return kStatusDiskError;
  const int64_t record = hdrSize / static_cast<int64_t>(kHeaderSize);
  // Appending to files out of step would tie the new records to others'.
  if (idxSize / static_cast<int64_t>(kIdxSize) != record ||
      toSize / static_cast<int64_t>(kToIdxSize) != record) {
    return kStatusBrokenBase;
  }
  const bool exports =
      exportMark && (areaKind_ == msgarea::kAreaEcho || areaKind_ == msgarea::kAreaNetmail);
  // 0xFFFF marks a deleted number; export entries hold 16-bit records.
  if (counters_.highest >= kHighestNumber || (exports && record > 0xFFFF)) {
    return kStatusNumbersUsedUp;
  }
  const int64_t start = txtSize / static_cast<int64_t>(kBlockSize);
  const int64_t blocks = header->blockCount;
  if (start > static_cast<int64_t>(kMaxTextBlocks) || start + blocks > 0x10000) {
    return kStatusTextFull;
  }
  header->number = static_cast<uint16_t>(counters_.highest + 1);
  header->startBlock = static_cast<uint16_t>(start);
  const HudsonNewMessage::Bytes bytes = message.bytesFor(*header);

  const MsgInfo before = counters_;
  ++counters_.highest;
  ++counters_.total;
  ++counters_.countOf(board_);

  // Each step: the file, where its new bytes go, the bytes.
  struct Step {
    files::SharedFile* file;
    int64_t at;
    const uint8_t* bytes;
    std::size_t size;
  };
  const Step steps[] = {
      {&txt_, start * static_cast<int64_t>(kBlockSize),
       reinterpret_cast<const uint8_t*>(bytes.blocks.data()), bytes.blocks.size()},
      {&hdr_, record * static_cast<int64_t>(kHeaderSize), bytes.header.data(), bytes.header.size()},
      {&toIdx_, record * static_cast<int64_t>(kToIdxSize), bytes.name.data(), bytes.name.size()},
  };
  std::size_t done = 0;
  int16_t status = kStatusOk;
  for (const Step& s : steps) {
    if (!s.file->writeAtRetry(s.at, s.bytes, s.size)) {
      status = files::lastIoErrorOr(kStatusDiskError);
      break;
    }
    ++done;
  }
  files::SharedFile list;
  int64_t listSize = -1;
  if (status == kStatusOk && exports) status = appendExportEntry(&list, record, &listSize);
  if (status == kStatusOk && !idx_.writeAtRetry(record * static_cast<int64_t>(kIdxSize),
                                                bytes.number.data(), bytes.number.size())) {
    status = files::lastIoErrorOr(kStatusDiskError);
  }
  if (status == kStatusOk) status = writeCounters();
  if (status == kStatusOk) {
    // The counters went out with the message (and with what the lock's
    // take mended of them).
    countersDirty_ = false;
    *stored = record;
    return kStatusOk;
  }

  // Take it all back, in the reverse order.
  counters_ = before;
  if (writeCounters() == kStatusOk) countersDirty_ = false;
  idx_.truncate(record * static_cast<int64_t>(kIdxSize));
  if (listSize >= 0) list.truncate(listSize);
  for (std::size_t i = done; i > 0; --i) steps[i - 1].file->truncate(steps[i - 1].at);
  if (done < 3) {
    // The step that failed may have written part of its bytes.
    steps[done].file->truncate(steps[done].at);
  }
  return status;
}

// ---------------------------------------------------------------------------
// Changing stored messages

// The three records of `record` as `h` says: the header, its name record
// (the recipient or a mark) and its number record (0xFFFF once deleted).
// What was read of them before is read afresh afterwards.
// A number that changes (a delete) changes in two bytes, and a walk that
// met only one of them would take the record for another message and pass
// over the ones after it; so the record leaves its board first (one byte)
// and is passed over by every walk, whatever its number says meanwhile.
int16_t HudsonBase::storeRecords(int64_t record, const MsgHeader& h, bool numberChanges) {
  std::array<uint8_t, kHeaderSize> hdrRaw{};
  encodeMsgHeader(h, hdrRaw.data());
  std::array<uint8_t, kToIdxSize> toRaw{};
  encodeToIdx(toIdxNameOf(h), toRaw.data());
  std::array<uint8_t, kIdxSize> idxRaw{};
  encodeIdxRecord({idxNumberOf(h), h.board}, idxRaw.data());
  filesChanged(/*textsMoved=*/false);
  const int64_t idxAt = record * static_cast<int64_t>(kIdxSize);
  const uint8_t noBoard = 0;
  if (!hdr_.writeAtRetry(record * static_cast<int64_t>(kHeaderSize), hdrRaw.data(),
                         hdrRaw.size()) ||
      !toIdx_.writeAtRetry(record * static_cast<int64_t>(kToIdxSize), toRaw.data(), toRaw.size()) ||
      (numberChanges && !idx_.writeAtRetry(idxAt + 2, &noBoard, 1)) ||
      !idx_.writeAtRetry(idxAt, idxRaw.data(), idxRaw.size())) {
    return files::lastIoErrorOr(kStatusDiskError);
  }
  return kStatusOk;
}

int16_t HudsonBase::changeStored(int64_t record, const std::function<int16_t(MsgHeader&)>& change) {
  files::BaseLock::Scope lock(lock_);
  if (!lock.ok()) return kStatusLockFailed;
  std::array<uint8_t, kHeaderSize> raw{};
  int16_t status = kStatusOk;
  if (headerAt(record, raw.data(), /*fresh=*/true)) {
    MsgHeader current = decodeMsgHeader(raw.data());
    status = change(current);
  } else {
    status = files::lastIoErrorOr(kStatusDiskError);
  }
  const int16_t unlocked = lock.release();
  return status != kStatusOk ? status : unlocked;
}

// The export list of the area's kind with or without `record`; other
// entries stay in their order.
int16_t HudsonBase::listExport(int64_t record, bool on) {
  const std::string path = pathOf(areaKind_ == msgarea::kAreaEcho ? kEchomailName : kNetmailName);
  std::string list;
  if (files::readWholeFile(path, &list) != kStatusOk) list.clear();
  std::string kept;
  bool listed = false;
  for (std::size_t at = 0; at + kExportSize <= list.size(); at += kExportSize) {
    const bool ours =
        support::decodeFixed16(reinterpret_cast<const uint8_t*>(list.data()) + at) == record;
    listed = listed || ours;
    if (!ours) kept.append(list, at, kExportSize);
  }
  if (on) {
    if (listed) return kStatusOk;
    files::SharedFile file;
    int64_t size = 0;
    return appendExportEntry(&file, record, &size);
  }
  return listed ? files::replaceFileAtomically(path, kept, ".exp") : kStatusOk;
}

// A message that stops waiting leaves the list before its header changes;
// one that comes to wait gets its header first.
int16_t HudsonBase::rewriteStored(int64_t record, const MsgHeader& current, const MsgHeader& h) {
  const uint8_t bit = pendingBit();
  const bool waited = (current.msgAttr & bit) != 0, waits = (h.msgAttr & bit) != 0;
  int16_t status = bit != 0 && waited && !waits ? listExport(record, false) : kStatusOk;
  if (status == kStatusOk) status = storeRecords(record, h, idxNumberOf(current) != idxNumberOf(h));
  if (status == kStatusOk && bit != 0 && waits && !waited) status = listExport(record, true);
  return status;
}

// From the header as the file holds it under the lock: a message that
// another program deleted meanwhile is not counted off twice.
int16_t HudsonBase::markDeleted(int64_t record, MsgHeader& h) {
  const bool wasDeleted = (h.msgAttr & kMsgDeleted) != 0;
  h.msgAttr |= kMsgDeleted;
  int16_t status = storeRecords(record, h, !wasDeleted);
  if (status != kStatusOk) return status;
  if (!wasDeleted) {
    if (counters_.total > 0) --counters_.total;
    if (h.board >= 1 && h.board <= kBoardCount && counters_.countOf(h.board) > 0) {
      --counters_.countOf(h.board);
    }
    countersDirty_ = true;
  }
  return status;
}

// The delete's steps undone in the same order (header, name index, number
// index, counters at the lock's release), so that a kill leaves what a
// killed delete leaves, which repair mends.
int16_t HudsonBase::markUndeleted(int64_t record, MsgHeader& h) {
  h.msgAttr &= static_cast<uint8_t>(~kMsgDeleted);
  if (int16_t status = storeRecords(record, h, true); status != kStatusOk) return status;
  ++counters_.total;
  if (h.board >= 1 && h.board <= kBoardCount) ++counters_.countOf(h.board);
  countersDirty_ = true;
  return kStatusOk;
}

}  // namespace hudson
