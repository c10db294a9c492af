// MsgFileArea: composing a new message in a temporary file, storing it under
// the next free number, changing stored messages in place, deleting them and
// keeping last-read numbers.
#include <algorithm>

#include "files/current_time.h"
#include "files/shared_file.h"
#include "formats/msg/msg_dir_scan.h"
#include "formats/msg/msg_file_area.h"
#include "platform/env.h"
#include "support/coding.h"
#include "support/dates.h"
#include "support/net_address.h"
#include "support/strings.h"

namespace msgfmt {

namespace {

bool fitsWord(int32_t v) { return v >= 0 && v <= 0xFFFF; }

}  // namespace

void MsgFileArea::writeHeaderBytes(int32_t offset, const uint8_t* bytes, uint16_t n) {
  if (!msgFile_.isOpen() || !msgFile_.seekPos(offset)) return;
  if (!msgFile_.writeBytes(bytes, n) || !headerHeld_) return;
  for (int32_t i = std::max(offset, 0); i < std::min<int32_t>(offset + n, kHeaderSize); ++i) {
    header_[static_cast<std::size_t>(i)] = bytes[i - offset];
  }
}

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
  dateText_ = support::capString(date, 8);
  std::string field = formatHeaderDate(date).substr(0, 11);
  writeHeaderBytes(kOffDate, reinterpret_cast<const uint8_t*>(field.data()),
                   static_cast<uint16_t>(field.size()));
}

void MsgFileArea::setTimeText(std::string_view time) {
  timeText_ = support::capString(time, 5);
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

// Text goes in as whole runs: every byte lands at textPos_ and moves it on,
// as one writeChar per byte would, with one positioning and one copy per
// run instead of per byte.
void MsgFileArea::writeTextBytes(const uint8_t* bytes, std::size_t n) {
  if (scanPending_) scanText();
  while (n > 0) {
    const uint16_t k = static_cast<uint16_t>(std::min<std::size_t>(n, kMsgWindow));
    // The window is about to leave the header for good: the stamps go into
    // it now, so that a long message is not read back to take them.
    if (composing() && msgFile_.windowStart() == 0 && textPos_ + k > msgFile_.windowSize()) {
      stampHeader();
    }
    if (msgFile_.isOpen() && msgFile_.seekPos(textPos_)) msgFile_.writeBytes(bytes, k);
    textPos_ += k;
    bytes += k;
    n -= k;
  }
}

void MsgFileArea::writeText(std::string_view text) {
  writeTextBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void MsgFileArea::writeLine(std::string_view text) {
  writeText(text);
  writeChar(13);
}

// The two stamps of a new message: written from its date and time texts,
// arrived now. Written again by writeMessage only when they changed since.
void MsgFileArea::stampHeader() {
  support::DateTimeFields f;
  auto pieceOf = [](const std::string& s, std::size_t at) {
    return support::strToInt(at < s.size() ? std::string_view(s).substr(at, 2)
                                           : std::string_view());
  };
  int year = pieceOf(dateText_, 6);
  f.year = static_cast<uint16_t>(year <= 79 ? 2000 + year : 1900 + year);
  f.month = static_cast<uint16_t>(pieceOf(dateText_, 0));
  f.day = static_cast<uint16_t>(pieceOf(dateText_, 3));
  f.hour = static_cast<uint16_t>(pieceOf(timeText_, 0));
  f.minute = static_cast<uint16_t>(pieceOf(timeText_, 3));
  f.second = 0;
  const uint32_t written = support::packDosDateTime(f);
  const uint32_t arrived = files::currentDosDateTime();
  if (stamped_ && written == stampWritten_ && arrived == stampArrived_) return;
  uint8_t stamps[2 * kStampSize];
  encodeStamp(stamps, written);
  encodeStamp(stamps + kStampSize, arrived);
  writeHeaderBytes(kOffDateWritten, stamps, sizeof stamps);
  stamped_ = true;
  stampWritten_ = written;
  stampArrived_ = arrived;
}

void MsgFileArea::beginNewLine() {
  if (textPos_ != kHeaderSize && readHeaderByte(textPos_ - 1) != 13) writeChar(13);
}

void MsgFileArea::writeIntlLine() {
  beginNewLine();
  writeLine("\x01INTL " + support::formatNetAddress3D(destAddr_) + " " +
            support::formatNetAddress3D(origAddr_));
}

// Zones and points of netmail travel in control lines (the header has only
// nets and nodes). Both setters write INTL once the other zone is known, so
// setting each address once gives one INTL line with both complete.
void MsgFileArea::setDestAddress(const NetAddress& address) {
  if (scanPending_) scanText();
  destAddr_ = address;
  writeHeaderWord(kOffDestNet, address.net);
  writeHeaderWord(kOffDestNode, address.node);
  if (areaKind_ != msgarea::kAreaNetmail) return;
  if (address.point != 0) {
    beginNewLine();
    writeLine("\x01TOPT " + support::intToStr(address.point));
  }
  if (origAddr_.zone != 0) writeIntlLine();
}

void MsgFileArea::setOrigAddress(const NetAddress& address) {
  if (scanPending_) scanText();
  origAddr_ = address;
  writeHeaderWord(kOffOrigNet, address.net);
  writeHeaderWord(kOffOrigNode, address.node);
  if (areaKind_ != msgarea::kAreaNetmail) return;
  if (address.point != 0) {
    beginNewLine();
    writeLine(
        "\x01"
        "FMPT " +
        support::intToStr(address.point));
  }
  if (destAddr_.zone != 0) writeIntlLine();
}

// An unnamed file goes with its close, a temporary one by name.
void MsgFileArea::discardTemp() {
  headerHeld_ = false;
  if (!msgFile_.closeFile()) msgFile_.abandon();
  unnamed_ = false;
  temp_.discard();
}

// Where the file system makes no unnamed files: eight random lower-case
// letters and ".msg-tmp", a name no tosser takes for a message.
void MsgFileArea::createTemporary() {
  // The view was taken when the area opened, a moment ago: its time stands
  // for the directory before our new entry. Another program's entry made
  // in between goes unseen until the directory is read again; the rename
  // that never replaces keeps its message safe all the same.
  const int64_t before = scanMtime_;
  int16_t created = temp_.createIn(nativeDir_, kTempSuffix);
  if (created != 0) {
    status_ = created == platform::kStatusFileExists ? kStatusNoTempName : kStatusTempOpenFailed;
  } else if (!msgFile_.adoptNew(temp_.path(), temp_.releaseFile())) {
    // The message file still open would not close: nothing may go into it.
    temp_.discard();
    status_ = kStatusTempOpenFailed;
  } else if (before >= 0) {
    // The new entry moves the directory's modification time. A view that
    // was current before it still holds every message and moves with it
    // (and so does the memory); otherwise every store would read the
    // whole directory again.
    int64_t after = files::directoryStampExact(nativeDir_);
    DirScanMemory::recordOther(nativeDir_, before, after);
    scanMtime_ = after;
  }
}

void MsgFileArea::startMessage() {
  scanPending_ = false;
  stamped_ = false;
  status_ = 0;
  textPos_ = kHeaderSize;
  destAddr_.zone = destAddr_.point = 0;
  origAddr_.zone = origAddr_.point = 0;
  if (composing()) {
    discardTemp();
  } else {
    closeMessageFile();
  }

  if (readOnly_) {
    status_ = platform::kStatusAccessDenied;
    return;
  }
  resolveDirectory();
  // A file without a name: no entry in the directory until the message is
  // whole, and nothing at all left behind by a kill.
  const int16_t created = msgFile_.createUnnamed(nativeDir_);
  if (created == platform::kStatusOk) {
    unnamed_ = true;
  } else if (created == platform::kStatusUnsupported) {
    createTemporary();
  } else {
    status_ = kStatusTempOpenFailed;
  }

  if (status_ == 0) msgFile_.setWindowSize(kNewMsgWindow);
  static const uint8_t kEmptyHeader[kHeaderSize] = {};
  header_.fill(0);
  headerHeld_ = status_ == 0;
  writeHeaderBytes(0, kEmptyHeader, kHeaderSize);
}

// Picks the number after the highest and gives the new message that name:
// links the unnamed file in, or renames the temporary one. POSIX rename
// would silently replace a message that another program stored under that
// number meanwhile, so the rename refuses an existing target, as a link
// always does. A refused number is taken by someone (another writer of
// ours, a tosser, or an entry that is no message: a directory, a dangling
// link): the next number is tried, up to the top of the range. Only there
// is the directory read again, in case numbers below came free; a
// directory that is full up to the top ends the store with 1003.
int16_t MsgFileArea::storeUnderNextNumber(int32_t* stored) {
  // The directory's time tells whether anyone but us changed it since the
  // view: the rename refuses only the exact spelling, not "N.Msg".
  const int64_t now = files::directoryStampExact(nativeDir_);
  if (now != scanMtime_) scanDirectory(/*fresh=*/false, now);
  auto firstFree = [this] { return std::max<int32_t>(numbers_.highest() + 1, 2); };
  // 1.msg is the tossers' high-water mark, never exported: 2 is the least.
  int32_t n = firstFree();
  bool readAgain = false;
  bool stepped = false;
  for (;;) {
    if (n > kMaxMsgNumber) {
      if (readAgain) return kStatusNoNumberLeft;
      readAgain = true;
      scanDirectory(/*fresh=*/true);
      n = firstFree();
      continue;
    }
    // Under a temporary name the DOS spelling of the same number, which
    // other tools write, is looked for first. An unnamed file needs no such
    // look (a name lookup in a directory of thousands, the dearest step of
    // a store after the link itself): the directory's time, looked at above
    // and after every store, shows any other program's entry in any
    // spelling, and the link refuses our own.
    if (!unnamed_ && files::existsExact(nativeName(support::intToStr(n) + ".MSG"))) {
      ++n;
      stepped = true;
      continue;
    }
    const int64_t before = scanMtime_;
    std::string name = MsgNumberSet::canonicalName(n);
    const int16_t status =
        unnamed_ ? linkUnnamed(nativeName(name)) : temp_.renameExactNoReplaceTo(nativeName(name));
    if (status == platform::kStatusOk) {
      int64_t after = files::directoryStampExact(nativeDir_);
      numbers_.add(n, name);
      scanMtime_ = after;
      // Numbers stepped past were taken by others: what the process
      // remembers of the directory no longer stands for it.
      if (stepped) {
        DirScanMemory::forget();
      } else {
        DirScanMemory::recordAdded(nativeDir_, n, name, before, after);
      }
      *stored = n;
      return 0;
    }
    if (status != platform::kStatusFileExists) return status;
    ++n;
    stepped = true;
  }
}

// The unnamed file under `native`, its last window written out first; then
// it is closed: the message is stored whatever the close says, its bytes
// were all in the file before the link.
int16_t MsgFileArea::linkUnnamed(const std::string& native) {
  if (!msgFile_.linkAs(native)) return files::lastIoErrorOr(platform::kStatusDiskError);
  if (!msgFile_.closeFile()) msgFile_.abandon();
  unnamed_ = false;
  return platform::kStatusOk;
}

int16_t MsgFileArea::writeMessage() {
  // Without a new message the open file (if any) is a stored one: nothing
  // may be appended to it. A start that got no file stored nothing either;
  // saying so is the caller's only way to know.
  if (!composing()) return status_ != 0 ? status_ : kStatusTempOpenFailed;
  writeChar(0);  // the text ends with a NUL byte
  stampHeader();

  // A byte that did not reach the file would leave a message that reads
  // differently from what was written (a lost byte reads as the text's end).
  // An unnamed file stays open until its link (which writes it out first).
  if (msgFile_.writeFailed() || (!unnamed_ && !msgFile_.closeFile())) {
    return files::lastIoErrorOr(platform::kStatusDiskError);
  }
  int32_t n = 0;
  int16_t status = storeUnderNextNumber(&n);
  // A file not linked or renamed goes at the next discard; a renamed one
  // is no longer the TempFile's to delete.
  if (status != 0) return status;
  currentNumber_ = n;
  return 0;
}

void MsgFileArea::deleteMessage() {
  if (readOnly_) return;
  scanPending_ = false;
  readNumber_ = 0;
  // A change of the message that cannot be written back does not matter
  // once the message is gone.
  const int16_t writtenBack = writeBackStatus_;
  closeMessageFile();
  resolveDirectory();
  int16_t removed = platform::kStatusFileNotFound;
  if (numbers_.contains(currentNumber_)) {
    int64_t before = files::directoryStampExact(nativeDir_);
    removed = files::removeExact(nativeName(numbers_.diskName(currentNumber_)));
    int64_t after = files::directoryStampExact(nativeDir_);
    DirScanMemory::recordRemoved(nativeDir_, currentNumber_, before, after);
    if (before == scanMtime_) scanMtime_ = after;
  } else if (currentNumber_ >= 1) {
    removed = files::deleteFile(dosName(currentNumber_, ".MSG"));
  }
  if (removed == platform::kStatusOk) writeBackStatus_ = writtenBack;
  numbers_.remove(currentNumber_);
}

}  // namespace msgfmt
