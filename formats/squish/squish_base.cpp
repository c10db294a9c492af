#include "formats/squish/squish_base.h"

#include <algorithm>
#include <array>
#include <limits>

#include "files/temp_file.h"
#include "support/coding.h"
#include "support/strings.h"

namespace squish {

namespace {

using platform::kStatusDiskError;
using platform::kStatusOk;

bool endsWithIgnoreCase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() &&
         support::equalsIgnoreCase(text.substr(text.size() - tail.size()), tail);
}

}  // namespace

SquishBase::SquishBase() { window_.bytes.resize(kWindowSize); }

// Every change wrote what it changed as it went: a lock still held goes
// with the data file, nothing is left to write back.
SquishBase::~SquishBase() { lock_.forget(); }

// The location is kept whole: tossers name bases after their echo tags
// ("ru.linux") and directories may hold dots, so only an extension of ours
// that a caller gave with the name comes off.
void SquishBase::setLocation(std::string_view location) {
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
std::string SquishBase::fileName(std::string_view ext) const {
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

bool SquishBase::exists() { return locationValid_ && files::fileExists(fileName(kDataExt)); }

int16_t SquishBase::readBaseHeader(std::vector<uint8_t>* image) {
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

bool SquishBase::refresh() {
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
int16_t SquishBase::loadIndex() {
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

bool SquishBase::reloadIndex() {
  int16_t status = loadIndex();
  if (status != kStatusOk) {
    lastStatus_ = status;
    return false;
  }
  indexStale_ = false;
  return true;
}

int16_t SquishBase::writeBaseHeader() {
  encodeBaseHeader(hdr_, image_.data());
  if (!dataFile_.writeAtRetry(0, image_.data(), image_.size())) {
    return files::lastIoErrorOr(kStatusDiskError);
  }
  return kStatusOk;
}

int32_t SquishBase::messageCount() {
  std::array<uint8_t, kBaseHeaderSize> raw{};
  std::size_t got = 0;
  bool ok = open_ ? dataFile_.readAtRetry(0, raw.data(), raw.size(), &got)
                  : files::readFileBlock(fileName(kDataExt), raw.data(), raw.size(), 0, &got) == 0;
  if (!locationValid_ || !ok || got < kBaseHeaderSize) return 0;
  return static_cast<int32_t>(
      std::min<uint32_t>(decodeBaseHeader(raw.data()).numMsg, std::numeric_limits<int32_t>::max()));
}

bool SquishBase::frameInFile(uint32_t offset, int64_t dataSize) const {
  return offset >= image_.size() &&
         static_cast<int64_t>(offset) + static_cast<int64_t>(kFrameHeaderSize) <= dataSize;
}

bool SquishBase::loadHeaderAt(uint32_t offset, FrameHeader* frame, MsgHeader* msg) {
  if (!open_ || offset < image_.size()) return false;
  if (!window_.covers(offset, kHeadersSize)) {
    int16_t status = window_.load(dataFile_, offset);
    if (status != kStatusOk) {
      lastStatus_ = status;
      return false;
    }
    if (!window_.covers(offset, kHeadersSize)) return false;
  }
  *frame = decodeFrameHeader(window_.at(offset));
  *msg = decodeMsgHeader(window_.at(offset) + kFrameHeaderSize);
  return true;
}

int16_t SquishBase::open(uint8_t mode) {
  if (!locationValid_) return kStatusBadLocation;
  if (open_) close();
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
  return kStatusOk;
}

int16_t SquishBase::close() {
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
  return status;
}

int16_t SquishBase::create(uint16_t maxMessages, uint16_t daysToKeep) {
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

  // The data file comes last and whole: exists() looks for it, and a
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
  if (exists()) return kStatusOk;
  files::TempFile draft;
  status = draft.createBeside(fileName(kDataExt), std::string(kDataExt) + "~");
  if (status != kStatusOk) return status;
  status = draft.file()->writeAt(0, raw.data(), raw.size());
  if (status == kStatusOk) status = draft.renameNoReplaceTo(fileName(kDataExt));
  if (status == platform::kStatusFileExists) status = kStatusOk;  // made by another meanwhile
  return status;  // a draft that was not renamed goes with the object
}

// Other Squish programs on this platform lock byte 0 of ".sqd" with POSIX
// record locks; ours is an open-file-description lock on the same byte,
// which conflicts with theirs and, unlike a record lock, is not dropped
// when some other descriptor of the file in this process closes.
bool SquishBase::lock() {
  if (!open_) return false;
  if (readOnly_) {
    lastStatus_ = kStatusLockFailed;
    return false;
  }
  int16_t status = lock_.take();
  if (status != kStatusOk) lastStatus_ = status;
  return status == kStatusOk;
}

bool SquishBase::unlock() {
  int16_t status = lock_.release();
  if (status != kStatusOk) lastStatus_ = status;
  return status == kStatusOk;
}

}  // namespace squish
