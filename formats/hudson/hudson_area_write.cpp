// HudsonArea: storing new messages, rewriting and deleting stored ones.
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
#include "formats/hudson/hudson_area.h"
#include "support/coding.h"
#include "support/line_scan.h"
#include "support/strings.h"

namespace hudson {

namespace {

using platform::kStatusBadHandle;
using platform::kStatusDiskError;
using platform::kStatusFileNotFound;
using platform::kStatusOk;

constexpr std::string_view kBlank = "* Blank *";

}  // namespace

void HudsonArea::discardNewMessage() {
  writing_ = false;
  newText_.clear();
  newBlocks_.clear();
}

void HudsonArea::startMessage() {
  takeHeader(-1, nullptr);
  writing_ = true;
  header_.time = "00:00";
  header_.date = "00-00-00";
  header_.to = kBlank;
  header_.from = kBlank;
  header_.subject = kBlank;
  exportMark_ = false;
  lastWasCr_ = true;
  textOverflow_ = false;
}

void HudsonArea::writeText(std::string_view text) {
  if (!writing_) return;
  if (text.size() > kMaxText - newText_.size()) {
    textOverflow_ = true;
    text = text.substr(0, kMaxText - newText_.size());
  }
  newText_.append(text);
  // The last byte that is not LF or 0x8D tells whether the text ends with
  // a finished line.
  for (std::size_t i = text.size(); i > 0; --i) {
    const uint8_t c = static_cast<uint8_t>(text[i - 1]);
    if (c == '\n' || c == support::kSoftCr) continue;
    lastWasCr_ = c == '\r';
    break;
  }
}

void HudsonArea::writeChar(uint8_t c) {
  const char b = static_cast<char>(c);
  writeText(std::string_view(&b, 1));
}

void HudsonArea::writeLine(std::string_view text) {
  writeText(text);
  writeChar('\r');
}

// Netmail points travel in control lines: the header has no room for them.
void HudsonArea::writePoint(const char* keyword, uint16_t point) {
  if (!writing_ || areaKind_ != msgarea::kAreaNetmail || point == 0) return;
  writeLine(std::string("\x01") + keyword + support::intToStr(point));
}

// The export list of an echomail or netmail area gets the record number of
// the new header. Opened (or made) here; *size tells where it ended before,
// so that a failed store can take the entry back.
int16_t HudsonArea::appendExportEntry(files::SharedFile* list, int64_t record, int64_t* size) {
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

// Under the lock: text blocks, header, name record, export entry, number
// record, counters. Readers find a message through its index records, and
// those come after everything they point at; a step that fails takes back
// what the earlier ones appended, so the base is as it was.
int16_t HudsonArea::appendMessage() {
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
      exportMark_ && (areaKind_ == msgarea::kAreaEcho || areaKind_ == msgarea::kAreaNetmail);
  // 0xFFFF marks a deleted number; export entries hold 16-bit records.
  if (counters_.highest >= kHighestNumber || (exports && record > 0xFFFF)) {
    return kStatusNumbersUsedUp;
  }
  const int64_t start = txtSize / static_cast<int64_t>(kBlockSize);
  const int64_t blocks = header_.blockCount;
  if (start > static_cast<int64_t>(kMaxTextBlocks) || start + blocks > 0x10000) {
    return kStatusTextFull;
  }
  header_.number = static_cast<uint16_t>(counters_.highest + 1);
  header_.startBlock = static_cast<uint16_t>(start);

  newBlocks_.clear();
  encodeTextBlocks(newText_, &newBlocks_);
  std::array<uint8_t, kHeaderSize> hdrRaw{};
  encodeMsgHeader(header_, hdrRaw.data());
  std::array<uint8_t, kToIdxSize> toRaw{};
  // A message stored received gets the mark at once, as a later mark would
  // give it.
  encodeToIdx(toIdxNameOf(header_), toRaw.data());
  std::array<uint8_t, kIdxSize> idxRaw{};
  encodeIdxRecord({header_.number, header_.board}, idxRaw.data());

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
       reinterpret_cast<const uint8_t*>(newBlocks_.data()), newBlocks_.size()},
      {&hdr_, record * static_cast<int64_t>(kHeaderSize), hdrRaw.data(), hdrRaw.size()},
      {&toIdx_, record * static_cast<int64_t>(kToIdxSize), toRaw.data(), toRaw.size()},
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
  if (status == kStatusOk &&
      !idx_.writeAtRetry(record * static_cast<int64_t>(kIdxSize), idxRaw.data(), idxRaw.size())) {
    status = files::lastIoErrorOr(kStatusDiskError);
  }
  if (status == kStatusOk) status = writeCounters();
  if (status == kStatusOk) {
    // The counters went out with the message (and with what the lock's
    // take mended of them).
    countersDirty_ = false;
    newBlocks_.clear();
    headerRecord_ = record;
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
  newBlocks_.clear();
  return status;
}

int16_t HudsonArea::writeMessage() {
  if (!writing_ || !open_) {
    discardNewMessage();
    return kStatusBadHandle;
  }
  if (!lastWasCr_) writeChar('\r');
  int16_t status = kStatusOk;
  if (textOverflow_) status = kStatusTextFull;
  if (badAddress_) status = kStatusBadAddress;
  if (status != kStatusOk) {
    discardNewMessage();
    return status;
  }
  header_.blockCount = static_cast<uint16_t>(blocksFor(newText_.size()));
  // The kind decides the bits; only setExportPending makes the message wait.
  header_.msgAttr =
      static_cast<uint8_t>(header_.msgAttr & ~(kMsgNetmailPending | kMsgNetmail | kMsgEchoPending));
  if (areaKind_ == msgarea::kAreaNetmail) header_.msgAttr |= kMsgNetmail;
  setBit(&header_.msgAttr, pendingBit(), exportMark_);
  header_.board = static_cast<uint8_t>(board_);

  files::BaseLock::Scope lock(lock_);
  if (!lock.ok()) {
    discardNewMessage();
    return kStatusLockFailed;
  }
  status = appendMessage();
  // The lock taken here goes on every path: held on, it would stall every
  // other program on the base.
  if (lock.release() != kStatusOk && status == kStatusOk) status = kStatusLockFailed;
  discardNewMessage();
  if (headerRecord_ >= 0) {
    // Stored. Other programs see it at once; the disk gets it now too.
    files::SharedFile::flushFiles({&txt_, &hdr_, &toIdx_, &idx_, &info_});
    record_ = headerRecord_;
    currentNumber_ = header_.number;
    found_ = true;
    encodeMsgHeader(header_, asRead_.data());
    textRecord_ = -1;
    pointsKnown_ = false;
  }
  return status;
}

// ---------------------------------------------------------------------------
// Changing stored messages

// The three records of the current message as `h` says: the header, its
// name record (the recipient or a mark) and its number record (0xFFFF once
// deleted). What was read of them before is read afresh afterwards.
// A number that changes (a delete) changes in two bytes, and a walk that
// met only one of them would take the record for another message and pass
// over the ones after it; so the record leaves its board first (one byte)
// and is passed over by every walk, whatever its number says meanwhile.
int16_t HudsonArea::storeRecords(const MsgHeader& h, bool numberChanges) {
  std::array<uint8_t, kHeaderSize> hdrRaw{};
  encodeMsgHeader(h, hdrRaw.data());
  std::array<uint8_t, kToIdxSize> toRaw{};
  encodeToIdx(toIdxNameOf(h), toRaw.data());
  std::array<uint8_t, kIdxSize> idxRaw{};
  encodeIdxRecord({idxNumberOf(h), h.board}, idxRaw.data());
  idxChunk_.clear();
  toChunk_.clear();
  clearWindows();
  const int64_t idxAt = record_ * static_cast<int64_t>(kIdxSize);
  const uint8_t noBoard = 0;
  if (!hdr_.writeAtRetry(record_ * static_cast<int64_t>(kHeaderSize), hdrRaw.data(),
                         hdrRaw.size()) ||
      !toIdx_.writeAtRetry(record_ * static_cast<int64_t>(kToIdxSize), toRaw.data(),
                           toRaw.size()) ||
      (numberChanges && !idx_.writeAtRetry(idxAt + 2, &noBoard, 1)) ||
      !idx_.writeAtRetry(idxAt, idxRaw.data(), idxRaw.size())) {
    return files::lastIoErrorOr(kStatusDiskError);
  }
  return kStatusOk;
}

// Under the lock (taken here unless the caller holds it): `change` gets the
// current message's header as the file holds it now; its status is the
// result.
int16_t HudsonArea::changeStored(const std::function<int16_t(MsgHeader&)>& change) {
  files::BaseLock::Scope lock(lock_);
  if (!lock.ok()) return kStatusLockFailed;
  std::array<uint8_t, kHeaderSize> raw{};
  int16_t status = kStatusOk;
  if (loadHeader(record_, raw.data(), /*fresh=*/true)) {
    MsgHeader current = decodeMsgHeader(raw.data());
    status = change(current);
  } else {
    status = files::lastIoErrorOr(kStatusDiskError);
  }
  const int16_t unlocked = lock.release();
  return status != kStatusOk ? status : unlocked;
}

uint8_t HudsonArea::pendingBit() const {
  if (areaKind_ == msgarea::kAreaEcho) return kMsgEchoPending;
  return areaKind_ == msgarea::kAreaNetmail ? kMsgNetmailPending : 0;
}

// The export list of the area's kind with or without `record`; other
// entries stay in their order.
int16_t HudsonArea::listExport(int64_t record, bool on) {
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

int16_t HudsonArea::changeHeader() {
  if (headerRecord_ < 0 || headerRecord_ != record_) return kStatusBadHandle;
  if (badAddress_) return kStatusBadAddress;
  setBit(&header_.msgAttr, pendingBit(), exportMark_);
  return changeStored([this](MsgHeader& current) {
    // Our copy may be older than what another program wrote since (a
    // tosser that sent the message): only what the caller changed goes onto
    // the header as it is now.
    MsgHeader h = mergeHeaderChanges(current, decodeMsgHeader(asRead_.data()), header_);
    const uint8_t bit = pendingBit();
    const bool waited = (current.msgAttr & bit) != 0, waits = (h.msgAttr & bit) != 0;
    int16_t status = bit != 0 && waited && !waits ? listExport(record_, false) : kStatusOk;
    if (status == kStatusOk) status = storeRecords(h, idxNumberOf(current) != idxNumberOf(h));
    if (status == kStatusOk && bit != 0 && waits && !waited) status = listExport(record_, true);
    if (status == kStatusOk) {
      header_ = h;
      encodeMsgHeader(h, asRead_.data());
    }
    return status;
  });
}

void HudsonArea::rewriteHeader() { changeStatus_ = changeHeader(); }

// From the header as the file holds it under the lock: a message that
// another program deleted meanwhile is not counted off twice.
int16_t HudsonArea::removeMessage() {
  if (!open_ || record_ < 0) return kStatusBadHandle;
  return changeStored([this](MsgHeader& h) {
    const bool wasDeleted = (h.msgAttr & kMsgDeleted) != 0;
    h.msgAttr |= kMsgDeleted;
    int16_t status = storeRecords(h, !wasDeleted);
    if (status != kStatusOk) return status;
    if (!wasDeleted) {
      if (counters_.total > 0) --counters_.total;
      if (h.board >= 1 && h.board <= kBoardCount && counters_.countOf(h.board) > 0) {
        --counters_.countOf(h.board);
      }
      countersDirty_ = true;
    }
    // The deleted message stays current, as it now is.
    if (headerRecord_ == record_) {
      MsgHeader asRead = decodeMsgHeader(asRead_.data());
      asRead.msgAttr |= kMsgDeleted;
      encodeMsgHeader(asRead, asRead_.data());
      header_.msgAttr |= kMsgDeleted;
    } else if (!writing_) {
      std::array<uint8_t, kHeaderSize> raw{};
      encodeMsgHeader(h, raw.data());
      takeHeader(record_, raw.data());
    }
    return status;
  });
}

void HudsonArea::deleteMessage() { changeStatus_ = removeMessage(); }

}  // namespace hudson
