// MsgFileArea: the header fields of the message open (stored or new),
// changed in place; the new message's text through MsgNewMessage, its
// store through MsgBase; deleting a stored message.
#include <string>

#include "formats/msg/msg_file_area.h"
#include "platform/env.h"
#include "support/coding.h"
#include "support/net_address.h"
#include "support/strings.h"

namespace msgfmt {

namespace {

bool fitsWord(int32_t v) { return v >= 0 && v <= 0xFFFF; }

}  // namespace

void MsgFileArea::writeHeaderWord(int32_t offset, uint16_t value) {
  uint8_t b[2];
  support::encodeFixed16(b, value);
  writeHeaderBytes(offset, b, 2);
}

// The first maxLen bytes and one NUL; the rest of the field keeps its bytes.
void MsgFileArea::writeHeaderString(int32_t offset, std::string_view text, uint16_t maxLen) {
  std::string field = support::capString(text, maxLen);
  field.push_back('\0');
  writeHeaderBytes(offset, reinterpret_cast<const uint8_t*>(field.data()),
                   static_cast<uint16_t>(field.size()));
}

void MsgFileArea::setFromName(std::string_view name) {
  writeHeaderString(kOffFrom, name, kMaxName);
}
void MsgFileArea::setToName(std::string_view name) { writeHeaderString(kOffTo, name, kMaxName); }
void MsgFileArea::setSubject(std::string_view subject) {
  writeHeaderString(kOffSubject, subject, kMaxSubject);
}
void MsgFileArea::setCost(uint16_t cost) { writeHeaderWord(kOffCost, cost); }

// The header holds 16 bits; a number that does not fit is not written rather
// than stored as another message's number.
void MsgFileArea::setReplyTo(int32_t number) {
  if (fitsWord(number)) writeHeaderWord(kOffReplyTo, static_cast<uint16_t>(number));
}
void MsgFileArea::setFirstReply(int32_t number) {
  if (fitsWord(number)) writeHeaderWord(kOffFirstReply, static_cast<uint16_t>(number));
}

void MsgFileArea::setDateText(std::string_view date) {
  header_.dateText = support::capString(date, 8);
  std::string field = formatHeaderDate(date).substr(0, 11);
  writeHeaderBytes(kOffDate, reinterpret_cast<const uint8_t*>(field.data()),
                   static_cast<uint16_t>(field.size()));
}

void MsgFileArea::setTimeText(std::string_view time) {
  header_.timeText = support::capString(time, 5);
  std::string field = formatHeaderTime(time);
  field.push_back('\0');
  writeHeaderBytes(kOffTime, reinterpret_cast<const uint8_t*>(field.data()),
                   static_cast<uint16_t>(field.size()));
}

// Only the byte that holds the bit is read and written back, so the bits
// this system does not use stay as stored.
void MsgFileArea::setAttribute(uint16_t bit, bool on) {
  int32_t offset = bit < 0x100 ? kOffAttrLow : kOffAttrHigh;
  uint8_t mask = static_cast<uint8_t>(bit < 0x100 ? bit : bit >> 8);
  uint8_t byte = readHeaderByte(offset);
  byte = static_cast<uint8_t>(on ? (byte | mask) : (byte & ~mask));
  writeHeaderBytes(offset, &byte, 1);
}

void MsgFileArea::setLocal(bool on) { setAttribute(kAttrLocal, on); }
void MsgFileArea::setReceived(bool on) { setAttribute(kAttrReceived, on); }
void MsgFileArea::setPrivate(bool on) { setAttribute(kAttrPrivate, on); }
void MsgFileArea::setCrash(bool on) { setAttribute(kAttrCrash, on); }
void MsgFileArea::setKillSent(bool on) { setAttribute(kAttrKillSent, on); }
void MsgFileArea::setSent(bool on) { setAttribute(kAttrSent, on); }
void MsgFileArea::setFileAttached(bool on) { setAttribute(kAttrFileAttached, on); }
void MsgFileArea::setReceiptRequest(bool on) { setAttribute(kAttrReceiptRequest, on); }
void MsgFileArea::setAuditRequest(bool on) { setAttribute(kAttrAuditRequest, on); }
void MsgFileArea::setIsReceipt(bool on) { setAttribute(kAttrIsReceipt, on); }
void MsgFileArea::setFileRequest(bool on) { setAttribute(kAttrFileRequest, on); }

void MsgFileArea::writeChar(uint8_t c) { writeTextBytes(&c, 1); }

void MsgFileArea::writeTextBytes(const uint8_t* bytes, std::size_t n) {
  reader_.scanIfPending();
  new_.writeText(&reader_.position(), bytes, n);
}

void MsgFileArea::writeText(std::string_view text) {
  writeTextBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void MsgFileArea::writeLine(std::string_view text) {
  reader_.scanIfPending();
  new_.writeLine(&reader_.position(), text);
}

// Zones and points of netmail travel in control lines (the header has only
// nets and nodes). Both setters write INTL once the other zone is known, so
// setting each address once gives one INTL line with both complete.
void MsgFileArea::setDestAddress(const NetAddress& address) {
  reader_.scanIfPending();
  header_.dest = address;
  writeHeaderWord(kOffDestNet, address.net);
  writeHeaderWord(kOffDestNode, address.node);
  if (areaKind_ != msgarea::kAreaNetmail) return;
  if (address.point != 0) {
    new_.writeControlLine(&reader_.position(), "\x01TOPT " + support::intToStr(address.point));
  }
  if (header_.orig.zone != 0) new_.writeIntlLine(&reader_.position());
}

void MsgFileArea::setOrigAddress(const NetAddress& address) {
  reader_.scanIfPending();
  header_.orig = address;
  writeHeaderWord(kOffOrigNet, address.net);
  writeHeaderWord(kOffOrigNode, address.node);
  if (areaKind_ != msgarea::kAreaNetmail) return;
  if (address.point != 0) {
    new_.writeControlLine(&reader_.position(),
                          "\x01"
                          "FMPT " +
                              support::intToStr(address.point));
  }
  if (header_.dest.zone != 0) new_.writeIntlLine(&reader_.position());
}

void MsgFileArea::startMessage() {
  reader_.cancelScan();
  new_.clear();
  status_ = 0;
  reader_.position() = kHeaderSize;
  header_.dest.zone = header_.dest.point = 0;
  header_.orig.zone = header_.orig.point = 0;
  if (new_.composing()) {
    new_.discard();
  } else {
    closeMessageFile();
  }

  if (base_.readOnly()) {
    status_ = platform::kStatusAccessDenied;
    return;
  }
  status_ = base_.startNew(new_);
  new_.begin(status_ == 0);
}

int16_t MsgFileArea::writeMessage() {
  // Without a new message the open file (if any) is a stored one: nothing
  // may be appended to it. A start that got no file stored nothing either;
  // saying so is the caller's only way to know.
  if (!new_.composing()) return status_ != 0 ? status_ : kStatusTempOpenFailed;
  new_.finish(&reader_.position());
  int32_t n = 0;
  if (int16_t status = base_.store(new_, &n); status != 0) return status;
  currentNumber_ = n;
  return 0;
}

void MsgFileArea::deleteMessage() {
  if (base_.readOnly()) return;
  reader_.cancelScan();
  readNumber_ = 0;
  // A change of the message that cannot be written back does not matter
  // once the message is gone.
  const int16_t writtenBack = writeBackStatus_;
  closeMessageFile();
  if (base_.remove(currentNumber_) == platform::kStatusOk) writeBackStatus_ = writtenBack;
}

}  // namespace msgfmt
