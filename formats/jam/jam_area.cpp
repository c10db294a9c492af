#include "formats/jam/jam_area.h"

#include "formats/jam/jam.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "files/current_time.h"
#include "files/temp_file.h"
#include "support/coding.h"
#include "support/dates.h"
#include "support/line_scan.h"
#include "support/strings.h"

namespace jam {

namespace {

using platform::kStatusBadHandle;
using platform::kStatusDiskError;
using platform::kStatusOk;

constexpr std::size_t kNameCapacity = 65;
constexpr std::size_t kSubjectCapacity = 100;
constexpr std::size_t kSearchNameCapacity = 35;
constexpr std::size_t kAddressTextCapacity = 128;
constexpr std::size_t kLastReadBlock = 100;  // records read at a time

// The status the shared-file layer left, never 0 after a failed step.
int16_t failedStatus() { return files::lastIoErrorOr(kStatusDiskError); }

std::string_view head(std::string_view data, std::size_t n) { return data.substr(0, n); }

// "zone:net/node" or "zone:net/node.point" in plain digits, as every writer
// stores it, read without the general parser; false for any other text,
// which that parser then reads to the same result.
bool parsePlainAddress(std::string_view text, NetAddress* out) {
  uint16_t parts[4] = {0, 0, 0, 0};
  const char seps[3] = {':', '/', '.'};
  std::size_t i = 0;
  int part = 0;
  for (;; ++part) {
    std::size_t digits = 0;
    uint32_t v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 6) {
      v = v * 10 + static_cast<uint32_t>(text[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || digits > 5 || v > 65535) return false;
    parts[part] = static_cast<uint16_t>(v);
    if (i == text.size()) break;
    if (part == 3 || text[i] != seps[part]) return false;
    ++i;
  }
  if (part < 2) return false;
  out->zone = parts[0];
  out->net = parts[1];
  out->node = parts[2];
  out->point = parts[3];
  return true;
}

}  // namespace

std::unique_ptr<msgarea::MessageArea> newJamArea() { return std::make_unique<JamArea>(); }

JamArea::JamArea() {
  hdrWin_.bytes.resize(kWindowSize);
  txtWin_.bytes.resize(kWindowSize);
}

JamArea::~JamArea() { discardNewMessage(); }

// ---------------------------------------------------------------------------
// Base

void JamArea::setLocation(std::string_view location) {
  locationValid_ = !location.empty() && location.size() <= support::kMaxString;
  basePath_ = locationValid_ ? std::string(location) : std::string();
  text_.setLocation(basePath_);
}

std::string JamArea::fileName(std::string_view ext) const {
  return basePath_ + std::string(ext);
}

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
  lockCount_ = 0;
  if (!locationValid_) return kStatusBadLocation;
  if (open_) closeBase();
  hdrFile_.bindFile(fileName(kHeaderExt));
  txtFile_.bindFile(fileName(kTextExt));
  idxFile_.bindFile(fileName(kIndexExt));
  int16_t status = kStatusOk;
  if (!hdrFile_.openRetry(platform::kModeReadWriteShared)) status = failedStatus();
  if (status == kStatusOk) status = readFixedHeader();
  if (status == kStatusOk && !txtFile_.openRetry(platform::kModeReadWriteShared)) {
    status = failedStatus();
  }
  if (status == kStatusOk && !idxFile_.openRetry(platform::kModeReadWriteShared)) {
    status = failedStatus();
  }
  index_.clear();
  hdrWin_.clear();
  txtWin_.clear();
  txtLinesMapped_ = false;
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
  lockCount_ = 0;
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

// The header lock. Other Linux FidoNet programs lock byte 0 of the header
// file with POSIX record locks; ours is an open-file-description lock on the
// same byte, which conflicts with theirs and, unlike a record lock, is not
// dropped when some other descriptor of the file in this process closes.
bool JamArea::lockBase() {
  if (lockCount_ == 0) {
    if (!hdrFile_.isOpen()) return false;
    int16_t status = hdrFile_.lockRegion(0, 1);
    if (status != kStatusOk) {
      lastStatus_ = status;
      return false;
    }
    // The counters are changed only from a fresh copy; without one the
    // lock is of no use, and writing a stale copy back would undo others.
    status = readFixedHeader();
    if (status != kStatusOk) {
      lastStatus_ = status;
      hdrFile_.unlockRegion(0, 1);
      return false;
    }
  }
  ++lockCount_;
  return true;
}

int16_t JamArea::unlockStatus() {
  if (lockCount_ == 0) return kStatusLockFailed;
  if (--lockCount_ > 0) return kStatusOk;
  std::array<uint8_t, kFixedHeaderSize> raw{};
  encodeFixedHeader(fixed_, raw.data());
  int16_t status = kStatusOk;
  if (!hdrFile_.writeAtRetry(0, raw.data(), raw.size())) status = failedStatus();
  int16_t unlocked = hdrFile_.unlockRegion(0, 1);
  if (status == kStatusOk) status = unlocked;
  if (status != kStatusOk) lastStatus_ = status;
  return status;
}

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

void JamArea::setFromName(std::string_view name) { from_ = support::capString(name, kNameCapacity); }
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
// Reading

void JamArea::clearMessageState() {
  lastLineWrapped_ = false;
  from_.clear();
  to_.clear();
  subject_.clear();
  orig_ = NetAddress();
  dest_ = NetAddress();
  kludge_.clear();
  date_.clear();
  time_.clear();
  datesPending_ = false;
}

// The header of a message that cannot be read: empty, with the number that
// was asked for, and no text.
void JamArea::blankHeader() {
  hdr_ = MsgHeader();
  hdr_.msgNum = static_cast<uint32_t>(current_);
  hdrNumber_ = -1;
  hdrOffset_ = -1;
}

// Loads the fixed part at `offset` into hdr_ and points *subfields at the
// subfield bytes at hand (at most kSubfieldLimit, fewer at the end of the
// file). False when not even the fixed part is there.
bool JamArea::loadHeader(int64_t offset, std::string_view* subfields) {
  *subfields = std::string_view();
  if (offset < 0) return false;
  if (!hdrWin_.covers(offset, kMsgHeaderSize)) {
    int16_t status = hdrWin_.load(hdrFile_, offset);
    if (status != kStatusOk) {
      lastStatus_ = status;
      return false;
    }
  }
  if (hdrWin_.availableAt(offset) < kMsgHeaderSize) return false;
  hdr_ = decodeMsgHeader(hdrWin_.at(offset));
  hdrAsRead_ = hdr_;
  std::size_t want = std::min<std::size_t>(hdr_.subfieldLen, kSubfieldLimit);
  if (!hdrWin_.covers(offset, kMsgHeaderSize + want)) {
    int16_t status = hdrWin_.load(hdrFile_, offset);
    if (status != kStatusOk) {
      lastStatus_ = status;
      return false;
    }
  }
  std::size_t have = hdrWin_.availableAt(offset);
  if (have < kMsgHeaderSize) return false;
  std::size_t n = std::min(want, have - kMsgHeaderSize);
  *subfields = std::string_view(reinterpret_cast<const char*>(hdrWin_.at(offset)) + kMsgHeaderSize, n);
  return true;
}

// A line cut at the limit still gets its CR: without it the cut kludge
// line would run into the first line of the text. Lines that find the
// kludge text full are dropped whole.
void JamArea::appendKludgeLine(const char* prefix, std::string_view data) {
  if (kludge_.size() >= kKludgeTextLimit) return;
  kludge_.push_back('\x01');
  kludge_.append(prefix);
  kludge_.append(data.substr(0, kKludgeDataLimit));
  if (kludge_.size() > kKludgeTextLimit) kludge_.resize(kKludgeTextLimit);
  kludge_.push_back('\r');
}

void JamArea::applySubfields(std::string_view subfields) {
  SubfieldReader reader(subfields, hdr_.subfieldLen);
  Subfield sf;
  const NetAddress zero;
  while (reader.next(&sf)) {
    switch (sf.id) {
      case kSfOrigAddress:
        if (!parsePlainAddress(head(sf.data, kAddressTextCapacity), &orig_)) {
          support::parseNetAddress(head(sf.data, kAddressTextCapacity), zero, &orig_);
        }
        break;
      case kSfDestAddress:
        if (!parsePlainAddress(head(sf.data, kAddressTextCapacity), &dest_)) {
          support::parseNetAddress(head(sf.data, kAddressTextCapacity), zero, &dest_);
        }
        break;
      case kSfSenderName:
        from_.assign(head(sf.data, kNameCapacity));
        break;
      case kSfReceiverName:
        to_.assign(head(sf.data, kNameCapacity));
        break;
      case kSfSubject:
        subject_.assign(head(sf.data, kSubjectCapacity));
        break;
      case kSfEnclosedFile:
        if (attr(kAttrFileAttached)) subject_.assign(head(sf.data, kSubjectCapacity));
        break;
      case kSfRequestedFile:
        if (attr(kAttrFileRequest)) subject_.assign(head(sf.data, kSubjectCapacity));
        break;
      default:
        if (const char* prefix = kludgePrefix(sf.id)) appendKludgeLine(prefix, sf.data);
        break;
    }
  }
}

void JamArea::readHeader() {
  discardNewMessage();
  lastStatus_ = kStatusOk;
  clearMessageState();
  blankHeader();
  if (msgFound()) {
    IndexRecord rec;
    rec.toCrc = 0;  // no deleted mark unless the record says so
    std::string_view subfields;
    if (inUse(current_, &rec) && loadHeader(rec.hdrOffset, &subfields)) {
      hdrNumber_ = current_;
      hdrOffset_ = rec.hdrOffset;
      pendingDate_ = hdr_.dateWritten;
      datesPending_ = true;
      applySubfields(subfields);
    } else {
      blankHeader();
      // A message deleted by its index record says so, so that deleting it
      // again answers "already deleted".
      if (rec.deletedMark()) {
        hdr_.attribute |= kAttrDeleted;
      }
    }
  }
  rewindText();
}

void JamArea::rewindText() {
  textOffset_ = static_cast<int64_t>(hdr_.textOffset);
  textEnd_ = textOffset_ + static_cast<int64_t>(hdr_.textLen) - 1;
  textPos_ = kludge_.empty() ? textOffset_ : -static_cast<int64_t>(kludge_.size());
  lastLineWrapped_ = false;
}

// A header that says its text goes on beyond the file (a damaged base)
// ends where the file does, so such a text reads as no lines at all rather
// than as one empty.
bool JamArea::endedAfterReload() {
  int16_t status = txtWin_.load(txtFile_, textPos_ - kWindowBackStep);
  txtLinesMapped_ = false;
  if (status != kStatusOk) lastStatus_ = status;
  if (!txtWin_.covers(textPos_, 1)) textEnd_ = textPos_ - 1;
  return textPos_ > textEnd_;
}

uint8_t JamArea::readChar() {
  if (textPos_ < 0) {
    // A position set from outside may lie before the kludge text.
    int64_t k = static_cast<int64_t>(kludge_.size()) + textPos_;
    if (k < 0) {
      k = 0;
      textPos_ = -static_cast<int64_t>(kludge_.size());
    }
    uint8_t c = static_cast<uint8_t>(kludge_[static_cast<std::size_t>(k)]);
    if (++textPos_ == 0) textPos_ = textOffset_;
    return c;
  }
  int64_t pos = textPos_;
  if (!txtWin_.covers(pos, 1)) {
    int16_t status = txtWin_.load(txtFile_, pos - kWindowBackStep);
    txtLinesMapped_ = false;
    if (status != kStatusOk) lastStatus_ = status;
  }
  ++textPos_;
  if (!txtWin_.covers(pos, 1)) {
    textEnd_ = std::min(textEnd_, pos - 1);
    return 0;
  }
  return *txtWin_.at(pos);
}

std::string_view JamArea::readLine(uint16_t maxLen) {
  const std::size_t limit = std::min<std::size_t>(maxLen, support::kMaxString);
  // Most lines lie whole, with their CR, in the window at hand and begin
  // with no blank to drop: they are found and copied out in one step. The
  // loop below, which this repeats for them, takes all others.
  if (textPos_ >= 0 && textPos_ <= textEnd_ && txtWin_.covers(textPos_, 1)) {
    const uint8_t* q = txtWin_.at(textPos_);
    const int64_t stop = std::min(txtWin_.start + static_cast<int64_t>(txtWin_.fill), textEnd_ + 1);
    const std::size_t room =
        static_cast<std::size_t>(std::min<int64_t>(stop - textPos_, static_cast<int64_t>(limit)));
    if (!txtLinesMapped_) {
      txtLines_.build(txtWin_.bytes.data(), txtWin_.fill);
      txtLinesMapped_ = true;
    }
    const std::size_t k = txtLines_.find(static_cast<std::size_t>(textPos_ - txtWin_.start), room);
    if (k < room && q[k] == '\r' && !(lastLineWrapped_ && q[0] == ' ')) {
      std::string_view out(reinterpret_cast<const char*>(q), k);
      textPos_ += static_cast<int64_t>(k) + 1;
      lastLineWrapped_ = false;
      // The line stays in the window unless looking for its LF reloads it.
      if (textPos_ <= textEnd_ && txtWin_.covers(textPos_, 1)) {
        if (*txtWin_.at(textPos_) == '\n') ++textPos_;
        return out;
      }
      line_.assign(out);
      if (peekChar() == '\n') ++textPos_;
      return line_;
    }
  }
  return readLineSlowly(limit);
}

// Apart from readLine, so that the common case above pays nothing for the
// room this one needs.
std::string_view JamArea::readLineSlowly(std::size_t limit) {
  bool continuation = lastLineWrapped_;
  lastLineWrapped_ = true;
  char line[support::kMaxString];
  // While the line is one run of the kludge text or the read window, it is
  // left where it is and copied once, into the line handed out. Valid only
  // until the next ended() or peekChar(), which may reload the window.
  const char* direct = nullptr;
  std::size_t len = 0;
  auto gather = [&]() {
    if (direct != nullptr) std::memcpy(line, direct, len);
    direct = nullptr;
  };
  std::size_t breakLen = 0;
  int64_t breakPos = 0;
  bool endedByCr = false;
  bool inText = false;  // the CR came from the text file, not the kludge text
  while (len < limit && !endedByCr && !ended()) {
    // The bytes at hand from the position on: the rest of the kludge text,
    // or the read window (which ended() left over the position) up to the
    // text end. Runs of ordinary bytes are copied whole.
    const bool inKludge = textPos_ < 0;
    const uint8_t* run = nullptr;
    int64_t stop = 0;
    if (inKludge) {
      const int64_t k = static_cast<int64_t>(kludge_.size()) + textPos_;
      if (k < 0) {
        // A position set from outside before the kludge text: readChar
        // brings it back to the first byte.
        gather();
        const uint8_t c = readChar();
        if (c == '\r') {
          endedByCr = true;
        } else if (c == ' ' && len == 0 && continuation) {
          continuation = false;
        } else if (c != 0 && c != '\n') {
          line[len++] = static_cast<char>(c);
          if (c == ' ') {
            breakLen = len;
            breakPos = textPos_;
          }
        }
        continue;
      }
      run = reinterpret_cast<const uint8_t*>(kludge_.data()) + k;
    } else {
      run = txtWin_.at(textPos_);
      stop = std::min(txtWin_.start + static_cast<int64_t>(txtWin_.fill), textEnd_ + 1);
    }
    const int64_t from = textPos_;
    int64_t at = from;
    while (at < stop && len < limit) {
      const uint8_t* q = run + (at - from);
      if (len == 0 && continuation && *q == ' ') {
        continuation = false;  // the blank the line was wrapped at
        ++at;
        continue;
      }
      gather();
      const std::size_t room =
          static_cast<std::size_t>(std::min<int64_t>(stop - at, static_cast<int64_t>(limit - len)));
      const std::size_t k = support::findLineByte(q, room);
      if (k > 0) {
        if (len == 0) {
          direct = reinterpret_cast<const char*>(q);
        } else {
          std::memcpy(line + len, q, k);
        }
        // The last blank of the run is the line's last break point so far;
        // a line that its CR ends right here needs none.
        if (k == room || q[k] != '\r') {
          for (std::size_t j = k; j-- > 0;) {
            if (q[j] == ' ') {
              breakLen = len + j + 1;
              breakPos = at + static_cast<int64_t>(j) + 1;
              if (inKludge && breakPos == 0) breakPos = textOffset_;
              break;
            }
          }
        }
        len += k;
        at += static_cast<int64_t>(k);
      }
      if (k == room) break;
      const uint8_t c = q[k];
      ++at;
      if (c == '\r') {
        endedByCr = true;
        inText = !inKludge;
        break;
      }
      // 0 and LF are dropped. (0x8D stays: in code page 866 it is a letter.)
    }
    // The end of the kludge text is the start of the text proper.
    textPos_ = inKludge && at == 0 ? textOffset_ : at;
    if (!endedByCr) gather();
  }
  if (endedByCr) {
    line_.assign(direct != nullptr ? direct : line, len);
    lastLineWrapped_ = false;
    // CR LF is one line end: the LF that writeMessage puts after a last
    // line handed over open would otherwise read as one more empty line.
    if (inText && peekChar() == '\n') ++textPos_;
    return line_;
  }
  if (!ended() && breakLen > 0) {
    len = breakLen;
    textPos_ = breakPos;
  }
  line_.assign(line, len);
  return line_;
}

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
          std::string to = support::upperCase(head(sf.data, kNameCapacity));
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

// ---------------------------------------------------------------------------
// Writing

void JamArea::discardNewMessage() { text_.clear(); }

void JamArea::startMessage() {
  discardNewMessage();
  clearMessageState();
  hdr_ = MsgHeader();
  hdrNumber_ = -1;
  hdrOffset_ = -1;
  sub_.clear();
  textPos_ = 0;
  textOffset_ = 0;
  textEnd_ = -1;
  support::DosDateTime now = files::currentDosDateTime();
  date_ = support::formatDosDate(now);
  time_ = support::formatDosTime(now);
}

void JamArea::writeChar(uint8_t c) {
  if (c == '\r') {
    lastLineWrapped_ = false;
  } else if (c != '\n') {
    lastLineWrapped_ = true;
  }
  // The full buffer goes to the spill file, which lies beside the base,
  // not in the current directory: under cron that may be "/" or not
  // writable, and the base's own directory is where we can write anyway.
  if (text_.full()) lastStatus_ = text_.spill();
  text_.push(static_cast<char>(c));
  ++textPos_;
}

void JamArea::writeText(std::string_view text) {
  for (char c : text) writeChar(static_cast<uint8_t>(c));
}

void JamArea::writeLine(std::string_view text) {
  writeText(text);
  writeChar('\r');
}

void JamArea::writeKludge(std::string_view text) {
  KludgeSubfield k = kludgeToSubfield(text);
  if (!k.keep) return;
  if (sub_.size() + kSubfieldHeaderSize + k.data.size() >= kKludgeBudget) return;
  appendSubfield(&sub_, k.id, k.data);
  if (k.crc == KludgeSubfield::kMsgIdCrc) hdr_.msgIdCrc = jamNameCrc(k.data);
  if (k.crc == KludgeSubfield::kReplyCrc) hdr_.replyCrc = jamNameCrc(k.data);
}

// Puts the text at `offset` of the text file: the buffer alone, or the
// spill file followed by the rest of the buffer. The text window serves as
// the copy buffer then; it is reloaded afterwards.
int16_t JamArea::storeText(int64_t offset) {
  if (text_.spilled()) {
    txtWin_.clear();
    txtLinesMapped_ = false;
  }
  return text_.writeTo(txtFile_, offset, &txtWin_.bytes);
}

// Steps 4 to 9 of storing a message, under the lock: every step runs only
// while the earlier ones succeeded; files appended to are not rolled back.
int16_t JamArea::appendMessage() {
  int64_t txtSize = txtFile_.size();
  int64_t hdrSize = hdrFile_.size();
  if (txtSize < 0 || hdrSize < 0) return kStatusDiskError;
  // A torn last index record (a writer that died) is overwritten, so that
  // record i keeps belonging to number base + i.
  int64_t records = recordCount();
  int64_t number = base() + records;
  int64_t textLen = textPos_;
  // Offsets are 32 bits wide in the files (header offsets signed): a base
  // that full takes no more messages rather than wrapping them around.
  if (txtSize + textLen > static_cast<int64_t>(std::numeric_limits<uint32_t>::max()) ||
      hdrSize + static_cast<int64_t>(kMsgHeaderSize + kSubfieldLimit) >
          static_cast<int64_t>(std::numeric_limits<int32_t>::max()) ||
      number > static_cast<int64_t>(std::numeric_limits<int32_t>::max())) {
    return platform::kStatusDiskFull;
  }
  hdr_.textOffset = static_cast<uint32_t>(txtSize);
  hdr_.textLen = static_cast<uint32_t>(textLen);
  hdr_.msgNum = static_cast<uint32_t>(number);

  int16_t status = storeText(txtSize);
  if (status != kStatusOk) return status;

  std::string subfields = sub_;
  if (!to_.empty()) appendSubfield(&subfields, kSfReceiverName, to_);
  if (!from_.empty()) appendSubfield(&subfields, kSfSenderName, from_);
  if (!subject_.empty()) {
    appendSubfield(&subfields, attr(kAttrFileRequest) ? kSfRequestedFile : kSfSubject, subject_);
  }
  if (!dest_.isZero()) appendSubfield(&subfields, kSfDestAddress, support::formatNetAddress(dest_));
  if (!orig_.isZero()) appendSubfield(&subfields, kSfOrigAddress, support::formatNetAddress(orig_));
  hdr_.subfieldLen = static_cast<uint32_t>(subfields.size());

  // The header goes in before its index record: a reader that takes no lock
  // never finds a record pointing at a header not yet written.
  std::string record(kMsgHeaderSize, '\0');
  encodeMsgHeader(hdr_, reinterpret_cast<uint8_t*>(record.data()));
  record += subfields;
  if (!hdrFile_.writeAtRetry(hdrSize, reinterpret_cast<const uint8_t*>(record.data()),
                             record.size())) {
    return failedStatus();
  }
  IndexRecord idx;
  idx.toCrc = jamNameCrc(to_);
  idx.hdrOffset = static_cast<int32_t>(hdrSize);
  std::array<uint8_t, kIndexRecordSize> raw{};
  encodeIndexRecord(idx, raw.data());
  if (!idxFile_.writeAtRetry(records * static_cast<int64_t>(kIndexRecordSize), raw.data(),
                             raw.size())) {
    return failedStatus();
  }
  knownRecords_ = records + 1;
  ++fixed_.activeMsgs;
  ++fixed_.modCounter;
  current_ = number;
  hdrNumber_ = number;
  hdrOffset_ = hdrSize;
  hdrAsRead_ = hdr_;
  return kStatusOk;
}

int16_t JamArea::writeMessage() {
  if (!open_) {
    discardNewMessage();
    return kStatusBadHandle;
  }
  if (lastLineWrapped_) {
    writeChar('\r');
    writeChar('\n');
  }
  // A text that did not reach the spill file whole is not stored at all:
  // its length would count bytes that were never written.
  if (text_.status() != kStatusOk) {
    int16_t status = text_.status();
    discardNewMessage();
    return status;
  }
  hdr_.signature = {{'J', 'A', 'M', 0}};
  switch (areaKind_) {
    case msgarea::kAreaLocal: hdr_.attribute |= kAttrTypeLocal; break;
    case msgarea::kAreaEcho: hdr_.attribute |= kAttrTypeEcho; break;
    case msgarea::kAreaNetmail: hdr_.attribute |= kAttrTypeNetmail; break;
    default: break;
  }
  hdr_.revision = 1;
  resolveDates();
  hdr_.dateWritten = jamDateFromTexts(date_, time_);
  hdr_.dateReceived = 0;
  hdr_.dateProcessed = 0;
  if (!lockBase()) {
    discardNewMessage();
    return kStatusLockFailed;
  }
  int16_t status = appendMessage();
  int16_t unlocked = unlockStatus();
  if (status == kStatusOk) status = unlocked;
  discardNewMessage();
  sub_.clear();
  lastLineWrapped_ = false;
  lastStatus_ = status;
  return status;
}

// ---------------------------------------------------------------------------
// Changing stored messages

int16_t JamArea::changeHeader() {
  if (!lockBase()) return kStatusLockFailed;
  int16_t status = kStatusOk;
  IndexRecord rec;
  // Only a header read from this very place goes back; an empty one (a
  // damaged or unread message) would overwrite what is there.
  if (hdrNumber_ == current_ && freshRecord(current_ - base(), &rec) && rec.inUse() &&
      rec.hdrOffset == hdrOffset_) {
    std::array<uint8_t, kMsgHeaderSize> raw{};
    std::size_t got = 0;
    if (!hdrFile_.readAtRetry(rec.hdrOffset, raw.data(), raw.size(), &got)) {
      status = failedStatus();
    } else if (got < raw.size()) {
      status = kStatusDiskError;
    } else {
      // Our copy may be older than what another program wrote since (a
      // walk reads headers from a window): only what the caller changed
      // goes onto the header as it is now, so no one's change is lost.
      hdr_ = mergeHeaderChanges(decodeMsgHeader(raw.data()), hdrAsRead_, hdr_);
      hdrAsRead_ = hdr_;
      encodeMsgHeader(hdr_, raw.data());
      if (!hdrFile_.writeAtRetry(rec.hdrOffset, raw.data(), raw.size())) {
        status = failedStatus();
      } else if (hdrWin_.covers(rec.hdrOffset, kMsgHeaderSize)) {
        std::copy(raw.begin(), raw.end(), hdrWin_.bytes.begin() + (rec.hdrOffset - hdrWin_.start));
      }
    }
  } else {
    status = kStatusDiskError;
  }
  int16_t unlocked = unlockStatus();
  return status != kStatusOk ? status : unlocked;
}

void JamArea::rewriteHeader() { changeStatus_ = changeHeader(); }

int16_t JamArea::removeMessage() {
  if (hdrNumber_ != current_) readHeader();
  if (isDeleted()) return kStatusAlreadyDeleted;
  if (hdrNumber_ != current_) return kStatusDiskError;
  if (!lockBase()) return kStatusLockFailed;
  int16_t status = kStatusOk;
  IndexRecord rec;
  // Under the lock, from the file: a message that another program deleted
  // meanwhile is not counted off twice.
  if (!freshRecord(current_ - base(), &rec) || !rec.inUse()) {
    status = kStatusAlreadyDeleted;
  } else {
    const uint32_t before = hdr_.attribute;
    hdr_.attribute |= kAttrDeleted;
    status = changeHeader();
    if (status != kStatusOk) hdr_.attribute = before;  // still stored, still counted
    if (status == kStatusOk) {
      if (fixed_.activeMsgs > 0) --fixed_.activeMsgs;
      ++fixed_.modCounter;
      IndexRecord gone;
      gone.toCrc = kNoCrc;
      gone.hdrOffset = -1;
      IndexRecord cached;
      int16_t s = kStatusOk;
      if (index_.locate(idxFile_, current_ - base(), &cached, &s)) {
        status = index_.update(idxFile_, current_ - base(), gone);
      } else {
        std::array<uint8_t, kIndexRecordSize> raw{};
        encodeIndexRecord(gone, raw.data());
        if (!idxFile_.writeAtRetry((current_ - base()) * static_cast<int64_t>(kIndexRecordSize),
                                   raw.data(), raw.size())) {
          status = failedStatus();
        }
      }
    }
  }
  int16_t unlocked = unlockStatus();
  return status != kStatusOk ? status : unlocked;
}

void JamArea::deleteMessage() { changeStatus_ = removeMessage(); }

// ---------------------------------------------------------------------------
// Last-read records

bool JamArea::findLastRead(files::SharedFile& file, int32_t user, int64_t* pos,
                           LastReadRecord* rec) {
  std::array<uint8_t, kLastReadBlock * kLastReadRecordSize> block{};
  int64_t at = 0;
  for (;;) {
    std::size_t got = 0;
    if (!file.readAtRetry(at, block.data(), block.size(), &got)) {
      lastStatus_ = failedStatus();
      return false;
    }
    std::size_t n = got / kLastReadRecordSize;
    bool found = false;
    for (std::size_t i = 0; i < n; ++i) {
      LastReadRecord r = decodeLastRead(block.data() + i * kLastReadRecordSize);
      if (r.userId == static_cast<uint32_t>(user)) {
        *rec = r;
        *pos = at + static_cast<int64_t>(i * kLastReadRecordSize);
        found = true;  // the last match of the block counts
      }
    }
    if (found) return true;
    if (got < block.size()) return false;
    at += static_cast<int64_t>(got);
  }
}

int32_t JamArea::getLastRead(int32_t user) {
  files::SharedFile file;
  file.bindFile(fileName(kLastReadExt));
  if (!locationValid_ || !file.openRetry(platform::kModeReadWriteShared)) {
    lastStatus_ = failedStatus();
    return 0;
  }
  lastStatus_ = kStatusOk;
  int64_t pos = 0;
  LastReadRecord rec;
  return findLastRead(file, user, &pos, &rec) ? static_cast<int32_t>(rec.highRead) : 0;
}

void JamArea::setLastRead(int32_t user, int32_t number) {
  files::SharedFile file;
  file.bindFile(fileName(kLastReadExt));
  if (!locationValid_ || !file.openRetry(platform::kModeReadWriteShared)) {
    lastStatus_ = failedStatus();
    return;
  }
  lastStatus_ = kStatusOk;
  int64_t pos = 0;
  LastReadRecord rec;
  if (!findLastRead(file, user, &pos, &rec)) {
    if (lastStatus_ != kStatusOk) return;
    int64_t size = file.size();
    if (size < 0) {
      lastStatus_ = kStatusDiskError;
      return;
    }
    pos = size / static_cast<int64_t>(kLastReadRecordSize) * static_cast<int64_t>(kLastReadRecordSize);
    rec = LastReadRecord();
    rec.userCrc = static_cast<uint32_t>(user);
    rec.userId = static_cast<uint32_t>(user);
  }
  rec.lastRead = static_cast<uint32_t>(number);
  rec.highRead = static_cast<uint32_t>(number);
  std::array<uint8_t, kLastReadRecordSize> raw{};
  encodeLastRead(rec, raw.data());
  if (!file.writeAtRetry(pos, raw.data(), raw.size())) lastStatus_ = failedStatus();
}

}  // namespace jam
