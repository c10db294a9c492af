// HudsonBase: the location, the check, creation, opens and close of the
// five files, the lock's verify and write back, the counters, and the
// records read in chunks and windows for walks and searches.
#include "formats/hudson/hudson_base.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "files/temp_file.h"
#include "support/coding.h"
#include "support/strings.h"

namespace hudson {

namespace {

using platform::kStatusDiskError;
using platform::kStatusOk;

}  // namespace

HudsonBase::HudsonBase(Watcher* watcher) : watcher_(watcher) {
  hdrWin_.bytes.resize(kHeaderWindow);
}

// The directory is kept whatever the board says: a sysop who mistyped the
// board is told so, not that the base he names is not there.
void HudsonBase::setLocation(std::string_view location) {
  dirGiven_ = location.size() >= 3;
  boardText_ = std::string(location.substr(0, std::min<std::size_t>(location.size(), 3)));
  board_ = dirGiven_ ? support::strToInt(boardText_) : 0;
  locationValid_ = board_ >= 1 && board_ <= kBoardCount;
  dir_ = dirGiven_ ? std::string(location.substr(3)) : std::string();
  if (!dir_.empty() && dir_.back() != '/' && dir_.back() != '\\') dir_ += '/';
}

uint8_t HudsonBase::pendingBit() const {
  if (areaKind_ == msgarea::kAreaEcho) return kMsgEchoPending;
  return areaKind_ == msgarea::kAreaNetmail ? kMsgNetmailPending : 0;
}

int HudsonBase::check() {
  const int64_t info = files::fileSizeByName(pathOf(kInfoName));
  const int64_t idx = files::fileSizeByName(pathOf(kIdxName));
  const int64_t toIdx = files::fileSizeByName(pathOf(kToIdxName));
  const int64_t hdr = files::fileSizeByName(pathOf(kHeaderName));
  const int64_t txt = files::fileSizeByName(pathOf(kTextName));
  const int present = (info >= 0) + (idx >= 0) + (toIdx >= 0) + (hdr >= 0) + (txt >= 0);
  if (present == 0) return 1;
  if (present < 5 || info != static_cast<int64_t>(kInfoSize)) return 2;
  const int64_t numbers = idx / static_cast<int64_t>(kIdxSize);
  const int64_t names = toIdx / static_cast<int64_t>(kToIdxSize);
  const int64_t records = hdr / static_cast<int64_t>(kHeaderSize);
  if (numbers == records && names == records) return 0;
  // Our writer appends the header, then the name record, then the number
  // record: between them (or after a kill there) the header file leads by
  // one record. No reader meets the unfinished message, since walks go by
  // the number index; the next writer of ours cuts it off.
  if (numbers <= names && names <= records && records == numbers + 1) return 3;
  return 2;
}

// Empty files and no msginfo.bbs yet: another program (or another of
// ours) is making the base right now. Making the rest of it loses nothing
// and spares the open a refusal.
bool HudsonBase::inTheMaking() {
  if (files::fileSizeByName(pathOf(kInfoName)) >= 0) return false;
  for (std::string_view name : {kIdxName, kToIdxName, kHeaderName, kTextName}) {
    if (files::fileSizeByName(pathOf(name)) > 0) return false;
  }
  return true;
}

// The index files grow one after the other while a writer appends, so a
// look in the middle of that finds them out of step. Under the lock no
// writer is half-way: what is out of step then is broken, or a killed
// writer's unfinished message.
int HudsonBase::checkUnderLock() {
  files::SharedFile info;
  info.bindFile(pathOf(kInfoName));
  // A reader's descriptor can hold only the lock's shared form, which
  // keeps writers out just as well for one look.
  if (!info.openRetry(readOnly_ ? platform::kModeReadShared : platform::kModeReadWriteShared)) {
    return 2;
  }
  files::BaseLock lock;
  lock.bind(&info, kLockOffset, kLockLength, nullptr);
  if (lock.take() != kStatusOk) return 2;
  const int found = check();
  lock.release();
  return found;
}

int16_t HudsonBase::create() {
  if (!locationValid_) return kStatusBadBoard;
  if (!dir_.empty() && !files::makeDirPath(dir_)) return kStatusNoDirectory;
  // Files that exist are kept: another program may have made the base
  // meanwhile, and emptying its files would lose its messages.
  for (std::string_view name : {kIdxName, kToIdxName, kHeaderName, kTextName}) {
    int16_t status = files::writeFileBlock(pathOf(name), nullptr, 0);
    if (status != kStatusOk) return status;
  }
  if (files::fileExists(pathOf(kInfoName))) return kStatusOk;
  return createCounters();
}

// msginfo.bbs comes last and whole: written under a name of its own and
// renamed into place without replacing, so that no program ever finds it
// short, and the counters of a base that another program made meanwhile
// stay as they are.
int16_t HudsonBase::createCounters() {
  std::array<uint8_t, kInfoSize> raw{};
  encodeMsgInfo(MsgInfo(), raw.data());
  files::TempFile draft;
  int16_t status = draft.createBeside(pathOf(kInfoName));
  if (status == kStatusOk) status = draft.file()->writeAt(0, raw.data(), raw.size());
  if (status == kStatusOk) status = draft.renameNoReplaceTo(pathOf(kInfoName));
  // Made by another meanwhile: theirs stays, ours goes with the draft.
  return status == platform::kStatusFileExists ? kStatusOk : status;
}

int16_t HudsonBase::readCounters() {
  std::array<uint8_t, kInfoSize> raw{};
  std::size_t got = 0;
  if (!info_.readAtRetry(0, raw.data(), raw.size(), &got) || got < raw.size()) {
    return kStatusNoCounters;
  }
  counters_ = decodeMsgInfo(raw.data());
  return kStatusOk;
}

int16_t HudsonBase::writeCounters() {
  std::array<uint8_t, kInfoSize> raw{};
  encodeMsgInfo(counters_, raw.data());
  if (!info_.writeAtRetry(0, raw.data(), raw.size())) return files::lastIoErrorOr(kStatusDiskError);
  return kStatusOk;
}

int16_t HudsonBase::open() {
  int found = check();
  if (found == 1 || (found == 2 && inTheMaking())) {
    int16_t status = create();
    if (status != kStatusOk) return status;
    found = check();
  }
  if (found == 2) found = checkUnderLock();
  if (found != 0 && found != 3) return kStatusBrokenBase;
  return openFiles(platform::kModeReadWriteShared);
}

// A reader who may only read finds the base as it is: nothing is made,
// finished or mended (a killed writer's unfinished message stays for the
// next writer, unseen by the walk as ever).
int16_t HudsonBase::openForReading() {
  readOnly_ = true;
  // The files are half the old base and half the new: not to be read.
  if (packLeft()) return kStatusPackLeft;
  int found = check();
  if (found == 1) return platform::kStatusFileNotFound;
  if (found == 2) found = checkUnderLock();
  if (found != 0 && found != 3) return kStatusBrokenBase;
  return openFiles(platform::kModeReadShared);
}

int16_t HudsonBase::openFiles(uint8_t mode) {
  int16_t status = kStatusOk;
  // The order of the opens is the one other programs use.
  files::SharedFile* const base[] = {&idx_, &toIdx_, &txt_, &hdr_, &info_};
  const std::string_view names[] = {kIdxName, kToIdxName, kTextName, kHeaderName, kInfoName};
  for (int i = 0; i < 5; ++i) {
    base[i]->bindFile(pathOf(names[i]));
    if (!base[i]->openRetry(mode) && status == kStatusOk) {
      status = files::lastIoErrorOr(kStatusDiskError);
    }
  }
  if (status == kStatusOk) status = readCounters();
  if (status != kStatusOk) {
    for (files::SharedFile* f : base) f->close();
    return status;
  }
  open_ = true;
  // Opened for reading, the lock stays unbound: every change fails at its
  // take, before it has touched a byte.
  if (!readOnly_) lock_.bind(&info_, kLockOffset, kLockLength, this);
  idxChunk_.clear();
  toChunk_.clear();
  return kStatusOk;
}

int16_t HudsonBase::close() {
  if (!open_) return kStatusOk;
  // A lock still held goes now, with the counters changed under it (a
  // delete): closing msginfo.bbs would end the lock anyway, but not write
  // them.
  int16_t status = kStatusOk;
  while (lock_.held()) {
    if (int16_t released = lock_.release(); released != kStatusOk && status == kStatusOk) {
      status = released;
    }
  }
  for (files::SharedFile* f : {&idx_, &toIdx_, &txt_, &hdr_, &info_}) {
    if (!f->close() && status == kStatusOk) status = kStatusDiskError;
  }
  lock_.forget();
  open_ = false;
  return status;
}

// Counters change only from a copy read under the lock: a stale copy
// written back would undo what other programs stored meanwhile.
int16_t HudsonBase::lockTaken() {
  countersDirty_ = false;
  int16_t status = readCounters();
  // A killed pack first: the ends that the mend looks at are the new base's.
  if (status == kStatusOk) status = finishPack();
  if (status == kStatusOk) status = mendKilledWriter();
  return status;
}

int16_t HudsonBase::lockReleasing() {
  const bool dirty = countersDirty_;
  countersDirty_ = false;
  return dirty ? writeCounters() : kStatusOk;
}

int32_t HudsonBase::msgCount() {
  std::array<uint8_t, kInfoSize> raw{};
  std::size_t got = 0;
  if (!locationValid_) return 0;
  if (open_) {
    if (!info_.readAtRetry(0, raw.data(), raw.size(), &got)) return 0;
  } else if (files::readFileBlock(pathOf(kInfoName), raw.data(), raw.size(), 0, &got) !=
             kStatusOk) {
    return 0;
  }
  if (got < raw.size()) return 0;
  return decodeMsgInfo(raw.data()).countOf(board_);
}

// The counters know only the highest number of the whole base: the board's
// own is found in the number index, read apart from the walk's chunk.
int32_t HudsonBase::highestNumber() {
  if (!open_) return 0;
  std::vector<uint8_t> chunk(kIdxChunk * kIdxSize);
  int32_t highest = 0;
  for (int64_t at = 0;; at += static_cast<int64_t>(chunk.size())) {
    std::size_t got = 0;
    if (!idx_.readAtRetry(at, chunk.data(), chunk.size(), &got)) break;
    for (std::size_t k = 0; k + kIdxSize <= got; k += kIdxSize) {
      const IdxRecord rec = decodeIdxRecord(chunk.data() + k);
      if (ofThisBoard(rec)) highest = std::max<int32_t>(highest, rec.number);
    }
    if (got < chunk.size()) break;
  }
  return highest;
}

bool HudsonBase::readNumberChunk(int64_t record, bool forward) {
  // Forward walks read the chunk that starts at the record, backward ones
  // the chunk that ends with it.
  idxChunkStart_ = forward ? record : std::max<int64_t>(0, record - (kIdxChunk - 1));
  idxChunk_.resize(kIdxChunk * kIdxSize);
  std::size_t got = 0;
  if (!idx_.readAtRetry(idxChunkStart_ * static_cast<int64_t>(kIdxSize), idxChunk_.data(),
                        idxChunk_.size(), &got)) {
    got = 0;  // a chunk that cannot be read counts as empty
  }
  idxChunk_.resize(got / kIdxSize * kIdxSize);
  return record < idxChunkStart_ + static_cast<int64_t>(got / kIdxSize);
}

bool HudsonBase::readNameChunk(int64_t record) {
  toChunkStart_ = record;
  toChunk_.resize(kToIdxChunk * kToIdxSize);
  std::size_t got = 0;
  if (!toIdx_.readAtRetry(record * static_cast<int64_t>(kToIdxSize), toChunk_.data(),
                          toChunk_.size(), &got)) {
    got = 0;
  }
  toChunk_.resize(got / kToIdxSize * kToIdxSize);
  return got >= kToIdxSize;
}

// The record's bytes from the header window, or, when `fresh`, from the
// file itself (for changes under the lock).
bool HudsonBase::headerAt(int64_t record, uint8_t* raw, bool fresh) {
  if (record < 0 || !open_) return false;
  const int64_t at = record * static_cast<int64_t>(kHeaderSize);
  if (fresh) {
    std::size_t got = 0;
    return hdr_.readAtRetry(at, raw, kHeaderSize, &got) && got == kHeaderSize;
  }
  if (!hdrWin_.covers(at, kHeaderSize) && hdrWin_.load(hdr_, at) != platform::kStatusOk) {
    return false;
  }
  if (!hdrWin_.covers(at, kHeaderSize)) return false;
  std::memcpy(raw, hdrWin_.at(at), kHeaderSize);
  return true;
}

void HudsonBase::forgetReads(bool numbers, bool names) {
  if (numbers) idxChunk_.clear();
  if (names) toChunk_.clear();
  hdrWin_.clear();
}

void HudsonBase::filesChanged(bool textsMoved) {
  forgetReads();
  watcher_->filesChanged(textsMoved);
}

}  // namespace hudson
