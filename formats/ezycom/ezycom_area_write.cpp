// EzycomArea: writing a new message, and changing a stored header.
//
// A board has no lock of its own. Writers keep apart by the board's text
// file: writeMessage opens it deny-write, so a second writer of the board
// waits until the first has appended its text and header and updated the
// shared files. Those shared files are written by the writers of every
// board at once: the recipient index only ever grows at its end (appends
// that cannot overwrite each other), and the export flag and the count
// are changed under a lock of the board's own bytes, the lock the other
// Ezycom programs on Linux take for their count.
#include <algorithm>
#include <cstring>
#include <limits>

#include "files/current_time.h"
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
  // A message written here is one to send on: in an echomail or netmail
  // board it waits for export, as Ezycom tossers look for it, whether or
  // not the writer said so (the robot's answers would never leave).
  if ((hdr_.msgAttr & kMsgLocal) != 0) hdr_.msgAttr |= exportBit();

  SharedFile textOut;
  textOut.bindFile(boardPath(textFileName(board_)));
  if (!openTextForWriting(textOut)) {
    newText_.clear();
    return status_ = failedStatus();
  }
  int32_t number = 0;
  int16_t status = appendMessage(textOut, &number);
  if (status == kStatusOk) updateSharedFiles(number);
  // Closing gives the board to the next writer, on every path.
  if (!textOut.close() && status == kStatusOk) status = failedStatus();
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
int16_t EzycomArea::appendMessage(SharedFile& textOut, int32_t* number) {
  // The text window stays good: texts are only appended, and a text taken
  // back lies beyond what any window read.
  hdrWin_.clear();
  const int64_t textStart = textOut.size();
  const int64_t headerBytes = hdrFile_.size();
  if (textStart < 0 || headerBytes < 0) return failedStatus();
  const int64_t textEnd = textStart + static_cast<int64_t>(newText_.size());
  // The header keeps both as signed 32-bit numbers.
  if (textEnd > std::numeric_limits<int32_t>::max()) return platform::kStatusDiskFull;
  hdr_.textStart = static_cast<int32_t>(textStart);
  hdr_.textLength = static_cast<int32_t>(newText_.size());
  if (!textOut.writeAtRetry(textStart, reinterpret_cast<const uint8_t*>(newText_.data()),
                            newText_.size())) {
    int16_t status = failedStatus();
    textOut.truncate(textStart);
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
    textOut.truncate(textStart);
    return status;
  }
  *number = static_cast<int32_t>(recordsBefore + 1);
  knownRecords_ = *number;
  return kStatusOk;
}

// Failures here are not the message's: it is stored, and a mail processor
// that misses the flag or the count still finds the header.
void EzycomArea::updateSharedFiles(int32_t number) {
  if ((hdr_.msgAttr & kMsgReceived) == 0) {
    FastRecord r{ezycomNameCrc(hdr_.to), static_cast<uint16_t>(board_),
                 static_cast<uint16_t>(number)};
    uint8_t rec[kFastRecordSize];
    encodeFastRecord(r, rec);
    SharedFile fast;
    fast.bindFile(basePath(kFastIndexName));
    if (fast.openAppendRetry()) fast.blockWriteRetry(rec, sizeof rec);
  }
  if (isExportPending()) {
    SharedFile table;
    if (openTable(table, basePath(kExportTableName), kExportTableSize)) {
      const int64_t at = exportFlagOffset(board_);
      if (table.lockRegion(at, 1) == kStatusOk) {
        const uint8_t one = 1;
        table.writeAtRetry(at, &one, 1);
        table.unlockRegion(at, 1);
      }
    }
  }
  SharedFile table;
  if (openTable(table, basePath(kCountTableName), kCountTableSize)) {
    const int64_t at = countOffset(board_);
    if (table.lockRegion(at, 2) == kStatusOk) {
      // A table shorter than the word reads as 0 there; the write extends it.
      uint8_t word[2] = {0, 0};
      std::size_t got = 0;
      if (table.readAtRetry(at, word, 2, &got)) {
        const uint16_t count = support::decodeFixed16(word);
        support::encodeFixed16(word, static_cast<uint16_t>(count + 1));
        table.writeAtRetry(at, word, 2);
      }
      table.unlockRegion(at, 2);
    }
  }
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
  MsgHeader now;
  if (int16_t s = readRecord(number, &now); s != kStatusOk) return status_ = s;
  MsgHeader asRead;
  decodeMsgHeader(asRead_, &asRead);
  MsgHeader merged = mergeHeaderChanges(now, asRead, hdr_);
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
  if (loaded_ != current_) readHeader();
  if (loaded_ != current_) return;
  hdr_.msgAttr |= kMsgDeleted;
  writeRecord(current_);
}

}  // namespace ezycom
