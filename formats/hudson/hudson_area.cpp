// HudsonArea: the base (check, create, open, close, lock), the walk through
// msgidx.bbs and the search through msgtoidx.bbs.
#include "formats/hudson/hudson_area.h"

#include <algorithm>
#include <array>
#include <memory>

#include "files/temp_file.h"
#include "formats/hudson/hudson.h"
#include "support/coding.h"
#include "support/strings.h"

namespace hudson {

namespace {

using platform::kStatusBadHandle;
using platform::kStatusDiskError;
using platform::kStatusOk;

// Past every 16-bit number: where a walk stands after its last message.
constexpr int64_t kPastAllNumbers = 0x10000;

}  // namespace

std::unique_ptr<msgarea::MessageArea> newHudsonArea() { return std::make_unique<HudsonArea>(); }

HudsonArea::HudsonArea() {
  hdrWin_.bytes.resize(kHeaderWindow);
  txtWin_.bytes.resize(kTextWindow);
}

// ---------------------------------------------------------------------------
// Base

// The directory is kept whatever the board says: a sysop who mistyped the
// board is told so, not that the base he names is not there.
void HudsonArea::setLocation(std::string_view location) {
  dirGiven_ = location.size() >= 3;
  boardText_ = std::string(location.substr(0, std::min<std::size_t>(location.size(), 3)));
  board_ = dirGiven_ ? support::strToInt(boardText_) : 0;
  locationValid_ = board_ >= 1 && board_ <= kBoardCount;
  dir_ = dirGiven_ ? std::string(location.substr(3)) : std::string();
  if (!dir_.empty() && dir_.back() != '/' && dir_.back() != '\\') dir_ += '/';
}

std::string HudsonArea::statusText(int16_t status) {
  switch (status) {
    case kStatusBrokenBase: return "the base is broken: files missing or out of step";
    case kStatusPackLeft:
      return "a pack was stopped half-way: the next open for writing finishes it";
    case kStatusBadBoard:
      return "board " + boardText_ + " is outside 1.." + std::to_string(kBoardCount);
    case kStatusBadAddress:
      return "zone " + std::to_string(badZone_) + " cannot be stored in a Hudson base";
    // The limits in numbers, for the sysop who must pack or split the base.
    case kStatusNumbersUsedUp:
      return "the base has given out every message number (" + std::to_string(kHighestNumber) +
             " is the last)";
    case kStatusTextFull:
      return std::string(kTextName) + " is full: a new text must begin within its first " +
             std::to_string(kMaxTextBlocks) + " blocks and end within 65536 (" +
             std::to_string(kBlockSize) + " bytes each)";
    default: return MessageArea::statusText(status);
  }
}

int HudsonArea::baseCheck() {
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
bool HudsonArea::inTheMaking() {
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
int HudsonArea::checkUnderLock() {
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
  const int check = baseCheck();
  lock.release();
  return check;
}

bool HudsonArea::baseExists() { return dirGiven_ && baseCheck() != 1; }

int16_t HudsonArea::createBase(uint16_t, uint16_t) {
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
int16_t HudsonArea::createCounters() {
  std::array<uint8_t, kInfoSize> raw{};
  encodeMsgInfo(MsgInfo(), raw.data());
  files::TempFile draft;
  int16_t status = draft.createBeside(pathOf(kInfoName));
  if (status == kStatusOk) status = draft.file()->writeAt(0, raw.data(), raw.size());
  if (status == kStatusOk) status = draft.renameNoReplaceTo(pathOf(kInfoName));
  // Made by another meanwhile: theirs stays, ours goes with the draft.
  return status == platform::kStatusFileExists ? kStatusOk : status;
}

int16_t HudsonArea::readCounters() {
  std::array<uint8_t, kInfoSize> raw{};
  std::size_t got = 0;
  if (!info_.readAtRetry(0, raw.data(), raw.size(), &got) || got < raw.size()) {
    return kStatusNoCounters;
  }
  counters_ = decodeMsgInfo(raw.data());
  return kStatusOk;
}

int16_t HudsonArea::writeCounters() {
  std::array<uint8_t, kInfoSize> raw{};
  encodeMsgInfo(counters_, raw.data());
  if (!info_.writeAtRetry(0, raw.data(), raw.size())) return files::lastIoErrorOr(kStatusDiskError);
  return kStatusOk;
}

int16_t HudsonArea::openBase() {
  if (open_) return kStatusOk;
  if (!locationValid_) return kStatusBadBoard;
  if (int16_t status = finishLeftPack(); status != kStatusOk) return status;
  int check = baseCheck();
  if (check == 1 || (check == 2 && inTheMaking())) {
    int16_t status = createBase(100, 100);
    if (status != kStatusOk) return status;
    check = baseCheck();
  }
  if (check == 2) check = checkUnderLock();
  if (check != 0 && check != 3) return kStatusBrokenBase;
  return openFiles(platform::kModeReadWriteShared);
}

// A reader who may only read finds the base as it is: nothing is made,
// finished or mended (a killed writer's unfinished message stays for the
// next writer, unseen by the walk as ever).
int16_t HudsonArea::openBaseForReading() {
  if (open_) return kStatusOk;
  if (!locationValid_) return kStatusBadBoard;
  readOnly_ = true;
  // The files are half the old base and half the new: not to be read.
  if (packLeft()) return kStatusPackLeft;
  int check = baseCheck();
  if (check == 1) return platform::kStatusFileNotFound;
  if (check == 2) check = checkUnderLock();
  if (check != 0 && check != 3) return kStatusBrokenBase;
  return openFiles(platform::kModeReadShared);
}

int16_t HudsonArea::openFiles(uint8_t mode) {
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
  record_ = -1;
  found_ = false;
  return kStatusOk;
}

int16_t HudsonArea::closeBase() {
  discardNewMessage();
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
int16_t HudsonArea::lockTaken() {
  countersDirty_ = false;
  int16_t status = readCounters();
  // A killed pack first: the ends that the mend looks at are the new base's.
  if (status == kStatusOk) status = finishPack();
  if (status == kStatusOk) status = mendKilledWriter();
  return status;
}

int16_t HudsonArea::lockReleasing() {
  const bool dirty = countersDirty_;
  countersDirty_ = false;
  return dirty ? writeCounters() : kStatusOk;
}

bool HudsonArea::lockBase() { return open_ && lock_.take() == kStatusOk; }
bool HudsonArea::unlockBase() { return open_ && lock_.release() == kStatusOk; }

int32_t HudsonArea::getMsgCount() {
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
int32_t HudsonArea::getHighestNumber() {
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

// ---------------------------------------------------------------------------
// Header setters that need more than a field

void HudsonArea::setDestAddress(const NetAddress& address) {
  resolvePoints();
  header_.destZone = static_cast<uint8_t>(address.zone);
  header_.destNet = address.net;
  header_.destNode = address.node;
  if (address.zone > 255) {
    badAddress_ = true;
    badZone_ = address.zone;
  }
  destPoint_ = address.point;
  writePoint("TOPT ", address.point);
}

void HudsonArea::setOrigAddress(const NetAddress& address) {
  resolvePoints();
  header_.origZone = static_cast<uint8_t>(address.zone);
  header_.origNet = address.net;
  header_.origNode = address.node;
  if (address.zone > 255) {
    badAddress_ = true;
    badZone_ = address.zone;
  }
  origPoint_ = address.point;
  writePoint("FMPT ", address.point);
}

void HudsonArea::getOrigAddress(NetAddress& address) {
  resolvePoints();
  address = NetAddress{header_.origZone, header_.origNet, header_.origNode, origPoint_};
}

void HudsonArea::getDestAddress(NetAddress& address) {
  resolvePoints();
  address = NetAddress{header_.destZone, header_.destNet, header_.destNode, destPoint_};
}

void HudsonArea::setFromName(std::string_view name) {
  header_.from = support::capString(name, kNameCapacity);
}
void HudsonArea::setToName(std::string_view name) {
  header_.to = support::capString(name, kNameCapacity);
}
void HudsonArea::setSubject(std::string_view subject) {
  header_.subject = support::capString(subject, kSubjectCapacity);
}

// "3-5-99" becomes "00--5-99": padded on the left, then the separators put
// where they belong, whatever stood there.
void HudsonArea::setDateText(std::string_view date) {
  std::string d = support::padLeft(date, '0', static_cast<int>(kDateCapacity));
  d[2] = '-';
  d[5] = '-';
  header_.date = d;
}

void HudsonArea::setTimeText(std::string_view time) {
  std::string t = support::padLeft(time, '0', static_cast<int>(kTimeCapacity));
  t[2] = ':';
  header_.time = t;
}

// ---------------------------------------------------------------------------
// Walk

bool HudsonArea::idxAt(int64_t record, bool forward, IdxRecord* out) {
  if (record < 0) return false;
  const int64_t have = static_cast<int64_t>(idxChunk_.size() / kIdxSize);
  if (record < idxChunkStart_ || record >= idxChunkStart_ + have) {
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
    if (record >= idxChunkStart_ + static_cast<int64_t>(got / kIdxSize)) return false;
  }
  *out = decodeIdxRecord(idxChunk_.data() + (record - idxChunkStart_) * kIdxSize);
  return true;
}

void HudsonArea::seekFrom(int32_t n) {
  idxChunk_.clear();  // a fresh walk reads the index and the windows afresh
  clearWindows();
  record_ = -1;
  currentNumber_ = std::max<int32_t>(n, 1) - 1;
  seekNext();
}

// A record is the next message when it is of this board, not deleted, and
// numbered above the current one: records that another program left out of
// order are passed over rather than visited twice.
void HudsonArea::seekNext() {
  IdxRecord rec;
  for (int64_t r = std::max<int64_t>(record_ + 1, 0);; ++r) {
    if (!idxAt(r, true, &rec)) {
      // Past the last message: seekPrev from here finds the last one.
      record_ = r;
      currentNumber_ = kPastAllNumbers;
      found_ = false;
      return;
    }
    if (ofThisBoard(rec) && rec.number > currentNumber_) {
      record_ = r;
      currentNumber_ = rec.number;
      found_ = true;
      return;
    }
  }
}

void HudsonArea::seekPrev() {
  IdxRecord rec;
  for (int64_t r = record_ - 1; r >= 0; --r) {
    if (!idxAt(r, false, &rec)) break;
    if (ofThisBoard(rec) && rec.number < currentNumber_) {
      record_ = r;
      currentNumber_ = rec.number;
      found_ = true;
      return;
    }
  }
  record_ = -1;
  currentNumber_ = 0;
  found_ = false;
}

void HudsonArea::setPosition(int32_t handle) {
  record_ = handle;
  IdxRecord rec;
  found_ = idxAt(record_, true, &rec) && ofThisBoard(rec);
  if (found_) currentNumber_ = rec.number;
}

// ---------------------------------------------------------------------------
// Search

bool HudsonArea::toIdxAt(int64_t record, std::string_view* out) {
  if (record < 0) return false;
  const int64_t have = static_cast<int64_t>(toChunk_.size() / kToIdxSize);
  if (record < toChunkStart_ || record >= toChunkStart_ + have) {
    toChunkStart_ = record;
    toChunk_.resize(kToIdxChunk * kToIdxSize);
    std::size_t got = 0;
    if (!toIdx_.readAtRetry(record * static_cast<int64_t>(kToIdxSize), toChunk_.data(),
                            toChunk_.size(), &got)) {
      got = 0;
    }
    toChunk_.resize(got / kToIdxSize * kToIdxSize);
    if (got < kToIdxSize) return false;
  }
  const uint8_t* at = toChunk_.data() + (record - toChunkStart_) * kToIdxSize;
  *out = std::string_view(reinterpret_cast<const char*>(at) + 1,
                          std::min<std::size_t>(at[0], kNameCapacity));
  return true;
}

void HudsonArea::findFirstTo(std::string_view name1, std::string_view name2) {
  auto searchName = [](std::string_view name) {
    return support::capString(support::trimBoth(support::upperCase(name), ' '), kNameCapacity);
  };
  search1_ = searchName(name1);
  search2_ = searchName(name2);
  toChunk_.clear();
  clearWindows();
  searchRecord_ = -1;
  searchEnd_ = std::max<int64_t>(idx_.size(), 0) / static_cast<int64_t>(kIdxSize);
  findNextTo();
}

// The name index covers every board; a name that matches leads to a
// message of this board only when its header says so. Received and deleted
// messages mostly drop out by their marks, and by their header bits when
// another program left the name.
void HudsonArea::findNextTo() {
  searchFound_ = false;
  std::string_view name;
  // A name record past the number index belongs to a message that is
  // still being stored, or whose writer was killed.
  for (int64_t r = searchRecord_ + 1; r < searchEnd_ && toIdxAt(r, &name); ++r) {
    searchRecord_ = r;
    if (!support::equalsIgnoreCase(name, search1_) && !support::equalsIgnoreCase(name, search2_)) {
      continue;
    }
    std::array<uint8_t, kHeaderSize> raw;
    if (!loadHeader(r, raw.data())) continue;
    const MsgHeader h = decodeMsgHeader(raw.data());
    if (h.board != board_ || (h.msgAttr & (kMsgDeleted | kMsgReceived))) continue;
    record_ = r;
    currentNumber_ = h.number;
    found_ = true;
    takeHeader(r, raw.data());
    searchFound_ = true;
    return;
  }
}

}  // namespace hudson
