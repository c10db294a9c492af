// JamArea: the base and its files, the walk and the search. Headers are
// read in jam_area_read.cpp, texts by JamTextCursor; the header lock is in
// jam_base_lock.cpp, storing and changing messages in jam_area_write.cpp,
// last-read records in jam_last_read.cpp.
#include "formats/jam/jam_area.h"

#include <algorithm>
#include <array>
#include <limits>

#include "files/current_time.h"
#include "files/temp_file.h"
#include "formats/jam/jam.h"
#include "support/coding.h"
#include "support/dates.h"
#include "support/strings.h"

namespace jam {

namespace {

using platform::kStatusDiskError;
using platform::kStatusOk;

constexpr std::size_t kSearchNameCapacity = 35;

}  // namespace

std::unique_ptr<msgarea::MessageArea> newJamArea() { return std::make_unique<JamArea>(); }

JamArea::JamArea() {
  lock_.bind(&hdrFile_, 0, 1, this);
  hdrWin_.bytes.resize(kWindowSize);
  cursor_.attach(&txtFile_, &lastStatus_);
}

JamArea::~JamArea() { discardNewMessage(); }

// ---------------------------------------------------------------------------
// Base

void JamArea::setLocation(std::string_view location) {
  locationValid_ = !location.empty() && location.size() <= support::kMaxString;
  basePath_ = locationValid_ ? std::string(location) : std::string();
  text_.setLocation(basePath_);
}

std::string JamArea::fileName(std::string_view ext) const { return basePath_ + std::string(ext); }

bool JamArea::baseExists() { return locationValid_ && files::fileExists(fileName(kHeaderExt)); }

int16_t JamArea::readFixedHeader() {
  std::array<uint8_t, kFixedHeaderSize> raw{};
  std::size_t got = 0;
  if (!hdrFile_.readAtRetry(0, raw.data(), raw.size(), &got)) return failedStatus();
  // A header file cut short reads as zeros where it ends; the base's fixed
  // header is not validated.
  fixed_ = decodeFixedHeader(raw.data());
  return kStatusOk;
}

int16_t JamArea::openBase() {
  readOnly_ = false;
  return openFiles(platform::kModeReadWriteShared);
}

int16_t JamArea::openBaseForReading() {
  readOnly_ = true;
  return openFiles(platform::kModeReadShared);
}

// A reader takes the header lock for the one moment it reads the fixed
// header: a writer changes the counters and the index together under the
// lock, and another program may write the whole 1024 bytes back, so a read
// outside it could see a torn header or a count that the index does not
// hold yet. Everything later (the walk, headers, texts) is read without it:
// a writer's steps are ordered so that a message is whole before its index
// record leads to it, and holding the lock across a walk would keep every
// tosser waiting for as long as the reader reads. On a file opened for
// reading the platform's lock is a shared one.
int16_t JamArea::readFixedHeaderShared() {
  int16_t status = hdrFile_.lockRegion(0, 1);
  if (status != kStatusOk) return status;
  status = readFixedHeader();
  const int16_t unlocked = hdrFile_.unlockRegion(0, 1);
  return status != kStatusOk ? status : unlocked;
}

int16_t JamArea::openFiles(uint8_t mode) {
  lock_.forget();
  afterRelease_ = Ends();
  if (!locationValid_) return kStatusBadLocation;
  if (open_) closeBase();
  hdrFile_.bindFile(fileName(kHeaderExt));
  txtFile_.bindFile(fileName(kTextExt));
  idxFile_.bindFile(fileName(kIndexExt));
  int16_t status = kStatusOk;
  if (!hdrFile_.openRetry(mode)) status = failedStatus();
  if (status == kStatusOk) status = readOnly_ ? readFixedHeaderShared() : readFixedHeader();
  if (status == kStatusOk && !txtFile_.openRetry(mode)) status = failedStatus();
  if (status == kStatusOk && !idxFile_.openRetry(mode)) status = failedStatus();
  index_.clear();
  hdrWin_.clear();
  cursor_.forgetWindow();
  knownRecords_ = 0;
  hdrNumber_ = -1;
  current_ = base() - 1;
  if (status != kStatusOk) {
    hdrFile_.close();
    txtFile_.close();
    idxFile_.close();
    return status;
  }
  open_ = true;
  // A pack killed after its decision: finished under the lock (lockTaken)
  // before anything is read; a reader cannot, and must not read the half.
  if (packLeft()) {
    if (readOnly_) {
      closeBase();
      return kStatusPackLeft;
    }
    files::BaseLock::Scope lock(lock_);
    if (!lock.ok()) {
      closeBase();
      return lock.status();
    }
  }
  return kStatusOk;
}

int16_t JamArea::closeBase() {
  discardNewMessage();
  int16_t status = kStatusOk;
  // Closing the header file also drops the header lock if a caller still
  // holds it: the lock belongs to that open file.
  if (!hdrFile_.close()) status = kStatusDiskError;
  if (!txtFile_.close() && status == kStatusOk) status = kStatusDiskError;
  if (!idxFile_.close() && status == kStatusOk) status = kStatusDiskError;
  open_ = false;
  lock_.forget();
  return status;
}

int16_t JamArea::createBase(uint16_t, uint16_t) {
  if (!locationValid_) return kStatusBadLocation;
  std::string dir = files::directoryOf(basePath_);
  if (!dir.empty()) files::makeDirPath(dir);

  FixedHeader h;
  h.dateCreated = static_cast<uint32_t>(support::dosDateTimeToUnix(files::currentDosDateTime()));
  std::array<uint8_t, kFixedHeaderSize> raw{};
  encodeFixedHeader(h, raw.data());

  // The header file comes last and whole: baseExists looks for it, and a
  // program that opens the base as soon as it exists must find the other
  // three files there and the fixed header complete. It is written under a
  // name of its own and renamed into place without replacing anything, so a
  // base that another program created meanwhile keeps its counters.
  int16_t status = kStatusOk;
  for (std::string_view ext : {kLastReadExt, kTextExt, kIndexExt}) {
    status = files::createNewFile(fileName(ext));
    if (status == platform::kStatusFileExists) status = kStatusOk;
    if (status != kStatusOk) return status;
  }
  if (baseExists()) return kStatusOk;
  files::TempFile draft;
  status = draft.createBeside(fileName(kHeaderExt), std::string(kHeaderExt) + "~");
  if (status != kStatusOk) return status;
  status = draft.file()->writeAt(0, raw.data(), raw.size());
  if (status == kStatusOk) status = draft.renameNoReplaceTo(fileName(kHeaderExt));
  if (status == platform::kStatusFileExists) status = kStatusOk;  // made by another meanwhile
  return status;  // a draft that was not renamed goes with the object
}

// ---------------------------------------------------------------------------
// Header setters

void JamArea::setAttr(uint32_t bit, bool on) {
  if (on) {
    hdr_.attribute |= bit;
  } else {
    hdr_.attribute &= ~bit;
  }
}

void JamArea::setFromName(std::string_view name) {
  from_ = support::capString(name, kNameCapacity);
}
void JamArea::setToName(std::string_view name) { to_ = support::capString(name, kNameCapacity); }
void JamArea::setSubject(std::string_view subject) {
  subject_ = support::capString(subject, kSubjectCapacity);
}
void JamArea::setDateText(std::string_view date) {
  resolveDates();
  date_ = support::capString(date, 8);
}
void JamArea::setTimeText(std::string_view time) {
  resolveDates();
  time_ = support::capString(time, 8);
}

// The texts of a header read are made when first asked for: a walk that
// looks only at names or text does not pay for them.
void JamArea::resolveDates() {
  if (!datesPending_) return;
  datesPending_ = false;
  jamDateToTexts(pendingDate_, &date_, &time_);
}

// ---------------------------------------------------------------------------
// Navigation

int64_t JamArea::recordCount() {
  int64_t size = idxFile_.size();
  if (size < 0) return knownRecords_;
  knownRecords_ = size / static_cast<int64_t>(kIndexRecordSize);
  return knownRecords_;
}

// Whether n is not above the highest number; asks the file only when n lies
// past what is known, so a walk costs no system call per step.
bool JamArea::notAboveHighest(int64_t n) {
  if (!open_) return false;
  if (n - base() < knownRecords_) return true;
  return n - base() < recordCount();
}

int32_t JamArea::getHighestNumber() {
  if (!open_) return 0;
  int64_t highest = base() + recordCount() - 1;
  if (highest < 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(highest, std::numeric_limits<int32_t>::max()));
}

bool JamArea::inUse(int64_t n, IndexRecord* rec) {
  IndexRecord r;
  int16_t status = kStatusOk;
  if (!index_.locate(idxFile_, n - base(), &r, &status)) {
    if (status != kStatusOk) lastStatus_ = status;
    return false;
  }
  knownRecords_ = std::max(knownRecords_, index_.end());
  if (rec) *rec = r;
  return r.inUse();
}

// Record i read from the file itself, for changes made under the lock: the
// cache may be older than what another program wrote since.
bool JamArea::freshRecord(int64_t i, IndexRecord* out) {
  if (i < 0) return false;
  std::array<uint8_t, kIndexRecordSize> raw{};
  std::size_t got = 0;
  if (!idxFile_.readAtRetry(i * static_cast<int64_t>(kIndexRecordSize), raw.data(), raw.size(),
                            &got)) {
    lastStatus_ = failedStatus();
    return false;
  }
  if (got < raw.size()) return false;
  *out = decodeIndexRecord(raw.data());
  return true;
}

void JamArea::seekNext() {
  if (notAboveHighest(current_)) ++current_;
  while (notAboveHighest(current_)) {
    if (inUse(current_)) return;
    ++current_;
  }
}

void JamArea::seekFrom(int32_t n) {
  current_ = std::max<int64_t>(static_cast<int64_t>(n) - 1, base() - 1);
  seekNext();
}

void JamArea::seekPrev() {
  // A number far above the top (setPosition) starts just above it, so the
  // walk down never counts through numbers that cannot exist.
  if (!open_) return;
  current_ = std::min(current_, base() + recordCount());
  if (current_ >= base()) --current_;
  while (current_ >= base()) {
    if (inUse(current_)) return;
    --current_;
  }
}

bool JamArea::msgFound() { return current_ >= base() && notAboveHighest(current_); }

// ---------------------------------------------------------------------------
// Search

void JamArea::findFirstTo(std::string_view name1, std::string_view name2) {
  search1_ = support::capString(name1, kSearchNameCapacity);
  search2_ = support::capString(name2, kSearchNameCapacity);
  searchCrc1_ = jamNameCrc(search1_);
  searchCrc2_ = jamNameCrc(search2_);
  current_ = base() - 1;
  findNextTo();
}

void JamArea::findNextTo() {
  lastStatus_ = kStatusOk;
  searchHit_ = false;
  const std::string want1 = support::upperCase(search1_);
  const std::string want2 = support::upperCase(search2_);
  ++current_;
  while (lastStatus_ == kStatusOk && notAboveHighest(current_)) {
    IndexRecord rec;
    // A deleted record carries the CRC of the empty name; it is never a match.
    if (inUse(current_, &rec) && (rec.toCrc == searchCrc1_ || rec.toCrc == searchCrc2_)) {
      std::string_view subfields;
      if (loadHeader(rec.hdrOffset, &subfields) && !attr(kAttrRead)) {
        SubfieldReader reader(subfields, hdr_.subfieldLen);
        Subfield sf;
        while (reader.next(&sf)) {
          if (sf.id != kSfReceiverName) continue;
          std::string to = support::upperCase(sf.data.substr(0, kNameCapacity));
          if (to == want1 || to == want2) {
            readHeader();
            searchHit_ = true;
            return;
          }
        }
      }
    }
    ++current_;
  }
  hdrNumber_ = -1;
}

std::string JamArea::statusText(int16_t status) {
  if (status == kStatusPackLeft) {
    return "a pack was stopped half-way: any writing command of ours finishes it";
  }
  return MessageArea::statusText(status);
}

}  // namespace jam
