// MsgFileArea: the object, its place on disk and the walk from message to
// message. Reading a message is in msg_file_area_read.cpp, writing in
// msg_file_area_write.cpp.
#include "formats/msg/msg_file_area.h"

#include <string>

#include "files/status_text.h"
#include "formats/msg/msg.h"
#include "support/strings.h"

namespace msgfmt {

// Keeps one number, currentNumber_, as both the walk's position and the handle callers store; zero
// means no message. Seeks move only that number through the set the scan filled, so after a seek
// readHeader must run before the header getters answer for the new message. Names, addresses and
// text come from the header and reader that call loads.
std::unique_ptr<msgarea::MessageArea> newMsgFileArea() { return std::make_unique<MsgFileArea>(); }

MsgFileArea::MsgFileArea() = default;

// Nothing here reports how the close went, so a caller who must know whether a changed header
// reached the disk calls closeBase first. A message still being composed is discarded, not stored.
MsgFileArea::~MsgFileArea() {
  if (reader_.isOpen()) file().closeFile();
  if (new_.composing()) new_.discard();
}

void MsgFileArea::setLocation(std::string_view location) { base_.setLocation(location); }

bool MsgFileArea::baseExists() { return base_.exists(); }

int16_t MsgFileArea::createBase(uint16_t, uint16_t) { return base_.create(); }

int16_t MsgFileArea::openBaseForReading() {
  // Clears what an earlier opening left, so that closeBase speaks only of changes made since this
  // one.
  writeBackStatus_ = 0;
  return base_.openForReading();
}

int16_t MsgFileArea::openBase() {
  writeBackStatus_ = 0;
  return base_.open();
}

// The last message read may still hold a change (the Received mark) that
// goes to disk only now; the caller hears whether it, and every change
// written back before it, got there.
int16_t MsgFileArea::closeBase() {
  closeMessageFile();
  return writeBackStatus_;
}

void MsgFileArea::setAreaKind(uint8_t kind) { areaKind_ = kind; }
int16_t MsgFileArea::getBoardNumber() { return 0; }
void MsgFileArea::rewriteHeader() {}
bool MsgFileArea::isExportPending() { return true; }

int32_t MsgFileArea::getMsgNumber() { return currentNumber_; }
int32_t MsgFileArea::getPosition() { return currentNumber_; }
void MsgFileArea::setPosition(int32_t handle) { currentNumber_ = handle; }
int32_t MsgFileArea::getTextPos() { return reader_.position(); }
void MsgFileArea::setTextPos(int32_t pos) { reader_.position() = pos; }
bool MsgFileArea::textEnded() { return reader_.ended(); }
std::string MsgFileArea::getDateText() { return header_.dateText; }
std::string MsgFileArea::getTimeText() { return header_.timeText; }
void MsgFileArea::getOrigAddress(NetAddress& address) {
  // The fixed header gives only net and node; zone and point come from control lines in the text,
  // so a postponed scan must run before the copy.
  reader_.scanIfPending();
  address = header_.orig;
}
void MsgFileArea::getDestAddress(NetAddress& address) {
  reader_.scanIfPending();
  address = header_.dest;
}

// Lands on n itself when it exists, else on the next higher number: with messages 1, 2 and 7,
// seekFrom(3) steps on from 2 and reaches 7.
void MsgFileArea::seekFrom(int32_t n) {
  currentNumber_ = n - 1;
  seekNext();
}

void MsgFileArea::seekNext() { currentNumber_ = base_.numbers().next(currentNumber_); }

// Position 0 stays 0 here, while seekNext from 0 starts again at the lowest message.
void MsgFileArea::seekPrev() { currentNumber_ = base_.numbers().previous(currentNumber_); }

bool MsgFileArea::msgFound() { return currentNumber_ != 0; }
bool MsgFileArea::searchFound() { return currentNumber_ != 0; }
int32_t MsgFileArea::getHighestNumber() { return base_.numbers().highest(); }
int32_t MsgFileArea::getMsgCount() { return base_.numbers().count(); }

void MsgFileArea::findFirstTo(std::string_view name1, std::string_view name2) {
  // Cut to the length getToName can return; a longer name could otherwise never match.
  searchName1_ = support::upperCase(support::capString(name1, kMaxName));
  searchName2_ = support::upperCase(support::capString(name2, kMaxName));
  currentNumber_ = 0;
  findNextTo();
}

void MsgFileArea::findNextTo() {
  bool found = false;
  // Starts past the current message, so a match is not found twice; from 0 it starts at the
  // lowest.
  seekFrom(currentNumber_ + 1);
  while (currentNumber_ != 0 && !found) {
    readHeader();
    std::string to = support::upperCase(getToName());
    found = to == searchName1_ || to == searchName2_;
    // A message already marked received is passed over even when its name matches.
    if (isReceived()) found = false;
    if (!found) seekNext();
    if (!msgFound()) break;
  }
}

// A message whose file readHeader opened is there: a listing that asks for
// every message then costs no look at the directory.
bool MsgFileArea::isDeleted() {
  // Without the test for zero, position 0 with no message read would count as present.
  if (readNumber_ != 0 && readNumber_ == currentNumber_) return false;
  return base_.isGone(currentNumber_);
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
