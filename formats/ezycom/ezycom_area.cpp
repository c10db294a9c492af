// EzycomArea: location, opening and creating a board, the walk by record,
// the recipient search and the header fields.
#include "formats/ezycom/ezycom_area.h"

#include <algorithm>
#include <utility>

#include "formats/ezycom/ezycom.h"
#include "support/coding.h"
#include "support/dates.h"
#include "support/strings.h"

namespace ezycom {

namespace {

using platform::kStatusOk;

constexpr std::size_t kSearchNameCapacity = 35;

}  // namespace

std::unique_ptr<msgarea::MessageArea> newEzycomArea(const msgarea::AreaOptions& options) {
  return std::make_unique<EzycomArea>(settingsFromOptions(options));
}

EzycomArea::EzycomArea(EzycomSettings settings) : base_(std::move(settings)) {}

EzycomArea::~EzycomArea() = default;

// ---------------------------------------------------------------------------
// Base

void EzycomArea::setLocation(std::string_view location) { base_.setLocation(location); }

bool EzycomArea::baseExists() { return base_.exists(); }

std::string EzycomArea::statusText(int16_t status) {
  if (status == kStatusTextOutside) return "a message's text starts outside the text file";
  if (status == kStatusPackLeft)
    return "a pack was stopped half-way: the next open for writing finishes it";
  if (status != kStatusNoSuchBoard) return MessageArea::statusText(status);
  if (base_.askedBoard() < 0)
    return "the location names no board: four digits 0001 to 0999, then the base directory";
  return "board " + std::to_string(base_.askedBoard()) + " is outside " +
         std::to_string(kMinBoard) + ".." + std::to_string(kMaxBoard);
}

int16_t EzycomArea::createBase(uint16_t, uint16_t) { return status_ = base_.create(); }

int16_t EzycomArea::openBase() {
  closeBase();
  base_.setReadOnly(false);
  status_ = kStatusOk;
  if (!base_.locationValid()) return status_ = kStatusNoSuchBoard;
  if (!base_.exists()) {
    if (int16_t s = createBase(0, 0); s != kStatusOk) return s;
  }
  // A board that another program is creating this moment may have its
  // header file and not yet its text file: what is missing is made (never
  // emptied) and the open tried once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    status_ = base_.openFiles();
    if (status_ == kStatusOk) break;
    if (status_ != platform::kStatusFileNotFound || attempt > 0) return status_;
    if (int16_t s = createBase(0, 0); s != kStatusOk) return s;
  }
  opened();
  // A pack killed after its decision is finished before anything is read.
  if (base_.packLeft()) {
    status_ = takeBase();
    if (status_ == kStatusOk) status_ = base_.unlock();
    if (status_ != kStatusOk) {
      const int16_t status = status_;
      closeBase();
      return status_ = status;
    }
  }
  return status_;
}

// Nothing is made: a board without its text file stays shut, and
// diagnoseFiles names what is missing.
int16_t EzycomArea::openBaseForReading() {
  closeBase();
  base_.setReadOnly(true);
  status_ = kStatusOk;
  if (!base_.locationValid()) return status_ = kStatusNoSuchBoard;
  // Half the old board and half the new: not to be read.
  if (base_.packLeft()) return status_ = kStatusPackLeft;
  if ((status_ = base_.openFiles()) != kStatusOk) return status_;
  opened();
  return status_;
}

void EzycomArea::opened() {
  reader_.forget();
  current_ = 0;
  loaded_ = 0;
  found_ = false;
  newMessage_.discard();
}

int16_t EzycomArea::closeBase() {
  base_.close();
  reader_.clear();
  return status_;
}

int16_t EzycomArea::takeBase() {
  const int16_t status = base_.lock();
  if (base_.filesRewritten()) forgetRead();
  return status;
}

void EzycomArea::forgetRead() {
  reader_.forget();
  loaded_ = 0;
}

// ---------------------------------------------------------------------------
// Walk

void EzycomArea::seekFrom(int32_t n) {
  current_ = std::max(n, 1) - 1;
  seekNext();
}

void EzycomArea::seekNext() {
  if (current_ < 0) current_ = 0;
  // The count the walk knows answers all but the last step.
  found_ = current_ < base_.knownRecords() || current_ < base_.records();
  if (found_) ++current_;
}

void EzycomArea::seekPrev() {
  // From a position past the end the previous message is the last one.
  const int32_t n = base_.records();
  if (current_ > n) current_ = n + 1;
  if (current_ > 0) --current_;
  found_ = current_ > 0;
}

void EzycomArea::findFirstTo(std::string_view name1, std::string_view name2) {
  search1_ = support::upperCase(support::capString(name1, kSearchNameCapacity));
  search2_ = support::upperCase(support::capString(name2, kSearchNameCapacity));
  current_ = 0;
  findNextTo();
}

void EzycomArea::findNextTo() {
  const int32_t last = base_.records();
  seekFrom(current_ + 1);
  while (found_ && current_ <= last) {
    const uint8_t* rec = nullptr;
    if (base_.headerRecord(current_, &rec) != kStatusOk) {
      found_ = false;
      return;
    }
    // Looked at in place: only a match is decoded.
    const bool received = (rec[30] & kMsgReceived) != 0;
    std::string_view to = support::prefixedView(rec + 41, kToCapacity);
    if (!received &&
        (support::equalsIgnoreCase(to, search1_) || support::equalsIgnoreCase(to, search2_))) {
      readHeader();
      return;
    }
    seekNext();
  }
  found_ = false;
}

// ---------------------------------------------------------------------------
// Header fields

std::string EzycomArea::getDateText() { return support::formatDosDate(hdr_.written); }

std::string EzycomArea::getTimeText() { return support::formatDosTime(hdr_.written).substr(0, 5); }

uint8_t EzycomArea::exportBit() const {
  if (areaKind_ == msgarea::kAreaEcho) return kMsgEchomailPending;
  if (areaKind_ == msgarea::kAreaNetmail) return kMsgNetmailPending;
  return 0;
}

bool EzycomArea::isExportPending() {
  const uint8_t bit = exportBit();
  return bit != 0 && (hdr_.msgAttr & bit) != 0;
}

void EzycomArea::setExportPending(bool on) {
  if (uint8_t bit = exportBit(); bit != 0) setMsgAttr(bit, on);
}

void EzycomArea::setMsgAttr(uint8_t bit, bool on) {
  hdr_.msgAttr = static_cast<uint8_t>(on ? hdr_.msgAttr | bit : hdr_.msgAttr & ~bit);
  changed();
}

void EzycomArea::setNetAttr(uint8_t bit, bool on) {
  hdr_.netAttr = static_cast<uint8_t>(on ? hdr_.netAttr | bit : hdr_.netAttr & ~bit);
  changed();
}

void EzycomArea::setDestAddress(const NetAddress& address) {
  hdr_.dest = address;
  changed();
}

void EzycomArea::setOrigAddress(const NetAddress& address) {
  hdr_.orig = address;
  changed();
}

void EzycomArea::setFromName(std::string_view name) {
  hdr_.from = support::capString(name, kFromCapacity);
  changed();
}

void EzycomArea::setToName(std::string_view name) {
  hdr_.to = support::capString(name, kToCapacity);
  changed();
}

void EzycomArea::setSubject(std::string_view subject) {
  hdr_.subject = support::capString(subject, kSubjectCapacity);
  changed();
}

void EzycomArea::setCost(uint16_t cost) {
  hdr_.cost = cost;
  changed();
}

void EzycomArea::setReplyTo(int32_t number) {
  hdr_.replyTo = static_cast<uint16_t>(number);
  changed();
}

void EzycomArea::setFirstReply(int32_t number) {
  hdr_.firstReply = static_cast<uint16_t>(number);
  changed();
}

}  // namespace ezycom
