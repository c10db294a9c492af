// EzycomBase: the board's location and files, its lock, and the store of a
// new message.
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
#include "formats/ezycom/ezycom_base.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "files/whole_file.h"
#include "formats/ezycom/ezycom_new_message.h"
#include "support/coding.h"
#include "support/strings.h"

namespace ezycom {

namespace {

using files::SharedFile;
using platform::kStatusAccessDenied;
using platform::kStatusOk;

bool fourDigits(std::string_view s) {
  if (s.size() < 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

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

EzycomBase::EzycomBase(EzycomSettings settings) : settings_(std::move(settings)) {
  hdrWin_.bytes.resize(kHeaderWindowRecords * kHeaderSize);
}

EzycomBase::~EzycomBase() = default;

// ---------------------------------------------------------------------------
// Location and files

void EzycomBase::setLocation(std::string_view location) {
  board_ = 0;
  asked_ = -1;
  baseDir_.clear();
  boardDir_.clear();
  if (!fourDigits(location) || location.size() > support::kMaxString) return;
  asked_ = support::strToInt(location.substr(0, 4));
  baseDir_ = std::string(location.substr(4));
  if (!baseDir_.empty() && baseDir_.back() != '/' && baseDir_.back() != '\\') baseDir_ += '/';
  if (asked_ < kMinBoard || asked_ > kMaxBoard) return;
  board_ = asked_;
  boardDir_ = baseDir_ + boardDirectoryName(board_) + "/";
}

// A base that is there with a board number it cannot hold exists: the
// number is what is wrong, and the open says so.
bool EzycomBase::exists() {
  if (!locationValid()) return asked_ >= 0 && files::dirExists(baseDir_.empty() ? "." : baseDir_);
  return files::fileExists(boardPath(headerFileName(board_)));
}

// Makes what is missing and never empties what is there: two programs that
// open a new board at once both create it, and the second must not cut off
// the first one's message. The board's header file comes last: the board
// counts as there once it is (exists), and a program that opens it then
// finds the text file and the tables made.
int16_t EzycomBase::create() {
  if (!locationValid()) return kStatusNoSuchBoard;
  if (!files::makeDirPath(boardDir_)) return kStatusBadLocation;
  {
    SharedFile table;
    openTable(table, basePath(kExportTableName), kExportTableSize);
    openTable(table, basePath(kCountTableName), kCountTableSize);
  }
  files::createNewFile(basePath(kFastIndexName));
  int16_t status = kStatusOk;
  for (const std::string& name : {textFileName(board_), headerFileName(board_)}) {
    int16_t s = files::createNewFile(boardPath(name));
    if (s != kStatusOk && s != platform::kStatusFileExists && status == kStatusOk) status = s;
  }
  return status;
}

int16_t EzycomBase::openFiles() {
  hdrFile_.bindFile(boardPath(headerFileName(board_)));
  txtFile_.bindFile(boardPath(textFileName(board_)));
  const uint8_t headerMode = readOnly_ ? platform::kModeReadShared : platform::kModeReadWriteShared;
  if (hdrFile_.openRetry(headerMode) && txtFile_.openRetry(platform::kModeReadShared)) {
    opened();
    return kStatusOk;
  }
  const int16_t status = failedStatus();
  hdrFile_.close();
  txtFile_.close();
  return status;
}

void EzycomBase::opened() {
  open_ = true;
  hdrWin_.clear();
  knownRecords_ = records();
}

void EzycomBase::close() {
  // A lock still held is given back as its last release would: the
  // messages stored under it get their flag and count.
  while (lock_.held()) unlock();
  hdrFile_.close();
  txtFile_.close();
  open_ = false;
  knownRecords_ = 0;
}

int32_t EzycomBase::records() {
  if (!open_) return 0;
  const int64_t size = hdrFile_.size();
  if (size < 0) return knownRecords_;
  const int64_t n = size / static_cast<int64_t>(kHeaderSize);
  knownRecords_ = static_cast<int32_t>(std::min<int64_t>(n, std::numeric_limits<int32_t>::max()));
  return knownRecords_;
}

int16_t EzycomBase::loadHeaderRecord(int64_t at, const uint8_t** rec) {
  if (int16_t s = hdrWin_.load(hdrFile_, at); s != kStatusOk) return s;
  // A record the file does not hold whole is not there.
  if (!hdrWin_.covers(at, kHeaderSize)) return platform::kStatusDiskError;
  *rec = hdrWin_.at(at);
  return kStatusOk;
}

int16_t EzycomBase::readRecord(int32_t number, MsgHeader* out) {
  uint8_t rec[kHeaderSize];
  std::size_t got = 0;
  const int64_t at = static_cast<int64_t>(number - 1) * static_cast<int64_t>(kHeaderSize);
  if (!hdrFile_.readAtRetry(at, rec, kHeaderSize, &got)) return failedStatus();
  if (got < kHeaderSize) return platform::kStatusDiskError;
  decodeMsgHeader(rec, out);
  return kStatusOk;
}

int16_t EzycomBase::writeRecord(int32_t number, const uint8_t* rec) {
  hdrWin_.clear();
  const int64_t at = static_cast<int64_t>(number - 1) * static_cast<int64_t>(kHeaderSize);
  return hdrFile_.writeAtRetry(at, rec, kHeaderSize) ? kStatusOk : failedStatus();
}

// A missing table is made empty and exclusively, and its maker grows it
// with zeros in one step: a word another writer stored meanwhile stays,
// which a block of zeros written over it would not let it. No data lies
// past the table's size (boards end at 999), so growing never cuts.
bool EzycomBase::openTable(SharedFile& file, const std::string& path, std::size_t size) {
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

// ---------------------------------------------------------------------------
// The store

int16_t EzycomBase::storeMessage(const EzycomNewMessage& message, MsgHeader* hdr,
                                 bool exportPending, int32_t* number) {
  const int16_t status = appendMessage(message, hdr, number);
  if (status != kStatusOk) return status;
  if ((hdr->msgAttr & kMsgReceived) == 0) {
    appendFastRecord(
        {ezycomNameCrc(hdr->to), static_cast<uint16_t>(board_), static_cast<uint16_t>(*number)});
  }
  exportDue_ = exportDue_ || exportPending;
  ++lockCount_;  // 16 bits, as the table holds it
  countDirty_ = true;
  return kStatusOk;
}

// The text at the end of the text file, then its header after the last
// whole record. A header that does not get written takes the text back.
int16_t EzycomBase::appendMessage(const EzycomNewMessage& message, MsgHeader* hdr,
                                  int32_t* number) {
  // The text window stays good: texts are only appended, and a text taken
  // back lies beyond what any window read.
  hdrWin_.clear();
  const std::string& text = message.text();
  const int64_t textStart = textOut_.size();
  const int64_t headerBytes = hdrFile_.size();
  if (textStart < 0 || headerBytes < 0) return failedStatus();
  const int64_t textEnd = textStart + static_cast<int64_t>(text.size());
  // The header keeps both as signed 32-bit numbers.
  if (textEnd > std::numeric_limits<int32_t>::max()) return platform::kStatusDiskFull;
  uint8_t rec[kHeaderSize];
  message.encodeHeader(textStart, hdr, rec);
  if (!textOut_.writeAtRetry(textStart, reinterpret_cast<const uint8_t*>(text.data()),
                             text.size())) {
    int16_t status = failedStatus();
    textOut_.truncate(textStart);
    return status;
  }
  // A torn last record (a writer that died halfway) is overwritten.
  const int64_t recordsBefore = headerBytes / static_cast<int64_t>(kHeaderSize);
  const int64_t at = recordsBefore * static_cast<int64_t>(kHeaderSize);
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
void EzycomBase::appendFastRecord(const FastRecord& r) {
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

int16_t EzycomBase::lock() {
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

int16_t EzycomBase::unlock() {
  int16_t status = lock_.release();
  if (status == files::kStatusLockNotHeld || lock_.held()) return status;
  // Closing the text file gives the board to the next writer.
  if (!textOut_.close() && status == kStatusOk) status = failedStatus();
  endLock();
  return status;
}

void EzycomBase::endLock() {
  lock_.forget();
  countFile_.close();
  textOut_.close();
}

void EzycomBase::setLockedCount(uint16_t count) {
  lockCount_ = count;
  countDirty_ = true;
}

// The board is ours. A torn header record at the end is a store that never
// was; messages above the count were stored by a writer that died before
// its last step.
int16_t EzycomBase::lockTaken() {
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
int16_t EzycomBase::cutUnnamedText(int32_t records) {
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

int16_t EzycomBase::mendUncounted(int32_t first, int32_t last) {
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
void EzycomBase::raiseExportFlag() {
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
int16_t EzycomBase::lockReleasing() {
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

}  // namespace ezycom
