// EzycomArea: the board's lock, writing a new message, and changing a
// stored header.
//
// Writers of a board keep apart by its text file: whoever holds it open
// deny-write may append to the board (the other Ezycom programs do the
// same). Our lock adds the board's word of the count table as its locked
// range, taken after the text file, so that the count is read, verified and
// written back under it. The files every board shares are written by the
// writers of all boards at once: the recipient index only grows at its end,
// the export flag is set under a lock of the board's byte.
//
// The order of one store, and what a kill before each step leaves:
//   1. the text, appended to the text file: bytes that no header names (a
//      torn or whole text at the end), cut off by the next take of the lock
//      before it appends.
//   2. the header, after the last whole record: a torn record at the end,
//      cut off by the next take of the lock (the message never was).
//   3. the recipient-index record, appended: the message is stored (the
//      walk shows it) and not yet counted; the next take finds it above the
//      count and adds the record; a torn record is written over by the next
//      append of any board.
// At the last release of the lock:
//   4. the export flag, when a message stored under the lock waits for
//      export: the next take finds the messages above the count and raises
//      it for them.
//   5. the count, last: the board's count says how many messages are whole
//      with their side records. A kill before it leaves the count short;
//      the next take mends every message above it (3 and 4) and counts them.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "files/current_time.h"
#include "files/whole_file.h"
#include "formats/ezycom/ezycom_area.h"
#include "support/coding.h"
#include "support/dates.h"

namespace ezycom {

namespace {

using files::SharedFile;
using platform::kStatusAccessDenied;
using platform::kStatusOk;

// The deny-write open of the text file. The immediate retries of the
// files layer cover a conflict that lasts one operation; another writer
// holds the file for a whole message, so between rounds of them we pause,
// as long in all as a region lock is waited for (15 s), but in short steps:
// a message is stored in well under a millisecond.
constexpr uint32_t kTextOpenPauseMs = files::kLockRetryDelayMs / 10;
constexpr int kTextOpenRounds = files::kShareRetries * 10;

bool openTextForWriting(SharedFile& file) {
  for (int round = 0; round < kTextOpenRounds; ++round) {
    if (file.openRetry(platform::kModeReadWriteDenyWrite)) return true;
    if (files::lastIoError() != kStatusAccessDenied) return false;
    files::delayMs(kTextOpenPauseMs);
  }
  return false;
}

}  // namespace

// A missing table is made empty and exclusively, and its maker grows it
// with zeros in one step: a word another writer stored meanwhile stays,
// which a block of zeros written over it would not let it. No data lies
// past the table's size (boards end at 999), so growing never cuts.
bool EzycomArea::openTable(SharedFile& file, const std::string& path, std::size_t size) {
  file.bindFile(path);
  if (file.openRetry(platform::kModeReadWriteShared)) return true;
  if (files::lastIoError() != platform::kStatusFileNotFound) return false;
  const int16_t made = files::createNewFile(path);
  if (made != kStatusOk && made != platform::kStatusFileExists) return false;
  if (!file.openRetry(platform::kModeReadWriteShared)) return false;
  if (made == kStatusOk && file.size() < static_cast<int64_t>(size)) {
    file.truncate(static_cast<int64_t>(size));
  }
  return true;
}

void EzycomArea::startMessage() {
  composing_ = true;
  hdr_ = MsgHeader();
  newText_.clear();
  lastWasCr_ = false;
  // Each message gets its own date and time; those not set become now.
  dateText_.clear();
  timeText_.clear();
}

void EzycomArea::writeChar(uint8_t c) {
  newText_.push_back(static_cast<char>(c));
  if (c != 10) lastWasCr_ = c == 13;
}

void EzycomArea::writeText(std::string_view text) {
  newText_.append(text);
  // The last byte that is not a LF tells, as writeChar would one by one.
  const std::size_t last = text.find_last_not_of('\n');
  if (last != std::string_view::npos) lastWasCr_ = text[last] == '\r';
}

void EzycomArea::writeLine(std::string_view text) {
  writeText(text);
  writeChar(13);
}

int16_t EzycomArea::writeMessage() {
  if (!open_ || !composing_) return platform::kStatusBadHandle;
  composing_ = false;
  if (!lastWasCr_) newText_.push_back('\r');
  newText_.push_back('\0');
  const support::DosDateTime now = files::currentDosDateTime();
  const std::string date = dateText_.empty() ? support::formatDosDate(now) : dateText_;
  const std::string time = timeText_.empty() ? support::formatDosTime(now) : timeText_;
  hdr_.written = stampFromTexts(date, time);
  hdr_.received = hdr_.written;

  if (int16_t s = takeBase(); s != kStatusOk) {
    newText_.clear();
    return status_ = s;
  }
  int32_t number = 0;
  const int16_t status = appendMessage(&number);
  if (status == kStatusOk) {
    if ((hdr_.msgAttr & kMsgReceived) == 0) {
      appendFastRecord(
          {ezycomNameCrc(hdr_.to), static_cast<uint16_t>(board_), static_cast<uint16_t>(number)});
    }
    exportDue_ = exportDue_ || isExportPending();
    ++lockCount_;  // 16 bits, as the table holds it
    countDirty_ = true;
  }
  // The flag and the count are not the message's: it is stored, and a mail
  // processor that misses them still finds the header.
  releaseBase();
  newText_.clear();
  if (status == kStatusOk) {
    current_ = number;
    loaded_ = number;
    encodeMsgHeader(hdr_, asRead_);
    found_ = true;
  }
  return status_ = status;
}

// The text at the end of the text file, then its header after the last
// whole record. A header that does not get written takes the text back.
int16_t EzycomArea::appendMessage(int32_t* number) {
  // The text window stays good: texts are only appended, and a text taken
  // back lies beyond what any window read.
  hdrWin_.clear();
  const int64_t textStart = textOut_.size();
  const int64_t headerBytes = hdrFile_.size();
  if (textStart < 0 || headerBytes < 0) return failedStatus();
  const int64_t textEnd = textStart + static_cast<int64_t>(newText_.size());
  // The header keeps both as signed 32-bit numbers.
  if (textEnd > std::numeric_limits<int32_t>::max()) return platform::kStatusDiskFull;
  hdr_.textStart = static_cast<int32_t>(textStart);
  hdr_.textLength = static_cast<int32_t>(newText_.size());
  if (!textOut_.writeAtRetry(textStart, reinterpret_cast<const uint8_t*>(newText_.data()),
                             newText_.size())) {
    int16_t status = failedStatus();
    textOut_.truncate(textStart);
    return status;
  }
  // A torn last record (a writer that died halfway) is overwritten.
  const int64_t recordsBefore = headerBytes / static_cast<int64_t>(kHeaderSize);
  const int64_t at = recordsBefore * static_cast<int64_t>(kHeaderSize);
  uint8_t rec[kHeaderSize];
  encodeMsgHeader(hdr_, rec);
  if (recordsBefore >= std::numeric_limits<int32_t>::max() ||
      !hdrFile_.writeAtRetry(at, rec, kHeaderSize)) {
    int16_t status = recordsBefore >= std::numeric_limits<int32_t>::max()
                         ? platform::kStatusDiskFull
                         : failedStatus();
    hdrFile_.truncate(at);
    textOut_.truncate(textStart);
    return status;
  }
  *number = static_cast<int32_t>(recordsBefore + 1);
  knownRecords_ = *number;
  return kStatusOk;
}

// Appended where no other writer's record can be overwritten, but for an
// index whose last record is torn (a writer killed in its append): that one
// is written over, so that this record and every later one start on a
// record's boundary again. Failures are ignored: the message is stored,
// and repair adds what is missing.
void EzycomArea::appendFastRecord(const FastRecord& r) {
  uint8_t rec[kFastRecordSize];
  encodeFastRecord(r, rec);
  SharedFile fast;
  fast.bindFile(basePath(kFastIndexName));
  if (!fast.openAppendRetry()) return;
  const int64_t size = fast.size();
  const int64_t torn = size < 0 ? 0 : size % static_cast<int64_t>(kFastRecordSize);
  if (torn == 0) {
    fast.blockWriteRetry(rec, sizeof rec);
    return;
  }
  SharedFile update;
  update.bindFile(basePath(kFastIndexName));
  if (update.openRetry(platform::kModeReadWriteShared)) {
    update.writeAtRetry(size - torn, rec, sizeof rec);
  }
}

// ---------------------------------------------------------------------------
// The board's lock

int16_t EzycomArea::takeBase() {
  if (!open_) return platform::kStatusBadHandle;
  if (readOnly_) return kStatusAccessDenied;
  if (!lock_.held()) {
    textOut_.bindFile(boardPath(textFileName(board_)));
    if (!openTextForWriting(textOut_)) return failedStatus();
    if (!openTable(countFile_, basePath(kCountTableName), kCountTableSize)) {
      const int16_t status = failedStatus();
      endLock();
      return status;
    }
    lock_.bind(&countFile_, countOffset(board_), 2, this);
  }
  const int16_t status = lock_.take();
  if (status != kStatusOk && !lock_.held()) endLock();
  return status;
}

int16_t EzycomArea::releaseBase() {
  int16_t status = lock_.release();
  if (status == files::kStatusLockNotHeld || lock_.held()) return status;
  // Closing the text file gives the board to the next writer.
  if (!textOut_.close() && status == kStatusOk) status = failedStatus();
  endLock();
  return status;
}

void EzycomArea::endLock() {
  lock_.forget();
  countFile_.close();
  textOut_.close();
}

// The board is ours. A torn header record at the end is a store that never
// was; messages above the count were stored by a writer that died before
// its last step.
int16_t EzycomArea::lockTaken() {
  hdrWin_.clear();
  countDirty_ = false;
  exportDue_ = false;
  uint8_t word[2] = {0, 0};
  std::size_t got = 0;
  if (!countFile_.readAtRetry(countOffset(board_), word, 2, &got)) return failedStatus();
  lockCount_ = support::decodeFixed16(word);  // a short table reads as 0
  // A killed pack first: the mends below judge the new board's files.
  if (int16_t s = finishPack(); s != kStatusOk) return s;
  if (repairing_) return kStatusOk;
  const int64_t bytes = hdrFile_.size();
  if (bytes < 0) return failedStatus();
  if (const int64_t torn = bytes % static_cast<int64_t>(kHeaderSize); torn != 0) {
    if (!hdrFile_.truncate(bytes - torn)) return failedStatus();
  }
  const int32_t n = records();
  if (int16_t s = cutUnnamedText(n); s != kStatusOk) return s;
  // A count that has wrapped says nothing.
  if (n <= 0xFFFF && lockCount_ < n) return mendUncounted(lockCount_ + 1, n);
  return kStatusOk;
}

// Text past the end of the last text a header names is a store that never
// got its header; left, the next text would go after it and leave it a gap
// that no repair can cut. Only the last header is read unless the file is
// longer than its text: then every header, since another program may have
// moved an edited message's text to the end.
int16_t EzycomArea::cutUnnamedText(int32_t records) {
  const int64_t size = textOut_.size();
  if (size < 0) return failedStatus();
  MsgHeader h;
  auto endOf = [&h]() { return static_cast<int64_t>(h.textStart) + std::max(h.textLength, 0); };
  int64_t named = 0;
  if (records > 0) {
    if (int16_t s = readRecord(records, &h); s != kStatusOk) return s;
    named = endOf();
  }
  for (int32_t number = records - 1; number >= 1 && named < size; --number) {
    if (int16_t s = readRecord(number, &h); s != kStatusOk) return s;
    named = std::max(named, endOf());
  }
  if (named >= size) return kStatusOk;
  return textOut_.truncate(named) ? kStatusOk : failedStatus();
}

int16_t EzycomArea::mendUncounted(int32_t first, int32_t last) {
  std::vector<FastRecord> wanted;
  MsgHeader h;
  for (int32_t number = first; number <= last; ++number) {
    if (int16_t s = readRecord(number, &h); s != kStatusOk) return s;
    if ((h.msgAttr & (kMsgNetmailPending | kMsgEchomailPending)) != 0) exportDue_ = true;
    if (wantsFastRecord(h)) {
      wanted.push_back(
          {ezycomNameCrc(h.to), static_cast<uint16_t>(board_), static_cast<uint16_t>(number)});
    }
  }
  if (!wanted.empty()) {
    std::string fast;
    if (files::readWholeFile(basePath(kFastIndexName), &fast) == kStatusOk) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(fast.data());
      for (std::size_t at = 0; at + kFastRecordSize <= fast.size(); at += kFastRecordSize) {
        const FastRecord r = decodeFastRecord(bytes + at);
        std::erase_if(wanted, [&r](const FastRecord& w) {
          return w.board == r.board && w.number == r.number;
        });
      }
    }
    for (const FastRecord& r : wanted) appendFastRecord(r);
  }
  lockCount_ = static_cast<uint16_t>(last);
  countDirty_ = true;
  return kStatusOk;
}

// The board's byte of the export table tells the other Ezycom programs (the
// tossers and scanners) that the board may hold messages waiting for
// export: they scan the boards whose byte is set, send what waits and clear
// the byte once the whole board is done. So it is only ever raised here,
// never cleared: clearing one message's state says nothing of the others,
// and a byte left clear would hide every other waiting message of the board
// from them, where a byte left set costs them one scan. Failures are
// ignored: the message's own bit still tells.
void EzycomArea::raiseExportFlag() {
  SharedFile table;
  if (!openTable(table, basePath(kExportTableName), kExportTableSize)) return;
  const int64_t at = exportFlagOffset(board_);
  if (table.lockRegion(at, 1) == kStatusOk) {
    const uint8_t one = 1;
    table.writeAtRetry(at, &one, 1);
    table.unlockRegion(at, 1);
  }
}

// The flag before the count: the count is the last word of every store.
int16_t EzycomArea::lockReleasing() {
  if (exportDue_) {
    raiseExportFlag();
    exportDue_ = false;
  }
  if (!countDirty_) return kStatusOk;
  uint8_t word[2];
  support::encodeFixed16(word, lockCount_);
  countDirty_ = false;
  return countFile_.writeAtRetry(countOffset(board_), word, 2) ? kStatusOk : failedStatus();
}

// ---------------------------------------------------------------------------
// Changing stored headers

void EzycomArea::changed() {
  if (readMessageCurrent()) writeRecord(current_);
}

int16_t EzycomArea::readRecord(int32_t number, MsgHeader* out) {
  uint8_t rec[kHeaderSize];
  std::size_t got = 0;
  const int64_t at = static_cast<int64_t>(number - 1) * static_cast<int64_t>(kHeaderSize);
  if (!hdrFile_.readAtRetry(at, rec, kHeaderSize, &got)) return failedStatus();
  if (got < kHeaderSize) return platform::kStatusDiskError;
  decodeMsgHeader(rec, out);
  return kStatusOk;
}

// What changed in memory since the header was read goes onto the record as
// the file holds it now.
int16_t EzycomArea::writeRecord(int32_t number) {
  if (!open_ || number < 1 || number > records()) return status_ = platform::kStatusBadHandle;
  if (readOnly_) return status_ = kStatusAccessDenied;
  MsgHeader now;
  if (int16_t s = readRecord(number, &now); s != kStatusOk) return status_ = s;
  MsgHeader asRead;
  decodeMsgHeader(asRead_, &asRead);
  MsgHeader merged = mergeHeaderChanges(now, asRead, hdr_);
  // A message that comes to wait for export raises the board's flag first:
  // a kill between the two leaves a flag with nothing behind it (a scan
  // for nothing), never a waiting message that no scan looks for.
  constexpr uint8_t kPending = kMsgNetmailPending | kMsgEchomailPending;
  if ((merged.msgAttr & kPending & ~now.msgAttr) != 0) raiseExportFlag();
  uint8_t rec[kHeaderSize];
  encodeMsgHeader(merged, rec);
  hdrWin_.clear();
  const int64_t at = static_cast<int64_t>(number - 1) * static_cast<int64_t>(kHeaderSize);
  if (!hdrFile_.writeAtRetry(at, rec, kHeaderSize)) return status_ = failedStatus();
  hdr_ = merged;
  std::memcpy(asRead_, rec, kHeaderSize);
  loaded_ = number;
  return status_ = kStatusOk;
}

void EzycomArea::rewriteHeader() {
  if (composing_ || current_ < 1 || current_ > records()) return;
  writeRecord(current_);
}

void EzycomArea::deleteMessage() {
  if (composing_ || current_ < 1 || current_ > records()) return;
  if (readOnly_) {
    status_ = kStatusAccessDenied;
    return;
  }
  if (loaded_ != current_) readHeader();
  if (loaded_ != current_) return;
  hdr_.msgAttr |= kMsgDeleted;
  writeRecord(current_);
}

}  // namespace ezycom
