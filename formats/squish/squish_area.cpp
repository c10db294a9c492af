#include "formats/squish/squish_area.h"

#include <algorithm>
#include <array>
#include <limits>

#include "files/status_text.h"
#include "files/temp_file.h"
#include "formats/squish/squish.h"
#include "support/coding.h"
#include "support/dates.h"
#include "support/strings.h"

namespace squish {

namespace {

using platform::kStatusDiskError;
using platform::kStatusOk;

constexpr std::size_t kSearchNameCapacity = 35;

bool endsWithIgnoreCase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() &&
         support::equalsIgnoreCase(text.substr(text.size() - tail.size()), tail);
}

template <std::size_t N>
void putText(std::string_view text, std::size_t limit, std::array<uint8_t, N>* field) {
  field->fill(0);
  support::stringToFixed(text, limit, field->data());
}

}  // namespace

SquishArea::SquishArea() { window_.bytes.resize(kWindowSize); }

// Every change wrote what it changed as it went: a lock still held goes
// with the data file, nothing is left to write back.
SquishArea::~SquishArea() { lock_.forget(); }

// ---------------------------------------------------------------------------
// Base

// The location is kept whole: tossers name bases after their echo tags
// ("ru.linux") and directories may hold dots, so only an extension of ours
// that a caller gave with the name comes off.
void SquishArea::setLocation(std::string_view location) {
  markNative_.clear();
  for (std::string_view ext : {kDataExt, kIndexExt, kLastReadExt}) {
    if (endsWithIgnoreCase(location, ext) && location.size() > ext.size()) {
      location.remove_suffix(ext.size());
      break;
    }
  }
  locationValid_ = !location.empty() && location.size() <= support::kMaxString;
  basePath_ = locationValid_ ? std::string(location) : std::string();
}

// The data file is found in any letter case, and so are the others; a
// file the base lacks is made in the spelling of its data file, for a
// tosser on a file system that tells case apart looks for "NET.SQL" beside
// "NET.SQD", never for "net.sql".
std::string SquishArea::fileName(std::string_view ext) const {
  std::string given = basePath_ + std::string(ext);
  if (ext == kDataExt) return given;
  const std::string data = files::resolvePath(basePath_ + std::string(kDataExt));
  if (data.size() < kDataExt.size() || !files::existsExact(data)) return given;
  const std::string_view found = std::string_view(data).substr(data.size() - kDataExt.size());
  std::string spelled(ext);
  // A longer extension (a pack's side files) goes on in the case of the
  // data file's last letter.
  for (std::size_t i = 0; i < spelled.size(); ++i) {
    const char c = found[std::min(i, found.size() - 1)];
    const bool upper = c >= 'A' && c <= 'Z';
    if (upper && spelled[i] >= 'a' && spelled[i] <= 'z')
      spelled[i] = static_cast<char>(spelled[i] - 'a' + 'A');
  }
  return data.substr(0, data.size() - kDataExt.size()) + spelled;
}

bool SquishArea::baseExists() { return locationValid_ && files::fileExists(fileName(kDataExt)); }

// Reads the base header whole (its length from its first two bytes) into
// *image; kStatusBadBaseHeader for a length this system cannot hold.
int16_t SquishArea::readBaseHeader(std::vector<uint8_t>* image) {
  std::array<uint8_t, kMaxBaseHeaderSize> raw{};
  std::size_t got = 0;
  if (!dataFile_.readAtRetry(0, raw.data(), raw.size(), &got)) {
    return files::lastIoErrorOr(kStatusDiskError);
  }
  if (got < kBaseHeaderSize) return kStatusBadBaseHeader;
  std::size_t len = baseHeaderLength(raw.data());
  // A header shorter than its own fields would have us write over the
  // first frame.
  if (len < kBaseHeaderSize || len > kMaxBaseHeaderSize || len > got) return kStatusBadBaseHeader;
  image->assign(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(len));
  return kStatusOk;
}

// Our last look at the base against the header in the file: when it
// changed, the index and the free frames are to be read again. False when
// the header could not be read (the old look stays).
bool SquishArea::refresh() {
  std::vector<uint8_t> fresh;
  int16_t status = readBaseHeader(&fresh);
  if (status != kStatusOk) {
    lastStatus_ = status;
    return false;
  }
  if (fresh != image_) {
    image_ = std::move(fresh);
    hdr_ = decodeBaseHeader(image_.data());
    indexStale_ = true;
    freeLoaded_ = false;
    // Another program's write may have put a message where the window
    // holds what was there before, and a pack moves every frame.
    window_.clear();
  }
  return true;
}

// A writer changes the index and the base header's count in steps under
// the base lock; a reader that read one before such a change and the other
// after it would list a message twice or miss one. So a reader of ours
// takes the lock in its shared form for as long as it reads the header
// and the index (of a large index: the records that tell whether a
// deletion is under way; its pages come later, see squish_index.h), and no
// longer: across a whole walk it would keep every tosser waiting, and what
// a walk reads after that (headers and texts) stays where it is until a
// writer frees its frame, which a lock around one header would not prevent
// either. A writer holds the lock already.
int16_t SquishArea::loadIndex() {
  if (!readOnly_) return index_.load(indexFile_, hdr_.numMsg);
  int16_t status = dataFile_.lockRegion(0, 1);
  if (status != kStatusOk) return status;
  std::vector<uint8_t> fresh;
  status = readBaseHeader(&fresh);
  if (status == kStatusOk) {
    image_ = std::move(fresh);
    hdr_ = decodeBaseHeader(image_.data());
    status = index_.load(indexFile_, hdr_.numMsg);
  }
  dataFile_.unlockRegion(0, 1);
  return status;
}

bool SquishArea::ensureIndex() {
  if (!open_) return false;
  if (!indexStale_) return true;
  int16_t status = loadIndex();
  if (status != kStatusOk) {
    lastStatus_ = status;
    return false;
  }
  indexStale_ = false;
  return true;
}

std::size_t SquishArea::count() { return ensureIndex() ? index_.size() : 0; }

int16_t SquishArea::writeBaseHeader() {
  encodeBaseHeader(hdr_, image_.data());
  if (!dataFile_.writeAtRetry(0, image_.data(), image_.size())) {
    return files::lastIoErrorOr(kStatusDiskError);
  }
  return kStatusOk;
}

int16_t SquishArea::openBase() { return openFiles(platform::kModeReadWriteShared); }

// The index is read at once: a reader needs it, and an open that cannot
// have the lock for it says so here rather than as an empty base.
int16_t SquishArea::openBaseForReading() {
  int16_t status = openFiles(platform::kModeReadShared);
  if (status == kStatusOk && !ensureIndex()) {
    status = lastStatus_ != kStatusOk ? lastStatus_ : kStatusDiskError;
    closeBase();
  }
  return status;
}

int16_t SquishArea::openFiles(uint8_t mode) {
  if (!locationValid_) return kStatusBadLocation;
  if (open_) closeBase();
  readOnly_ = mode == platform::kModeReadShared;
  indexFile_.bindFile(fileName(kIndexExt));
  dataFile_.bindFile(fileName(kDataExt));
  int16_t status = kStatusOk;
  if (!indexFile_.openRetry(mode)) {
    status = kStatusNoIndexFile;
  } else if (!dataFile_.openRetry(mode)) {
    status = files::lastIoErrorOr(kStatusDiskError);
  } else {
    // A pack killed after its decision leaves the data file half copied.
    if (packLeft()) status = finishPackAtOpen();
    if (status == kStatusOk) status = readBaseHeader(&image_);
  }
  if (status != kStatusOk) {
    indexFile_.close();
    dataFile_.close();
    image_.clear();
    return status;
  }
  hdr_ = decodeBaseHeader(image_.data());
  open_ = true;
  lock_.bind(&dataFile_, 0, 1, this);
  indexStale_ = true;  // read when first needed: a writer may never need it
  freeLoaded_ = false;
  window_.clear();
  pos_ = 0;
  deleted_ = false;
  clearCurrent();
  return kStatusOk;
}

int16_t SquishArea::closeBase() {
  discardNewMessage();
  int16_t status = kStatusOk;
  // Closing the data file drops the base lock if it is still held: the
  // lock belongs to that open file, and every change is on disk already.
  lock_.forget();
  if (!dataFile_.close()) status = kStatusDiskError;
  if (!indexFile_.close() && status == kStatusOk) status = kStatusDiskError;
  open_ = false;
  readOnly_ = false;
  index_.clear();
  indexStale_ = true;
  pos_ = 0;
  deleted_ = false;
  clearCurrent();
  return status;
}

int16_t SquishArea::createBase(uint16_t maxMessages, uint16_t daysToKeep) {
  if (!locationValid_) return kStatusBadLocation;
  if (dataFile_.isOpen()) return kStatusDataFileOpen;
  std::string dir = files::directoryOf(basePath_);
  if (!dir.empty()) files::makeDirPath(dir);

  BaseHeader h;
  h.maxMsg = maxMessages;
  h.keepDays = daysToKeep;
  support::stringToFixed(basePath_, 78, h.baseName.data());
  std::array<uint8_t, kBaseHeaderSize> raw{};
  encodeBaseHeader(h, raw.data());

  // The data file comes last and whole: baseExists looks for it, and a
  // program that opens the base as soon as it exists must find the index
  // there and the base header complete. It is written under a name of its
  // own and renamed into place without replacing anything, so a base that
  // another program created meanwhile keeps its messages.
  int16_t status = kStatusOk;
  for (std::string_view ext : {kLastReadExt, kIndexExt}) {
    status = files::createNewFile(fileName(ext));
    if (status == platform::kStatusFileExists) status = kStatusOk;
    if (status != kStatusOk) return status;
  }
  if (baseExists()) return kStatusOk;
  files::TempFile draft;
  status = draft.createBeside(fileName(kDataExt), std::string(kDataExt) + "~");
  if (status != kStatusOk) return status;
  status = draft.file()->writeAt(0, raw.data(), raw.size());
  if (status == kStatusOk) status = draft.renameNoReplaceTo(fileName(kDataExt));
  if (status == platform::kStatusFileExists) status = kStatusOk;  // made by another meanwhile
  return status;  // a draft that was not renamed goes with the object
}

// The base lock. Other Squish programs on this platform lock byte 0 of
// ".sqd" with POSIX record locks; ours is an open-file-description lock on
// the same byte, which conflicts with theirs and, unlike a record lock, is
// not dropped when some other descriptor of the file in this process
// closes.
bool SquishArea::lockBase() {
  if (!open_) return false;
  if (readOnly_) {
    lastStatus_ = kStatusLockFailed;
    return false;
  }
  int16_t status = lock_.take();
  if (status != kStatusOk) lastStatus_ = status;
  return status == kStatusOk;
}

bool SquishArea::unlockBase() {
  int16_t status = lock_.release();
  if (status != kStatusOk) lastStatus_ = status;
  return status == kStatusOk;
}

// ---------------------------------------------------------------------------
// Header fields

void SquishArea::setAttr(uint32_t bit, bool on) {
  if (on) {
    msg_.attr |= bit;
  } else {
    msg_.attr &= ~bit;
  }
}

void SquishArea::setFromName(std::string_view name) { putText(name, kNameFieldSize, &msg_.from); }
void SquishArea::setToName(std::string_view name) { putText(name, kNameFieldSize, &msg_.to); }
void SquishArea::setSubject(std::string_view subject) {
  putText(subject, kSubjectLimit, &msg_.subject);
}

std::string SquishArea::getFromName() {
  return support::fixedToString(msg_.from.data(), kNameLimit);
}
std::string SquishArea::getToName() { return support::fixedToString(msg_.to.data(), kNameLimit); }
std::string SquishArea::getSubject() {
  return support::fixedToString(msg_.subject.data(), kSubjectLimit);
}

std::string SquishArea::getDateText() { return support::formatDosDate(msg_.dateWritten); }
std::string SquishArea::getTimeText() { return support::formatDosTime(msg_.dateWritten); }

int32_t SquishArea::getHighestNumber() {
  if (!open_ || hdr_.uid == 0) return 0;
  return static_cast<int32_t>(
      std::min<uint32_t>(hdr_.uid - 1, std::numeric_limits<int32_t>::max()));
}

int32_t SquishArea::getMsgCount() {
  std::array<uint8_t, kBaseHeaderSize> raw{};
  std::size_t got = 0;
  bool ok = open_ ? dataFile_.readAtRetry(0, raw.data(), raw.size(), &got)
                  : files::readFileBlock(fileName(kDataExt), raw.data(), raw.size(), 0, &got) == 0;
  if (!locationValid_ || !ok || got < kBaseHeaderSize) return 0;
  return static_cast<int32_t>(
      std::min<uint32_t>(decodeBaseHeader(raw.data()).numMsg, std::numeric_limits<int32_t>::max()));
}

// ---------------------------------------------------------------------------
// Navigation

int32_t SquishArea::getMsgNumber() {
  if (deleted_) return static_cast<int32_t>(deletedUid_);
  if (pos_ < 1 || static_cast<std::size_t>(pos_) > count()) return -1;
  return static_cast<int32_t>(index_.at(static_cast<std::size_t>(pos_ - 1)).umsgid);
}

bool SquishArea::msgFound() {
  return deleted_ || (pos_ >= 1 && static_cast<std::size_t>(pos_) <= count());
}

void SquishArea::seekFrom(int32_t n) {
  deleted_ = false;
  pos_ = 1;
  if (!open_) return;
  refresh();
  if (!ensureIndex()) return;
  uint32_t want = n < 0 ? 0u : static_cast<uint32_t>(n);
  pos_ = static_cast<int64_t>(index_.lowerBound(want)) + 1;
}

// After a deletion pos_ already names the message that followed.
void SquishArea::seekNext() {
  if (!deleted_) ++pos_;
  deleted_ = false;
}

void SquishArea::seekPrev() {
  deleted_ = false;
  pos_ = pos_ < 2 ? 0 : pos_ - 1;
}

void SquishArea::setPosition(int32_t handle) {
  seekFrom(handle);
  if (msgFound() && getMsgNumber() != handle) pos_ = static_cast<int64_t>(count()) + 1;
}

// ---------------------------------------------------------------------------
// Search

void SquishArea::findFirstTo(std::string_view name1, std::string_view name2) {
  search1_ = support::upperCase(support::capString(name1, kSearchNameCapacity));
  search2_ = support::upperCase(support::capString(name2, kSearchNameCapacity));
  hash1_ = squishHash(search1_);
  hash2_ = squishHash(search2_);
  deleted_ = false;
  pos_ = 0;
  if (open_) refresh();
  findNextTo();
}

// The hashes are compared first: a header is read only for a candidate.
// A record another program marked read carries the top bit (ours: 0), so
// it never equals a hash asked for and is passed over unread.
void SquishArea::findNextTo() {
  if (!deleted_) ++pos_;
  deleted_ = false;
  // The candidates' headers come through the read window, where the text
  // of the current message may lie: the search leaves none current but
  // its match.
  clearCurrent();
  const std::size_t n = count();
  for (; static_cast<std::size_t>(pos_) <= n; ++pos_) {
    const IndexRecord& r = index_.at(static_cast<std::size_t>(pos_ - 1));
    if (r.hash != hash1_ && r.hash != hash2_) continue;
    FrameHeader frame;
    MsgHeader msg;
    if (!loadHeaderAt(r.offset, &frame, &msg) || (msg.attr & kAttrRead) != 0) continue;
    std::string to = support::upperCase(support::fixedToString(msg.to.data(), kNameLimit));
    if (to == search1_ || to == search2_) {
      readHeader();
      return;
    }
  }
}

bool SquishArea::searchFound() { return pos_ >= 1 && static_cast<std::size_t>(pos_) <= count(); }

std::unique_ptr<msgarea::MessageArea> newSquishArea() { return std::make_unique<SquishArea>(); }

std::string SquishArea::statusText(int16_t status) {
  switch (status) {
    case kStatusNoIndexFile: return files::withIoCause("the index file (.sqi) cannot be opened");
    case kStatusDataFileOpen: return "the base is open already";
    case kStatusBadBaseHeader: return "the base header of the data file (.sqd) does not decode";
    case kStatusNoSuchMessage: return "the index holds no record of the message";
    case kStatusNeedsRepair:
      return "a message frame does not hold its message whole: run news-area repair first";
    case kStatusPackLeft:
      return "a pack was stopped after its decision: the next open for writing (or news-area pack) "
             "finishes it";
    default: return MessageArea::statusText(status);
  }
}

}  // namespace squish
