// JamArea: the base opened and closed through JamBase, the header setters,
// the walk and the search. Headers are read in jam_area_read.cpp, texts by
// JamTextReader; storing and changing messages is in jam_area_write.cpp,
// last-read records in jam_last_read.cpp.
#include "formats/jam/jam_area.h"

#include <algorithm>
#include <limits>

#include "formats/jam/jam.h"
#include "support/strings.h"

namespace jam {

namespace {

using platform::kStatusOk;

constexpr std::size_t kSearchNameCapacity = 35;

}  // namespace

std::unique_ptr<msgarea::MessageArea> newJamArea() { return std::make_unique<JamArea>(); }

JamArea::JamArea() = default;

JamArea::~JamArea() { discardNewMessage(); }

// ---------------------------------------------------------------------------
// Base

void JamArea::setLocation(std::string_view location) {
  base_.setLocation(location);
  msg_.setLocation(base_.path());
}

bool JamArea::baseExists() { return base_.exists(); }

int16_t JamArea::openBase() { return openFiles(false); }

int16_t JamArea::openBaseForReading() { return openFiles(true); }

int16_t JamArea::openFiles(bool forReading) {
  base_.startOpen(forReading);
  if (!base_.locationValid()) return kStatusBadLocation;
  if (base_.isOpen()) closeBase();
  const int16_t status = base_.openFiles();
  reader_.forgetWindow();
  hdrNumber_ = -1;
  current_ = base() - 1;
  if (status != kStatusOk) return status;
  // A pack killed after its decision: finished under the lock before
  // anything is read; a reader cannot, and must not read the half.
  if (base_.packLeft()) {
    if (base_.readOnly()) {
      closeBase();
      return kStatusPackLeft;
    }
    if (const int16_t finished = base_.finishLeftPack(); finished != kStatusOk) {
      closeBase();
      return finished;
    }
  }
  return kStatusOk;
}

int16_t JamArea::closeBase() {
  discardNewMessage();
  return base_.close();
}

int16_t JamArea::createBase(uint16_t, uint16_t) { return base_.create(); }

bool JamArea::lockBase() { return base_.lock(); }

bool JamArea::unlockBase() { return unlockStatus() == kStatusOk; }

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

int32_t JamArea::getHighestNumber() {
  if (!base_.isOpen()) return 0;
  int64_t highest = base() + base_.recordCount() - 1;
  if (highest < 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(highest, std::numeric_limits<int32_t>::max()));
}

bool JamArea::inUse(int64_t n, IndexRecord* rec) {
  IndexRecord r;
  if (!base_.locateRecord(n - base(), &r)) return false;
  if (rec) *rec = r;
  return r.inUse();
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
  if (!base_.isOpen()) return;
  current_ = std::min(current_, base() + base_.recordCount());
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
