// MsgFileArea: loading a message (its header fields) and reading its text
// through the text reader.
#include <algorithm>

#include "formats/msg/msg_file_area.h"
#include "support/coding.h"
#include "support/strings.h"

namespace msgfmt {

namespace {

// Zone of an address no INTL line names.
constexpr uint16_t kDefaultZone = 1;

}  // namespace

uint16_t MsgFileArea::readHeaderWord(int32_t offset) {
  if (header_.holds(file(), offset, 2))
    return support::decodeFixed16(header_.bytes.data() + offset);
  uint8_t b[2] = {readHeaderByte(offset), readHeaderByte(offset + 1)};
  return support::decodeFixed16(b);
}

// The field up to its first NUL, at most maxLen bytes: where the window
// holds it, or copied into `room` (kMaxSubject bytes).
std::string_view MsgFileArea::headerField(int32_t offset, uint16_t maxLen, uint8_t* room) {
  maxLen = std::min<uint16_t>(maxLen, kMaxSubject);
  if (header_.holds(file(), offset, maxLen)) {
    return support::fixedToView(header_.bytes.data() + offset, maxLen);
  }
  uint16_t got = 0;
  const uint8_t* held = nullptr;
  if (!file().peek(offset, maxLen, &held, &got)) {
    held = room;
    if (!file().isOpen() || !file().seekPos(offset) || !file().readBytes(room, maxLen, &got)) {
      return {};
    }
  }
  return support::fixedToView(held, got);
}

std::string MsgFileArea::readHeaderString(int32_t offset, uint16_t maxLen) {
  uint8_t room[kMaxSubject];
  return std::string(headerField(offset, maxLen, room));
}

std::string MsgFileArea::getFromName() { return readHeaderString(kOffFrom, kMaxName); }
std::string MsgFileArea::getToName() { return readHeaderString(kOffTo, kMaxName); }
std::string MsgFileArea::getSubject() { return readHeaderString(kOffSubject, kMaxSubject); }
uint16_t MsgFileArea::getCost() { return readHeaderWord(kOffCost); }
int32_t MsgFileArea::getReplyTo() { return readHeaderWord(kOffReplyTo); }
int32_t MsgFileArea::getFirstReply() { return readHeaderWord(kOffFirstReply); }

bool MsgFileArea::testAttribute(uint16_t bit) {
  uint8_t byte = bit < 0x100 ? readHeaderByte(kOffAttrLow) : readHeaderByte(kOffAttrHigh);
  uint8_t mask = static_cast<uint8_t>(bit < 0x100 ? bit : bit >> 8);
  return (byte & mask) != 0;
}

bool MsgFileArea::isLocal() { return testAttribute(kAttrLocal); }
bool MsgFileArea::isCrash() { return testAttribute(kAttrCrash); }
bool MsgFileArea::isKillSent() { return testAttribute(kAttrKillSent); }
bool MsgFileArea::isSent() { return testAttribute(kAttrSent); }
bool MsgFileArea::isFileAttached() { return testAttribute(kAttrFileAttached); }
bool MsgFileArea::isReceiptRequest() { return testAttribute(kAttrReceiptRequest); }
bool MsgFileArea::isAuditRequest() { return testAttribute(kAttrAuditRequest); }
bool MsgFileArea::isReceipt() { return testAttribute(kAttrIsReceipt); }
bool MsgFileArea::isFileRequest() { return testAttribute(kAttrFileRequest); }
bool MsgFileArea::isReceived() { return testAttribute(kAttrReceived); }
bool MsgFileArea::isPrivate() { return testAttribute(kAttrPrivate); }

bool MsgFileArea::parseDateField() {
  uint8_t room[kMaxSubject];
  return parseHeaderDate(headerField(kOffDate, kDateFieldSize, room), &header_.dateText,
                         &header_.timeText);
}

void MsgFileArea::closeMessageFile() {
  header_.held = false;
  const int16_t closed = reader_.close();
  if (closed != 0 && writeBackStatus_ == 0) writeBackStatus_ = closed;
}

void MsgFileArea::readHeader() {
  reader_.cancelScan();
  closeMessageFile();
  if (new_.composing()) new_.discard();  // an unfinished new message is thrown away
  lastLineWrapped_ = false;

  status_ = kStatusNoMessageFile;
  if (currentNumber_ >= 1) {
    const std::string& native = base_.pathOf(currentNumber_);
    if (!native.empty()) {
      status_ = reader_.open(native, base_.readOnly());
      if (status_ == kStatusNotAMessage) base_.numbers().remove(currentNumber_);
    }
  }
  // The open read the window at 0: the header and most texts. The header
  // is kept apart, so that its fields stay at hand when the text scan and
  // the reader move the window on.
  header_.take(file(), status_ == 0);
  readNumber_ = status_ == 0 ? currentNumber_ : 0;

  reader_.load();
  header_.dest = NetAddress{kDefaultZone, 0, 0, 0};
  header_.orig = NetAddress{kDefaultZone, 0, 0, 0};
  header_.orig.net = readHeaderWord(kOffOrigNet);
  header_.orig.node = readHeaderWord(kOffOrigNode);
  header_.dest.net = readHeaderWord(kOffDestNet);
  header_.dest.node = readHeaderWord(kOffDestNode);
  if (status_ != 0) return;

  if (!parseDateField()) {
    header_.dateText = std::string(kDefaultDateText);
    header_.timeText = std::string(kDefaultTimeText);
  }
  // The text is scanned when something first needs what the scan finds:
  // most messages a robot looks at are judged by their header alone.
  reader_.scanLater();
}

void MsgFileArea::rewindText() {
  reader_.rewind();
  lastLineWrapped_ = false;
}

uint8_t MsgFileArea::readChar() { return reader_.readChar(); }

std::string_view MsgFileArea::readLine(uint16_t maxLen) {
  return reader_.readLine(maxLen, &lastLineWrapped_);
}

std::span<const std::string_view> MsgFileArea::readLines(uint16_t maxLen) {
  return reader_.readLines(maxLen, &lastLineWrapped_);
}

}  // namespace msgfmt
