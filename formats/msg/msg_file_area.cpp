// MsgFileArea: the object, its place on disk, the view of the directory and
// the walk from message to message. Reading a message is in
// msg_file_area_read.cpp, writing in msg_file_area_write.cpp.
#include "formats/msg/msg_file_area.h"

#include <set>
#include <string>

#include "files/shared_file.h"
#include "files/status_text.h"
#include "formats/msg/msg.h"
#include "formats/msg/msg_dir_scan.h"
#include "platform/env.h"
#include "support/coding.h"
#include "support/strings.h"

namespace msgfmt {

std::unique_ptr<msgarea::MessageArea> newMsgFileArea() { return std::make_unique<MsgFileArea>(); }

MsgFileArea::MsgFileArea() = default;

MsgFileArea::~MsgFileArea() {
  if (msgOpen_) msgFile_.closeFile();
  if (composing()) discardTemp();
}

// The whole location is kept: cutting it would name another directory, and
// the robot's mail would go there. The factory refuses what does not fit.
// The separator goes on even past 255 bytes: without it the names built
// from the location (messages, LastRead) would land in its parent.
void MsgFileArea::setLocation(std::string_view location) {
  locationFits_ = location.size() <= support::kMaxString;
  dirPath_ = std::string(location);
  if (!dirPath_.empty() && dirPath_.back() != '\\' && dirPath_.back() != '/') dirPath_ += '\\';
}

std::string MsgFileArea::dosName(int32_t n, std::string_view ext) const {
  return dirPath_ + support::intToStr(n) + std::string(ext);
}

// The factory asks baseExists right before openBase: the one look at the
// directory serves both (its native path and the time of its view). The
// native path of a directory the process holds in its memory is taken from
// there: a writer that opens an area for every message does not look the
// path up again each time.
bool MsgFileArea::baseExists() {
  checkedStamp_ = -1;
  if (!locationFits_) return false;
  if (DirScanMemory::known(dirPath_, &nativeDir_)) {
    nativeResolved_ = true;
    checkedStamp_ = files::directoryStampExact(nativeDir_);
    if (checkedStamp_ >= 0) return true;
  }
  nativeResolved_ = false;
  resolveDirectory();
  checkedStamp_ = files::directoryStampExact(nativeDir_);
  return checkedStamp_ >= 0;
}

int16_t MsgFileArea::createBase(uint16_t, uint16_t) {
  checkedStamp_ = -1;
  if (!locationFits_) return 1;
  return files::makeDirPath(dirPath_) && files::dirExists(dirPath_) ? 0 : 1;
}

int16_t MsgFileArea::openBaseForReading() {
  readOnly_ = true;
  return openBase();
}

int16_t MsgFileArea::openBase() {
  writeBackStatus_ = 0;
  if (!locationFits_) return kStatusNoDirectory;
  const int64_t checked = checkedStamp_;
  checkedStamp_ = -1;
  if (checked < 0) nativeResolved_ = false;
  resolveDirectory();
  // Once per directory and process, the leftovers of killed writers go: a
  // run that opens the area for every message it stores sweeps only once,
  // with the names of the scan that the first open makes anyway.
  static std::set<std::string> swept;
  const bool sweep = !readOnly_ && swept.count(nativeDir_) == 0;
  std::vector<std::string> temporary;
  scanDirectory(/*fresh=*/false, checked, sweep ? &temporary : nullptr);
  if (scanMtime_ < 0) return kStatusNoDirectory;
  if (sweep) {
    swept.insert(nativeDir_);
    files::removeStaleTempFilesAmong(nativeDir_, temporary, kTempSuffix, kStaleTempSeconds);
  }
  return 0;
}

// The last message read may still hold a change (the Received mark) that
// goes to disk only now; the caller hears whether it, and every change
// written back before it, got there.
int16_t MsgFileArea::closeBase() {
  closeMessageFile();
  return writeBackStatus_;
}

void MsgFileArea::resolveDirectory() {
  if (nativeResolved_) return;
  nativeDir_ = files::resolvePath(dirPath_);
  if (!nativeDir_.empty() && nativeDir_.back() != '/') nativeDir_ += '/';
  nativeResolved_ = true;
}

void MsgFileArea::scanDirectory(bool fresh, int64_t stamp, std::vector<std::string>* temporary) {
  resolveDirectory();
  if (fresh) DirScanMemory::forget();
  scanMtime_ = stamp >= 0 ? stamp : files::directoryStampExact(nativeDir_);
  if (scanMtime_ < 0) {
    numbers_.clear();
    return;
  }
  DirScanMemory::load(dirPath_, nativeDir_, scanMtime_, &numbers_, kTempSuffix, temporary);
}

void MsgFileArea::setAreaKind(uint8_t kind) { areaKind_ = kind; }
int16_t MsgFileArea::getBoardNumber() { return 0; }
void MsgFileArea::rewriteHeader() {}
bool MsgFileArea::isExportPending() { return true; }

int32_t MsgFileArea::getMsgNumber() { return currentNumber_; }
int32_t MsgFileArea::getPosition() { return currentNumber_; }
void MsgFileArea::setPosition(int32_t handle) { currentNumber_ = handle; }
int32_t MsgFileArea::getTextPos() { return textPos_; }
void MsgFileArea::setTextPos(int32_t pos) { textPos_ = pos; }
bool MsgFileArea::textEnded() { return endOfText_; }
std::string MsgFileArea::getDateText() { return dateText_; }
std::string MsgFileArea::getTimeText() { return timeText_; }
void MsgFileArea::getOrigAddress(NetAddress& address) {
  if (scanPending_) scanText();
  address = origAddr_;
}
void MsgFileArea::getDestAddress(NetAddress& address) {
  if (scanPending_) scanText();
  address = destAddr_;
}

void MsgFileArea::seekFrom(int32_t n) {
  currentNumber_ = n - 1;
  seekNext();
}

void MsgFileArea::seekNext() { currentNumber_ = numbers_.next(currentNumber_); }

void MsgFileArea::seekPrev() { currentNumber_ = numbers_.previous(currentNumber_); }

bool MsgFileArea::msgFound() { return currentNumber_ != 0; }
bool MsgFileArea::searchFound() { return currentNumber_ != 0; }
int32_t MsgFileArea::getHighestNumber() { return numbers_.highest(); }
int32_t MsgFileArea::getMsgCount() { return numbers_.count(); }

void MsgFileArea::findFirstTo(std::string_view name1, std::string_view name2) {
  searchName1_ = support::upperCase(support::capString(name1, kMaxName));
  searchName2_ = support::upperCase(support::capString(name2, kMaxName));
  currentNumber_ = 0;
  findNextTo();
}

void MsgFileArea::findNextTo() {
  bool found = false;
  seekFrom(currentNumber_ + 1);
  while (currentNumber_ != 0 && !found) {
    readHeader();
    std::string to = support::upperCase(getToName());
    found = to == searchName1_ || to == searchName2_;
    if (isReceived()) found = false;
    if (!found) seekNext();
    if (!msgFound()) break;
  }
}

// A message whose file readHeader opened is there: a listing that asks for
// every message then costs no look at the directory. The file of a message
// that the scan did not see (a number given through setPosition, or stored
// by another program since) is looked up by name, without regard to case;
// another known one is checked under its own name.
bool MsgFileArea::isDeleted() {
  if (readNumber_ != 0 && readNumber_ == currentNumber_) return false;
  if (numbers_.contains(currentNumber_)) {
    return !files::existsExact(nativeName(numbers_.diskName(currentNumber_)));
  }
  if (currentNumber_ < 1) return true;
  return !files::fileExists(dosName(currentNumber_, ".MSG"));
}

std::string MsgFileArea::statusText(int16_t status) {
  switch (status) {
    case kStatusNoMessageFile: return "no such message file";
    case kStatusNoDirectory: return "the directory is missing or its name too long";
    case kStatusOpenFailed: return files::withIoCause("the message file cannot be opened");
    case kStatusNoTempName: return "no free name for a temporary file";
    case kStatusTempOpenFailed: return files::withIoCause("the temporary file cannot be made");
    case kStatusNoNumberLeft: return "every message number is taken";
    case kStatusNotAMessage: return "the file is shorter than a message header";
    case kStatusBadPlan: return "the plan a stopped renumber left (renumber.plan) does not read";
    default: return MessageArea::statusText(status);
  }
}

}  // namespace msgfmt
