// EzycomArea: location, opening and creating a board, the walk by record,
// the recipient search and the header fields.
#include "formats/ezycom/ezycom_area.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "formats/ezycom/ezycom.h"
#include "support/coding.h"
#include "support/dates.h"
#include "support/strings.h"

namespace ezycom {

namespace {

using platform::kStatusOk;

constexpr std::size_t kSearchNameCapacity = 35;

bool fourDigits(std::string_view s) {
  if (s.size() < 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<msgarea::MessageArea> newEzycomArea(const msgarea::AreaOptions& options) {
  return std::make_unique<EzycomArea>(settingsFromOptions(options));
}

EzycomArea::EzycomArea(EzycomSettings settings) : settings_(std::move(settings)) {
  hdrWin_.bytes.resize(kHeaderWindowRecords * kHeaderSize);
  txtWin_.bytes.resize(kTextWindowSize);
}

EzycomArea::~EzycomArea() = default;

// ---------------------------------------------------------------------------
// Base

void EzycomArea::setLocation(std::string_view location) {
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
bool EzycomArea::baseExists() {
  if (!usable()) return asked_ >= 0 && files::dirExists(baseDir_.empty() ? "." : baseDir_);
  return files::fileExists(boardPath(headerFileName(board_)));
}

std::string EzycomArea::statusText(int16_t status) {
  if (status == kStatusTextOutside) return "a message's text starts outside the text file";
  if (status == kStatusPackLeft)
    return "a pack was stopped half-way: the next open for writing finishes it";
  if (status != kStatusNoSuchBoard) return MessageArea::statusText(status);
  if (asked_ < 0)
    return "the location names no board: four digits 0001 to 0999, then the base directory";
  return "board " + std::to_string(asked_) + " is outside " + std::to_string(kMinBoard) + ".." +
         std::to_string(kMaxBoard);
}

// Makes what is missing and never empties what is there: two programs that
// open a new board at once both create it, and the second must not cut off
// the first one's message. The board's header file comes last: the board
// counts as there once it is (baseExists), and a program that opens it then
// finds the text file and the tables made.
int16_t EzycomArea::createBase(uint16_t, uint16_t) {
  if (!usable()) return status_ = kStatusNoSuchBoard;
  status_ = kStatusOk;
  if (!files::makeDirPath(boardDir_)) return status_ = kStatusBadLocation;
  {
    files::SharedFile table;
    openTable(table, basePath(kExportTableName), kExportTableSize);
    openTable(table, basePath(kCountTableName), kCountTableSize);
  }
  files::createNewFile(basePath(kFastIndexName));
  for (const std::string& name : {textFileName(board_), headerFileName(board_)}) {
    int16_t s = files::createNewFile(boardPath(name));
    if (s != kStatusOk && s != platform::kStatusFileExists && status_ == kStatusOk) status_ = s;
  }
  return status_;
}

int16_t EzycomArea::openBase() {
  closeBase();
  readOnly_ = false;
  status_ = kStatusOk;
  if (!usable()) return status_ = kStatusNoSuchBoard;
  if (!baseExists()) {
    if (int16_t s = createBase(0, 0); s != kStatusOk) return s;
  }
  // A board that another program is creating this moment may have its
  // header file and not yet its text file: what is missing is made (never
  // emptied) and the open tried once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    status_ = openBoardFiles(platform::kModeReadWriteShared);
    if (status_ == kStatusOk) break;
    if (status_ != platform::kStatusFileNotFound || attempt > 0) return status_;
    if (int16_t s = createBase(0, 0); s != kStatusOk) return s;
  }
  opened();
  // A pack killed after its decision is finished before anything is read.
  if (packLeft()) {
    status_ = takeBase();
    if (status_ == kStatusOk) status_ = releaseBase();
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
  readOnly_ = true;
  status_ = kStatusOk;
  if (!usable()) return status_ = kStatusNoSuchBoard;
  // Half the old board and half the new: not to be read.
  if (packLeft()) return status_ = kStatusPackLeft;
  if ((status_ = openBoardFiles(platform::kModeReadShared)) != kStatusOk) return status_;
  opened();
  return status_;
}

int16_t EzycomArea::openBoardFiles(uint8_t headerMode) {
  hdrFile_.bindFile(boardPath(headerFileName(board_)));
  txtFile_.bindFile(boardPath(textFileName(board_)));
  if (hdrFile_.openRetry(headerMode) && txtFile_.openRetry(platform::kModeReadShared)) {
    return kStatusOk;
  }
  const int16_t status = failedStatus();
  hdrFile_.close();
  txtFile_.close();
  return status;
}

void EzycomArea::opened() {
  open_ = true;
  hdrWin_.clear();
  txtWin_.clear();
  current_ = 0;
  loaded_ = 0;
  found_ = false;
  composing_ = false;
  clearText();
  knownRecords_ = records();
}

int16_t EzycomArea::closeBase() {
  // A lock still held is given back as its last release would: the
  // messages stored under it get their flag and count.
  while (lock_.held()) releaseBase();
  hdrFile_.close();
  txtFile_.close();
  open_ = false;
  knownRecords_ = 0;
  clearText();
  return status_;
}

int32_t EzycomArea::records() {
  if (!open_) return 0;
  const int64_t size = hdrFile_.size();
  if (size < 0) return knownRecords_;
  const int64_t n = size / static_cast<int64_t>(kHeaderSize);
  knownRecords_ = static_cast<int32_t>(std::min<int64_t>(n, std::numeric_limits<int32_t>::max()));
  return knownRecords_;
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
  found_ = current_ < knownRecords_ || current_ < records();
  if (found_) ++current_;
}

void EzycomArea::seekPrev() {
  // From a position past the end the previous message is the last one.
  const int32_t n = records();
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
  const int32_t last = records();
  seekFrom(current_ + 1);
  while (found_ && current_ <= last) {
    const uint8_t* rec = nullptr;
    if (headerRecord(current_, &rec) != kStatusOk) {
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

void EzycomArea::setDateText(std::string_view date) { dateText_ = support::capString(date, 8); }

void EzycomArea::setTimeText(std::string_view time) { timeText_ = support::capString(time, 5); }

}  // namespace ezycom
