// JamBase: the location, the files, the counters, the index records and
// headers read and written, and the store of a new message. The header
// lock, the counters and the mending of a killed writer's tail are in
// jam_base_lock.cpp, the finishing of a pack in jam_pack.cpp.
#include "formats/jam/jam_base.h"

#include <algorithm>
#include <array>
#include <limits>

#include "files/current_time.h"
#include "files/temp_file.h"
#include "formats/jam/jam_new_message.h"
#include "support/dates.h"
#include "support/strings.h"

namespace jam {

namespace {

using platform::kStatusDiskError;
using platform::kStatusOk;

}  // namespace

JamBase::JamBase(int16_t* status) : status_(status) {
  lock_.bind(&hdrFile_, 0, 1, this);
  hdrWin_.bytes.resize(kWindowSize);
}

void JamBase::setLocation(std::string_view location) {
  locationValid_ = !location.empty() && location.size() <= support::kMaxString;
  basePath_ = locationValid_ ? std::string(location) : std::string();
}

int16_t JamBase::readFixedHeader() {
  std::array<uint8_t, kFixedHeaderSize> raw{};
  std::size_t got = 0;
  if (!hdrFile_.readAtRetry(0, raw.data(), raw.size(), &got)) return failedStatus();
  // A header file cut short reads as zeros where it ends; the base's fixed
  // header is not validated.
  fixed_ = decodeFixedHeader(raw.data());
  return kStatusOk;
}

// A reader takes the header lock for the one moment it reads the fixed
// header: a writer changes the counters and the index together under the
// lock, and another program may write the whole 1024 bytes back, so a read
// outside it could see a torn header or a count that the index does not
// hold yet. Everything later (the walk, headers, texts) is read without it:
// a writer's steps are ordered so that a message is whole before its index
// record leads to it, and holding the lock across a walk would keep every
// tosser waiting for as long as the reader reads. On a file opened for
// reading the platform's lock is a shared one.
int16_t JamBase::readFixedHeaderShared() {
  int16_t status = hdrFile_.lockRegion(0, 1);
  if (status != kStatusOk) return status;
  status = readFixedHeader();
  const int16_t unlocked = hdrFile_.unlockRegion(0, 1);
  return status != kStatusOk ? status : unlocked;
}

void JamBase::startOpen(bool forReading) {
  readOnly_ = forReading;
  lock_.forget();
  afterRelease_ = Ends();
}

int16_t JamBase::openFiles() {
  const uint8_t mode = readOnly_ ? platform::kModeReadShared : platform::kModeReadWriteShared;
  hdrFile_.bindFile(fileName(kHeaderExt));
  txtFile_.bindFile(fileName(kTextExt));
  idxFile_.bindFile(fileName(kIndexExt));
  int16_t status = kStatusOk;
  if (!hdrFile_.openRetry(mode)) status = failedStatus();
  if (status == kStatusOk) status = readOnly_ ? readFixedHeaderShared() : readFixedHeader();
  if (status == kStatusOk && !txtFile_.openRetry(mode)) status = failedStatus();
  if (status == kStatusOk && !idxFile_.openRetry(mode)) status = failedStatus();
  index_.clear();
  hdrWin_.clear();
  knownRecords_ = 0;
  if (status != kStatusOk) {
    hdrFile_.close();
    txtFile_.close();
    idxFile_.close();
    return status;
  }
  open_ = true;
  return kStatusOk;
}

// Finished under the lock (lockTaken) before anything is read.
int16_t JamBase::finishLeftPack() {
  files::BaseLock::Scope lock(lock_);
  return lock.ok() ? kStatusOk : lock.status();
}

int16_t JamBase::close() {
  int16_t status = kStatusOk;
  if (!hdrFile_.close()) status = kStatusDiskError;
  if (!txtFile_.close() && status == kStatusOk) status = kStatusDiskError;
  if (!idxFile_.close() && status == kStatusOk) status = kStatusDiskError;
  open_ = false;
  lock_.forget();
  return status;
}

int16_t JamBase::create() {
  if (!locationValid_) return kStatusBadLocation;
  std::string dir = files::directoryOf(basePath_);
  if (!dir.empty()) files::makeDirPath(dir);

  FixedHeader h;
  h.dateCreated = static_cast<uint32_t>(support::dosDateTimeToUnix(files::currentDosDateTime()));
  std::array<uint8_t, kFixedHeaderSize> raw{};
  encodeFixedHeader(h, raw.data());

  // The header file comes last and whole: exists() looks for it, and a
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
  if (exists()) return kStatusOk;
  files::TempFile draft;
  status = draft.createBeside(fileName(kHeaderExt), std::string(kHeaderExt) + "~");
  if (status != kStatusOk) return status;
  status = draft.file()->writeAt(0, raw.data(), raw.size());
  if (status == kStatusOk) status = draft.renameNoReplaceTo(fileName(kHeaderExt));
  if (status == platform::kStatusFileExists) status = kStatusOk;  // made by another meanwhile
  return status;  // a draft that was not renamed goes with the object
}

// ---------------------------------------------------------------------------
// Index records

int64_t JamBase::recordCount() {
  int64_t size = idxFile_.size();
  if (size < 0) return knownRecords_;
  knownRecords_ = size / static_cast<int64_t>(kIndexRecordSize);
  return knownRecords_;
}

bool JamBase::freshRecord(int64_t i, IndexRecord* out) {
  if (i < 0) return false;
  std::array<uint8_t, kIndexRecordSize> raw{};
  std::size_t got = 0;
  if (!idxFile_.readAtRetry(i * static_cast<int64_t>(kIndexRecordSize), raw.data(), raw.size(),
                            &got)) {
    *status_ = failedStatus();
    return false;
  }
  if (got < raw.size()) return false;
  *out = decodeIndexRecord(raw.data());
  return true;
}

int16_t JamBase::putRecord(int64_t i, const IndexRecord& r) {
  IndexRecord cached;
  int16_t status = kStatusOk;
  if (index_.locate(idxFile_, i, &cached, &status)) return index_.update(idxFile_, i, r);
  std::array<uint8_t, kIndexRecordSize> raw{};
  encodeIndexRecord(r, raw.data());
  if (!idxFile_.writeAtRetry(i * static_cast<int64_t>(kIndexRecordSize), raw.data(), raw.size())) {
    return failedStatus();
  }
  return kStatusOk;
}

// ---------------------------------------------------------------------------
// Message headers

bool JamBase::loadHeader(int64_t offset, MsgHeader* out, std::string_view* subfields) {
  *subfields = std::string_view();
  if (offset < 0) return false;
  if (!hdrWin_.covers(offset, kMsgHeaderSize)) {
    int16_t status = hdrWin_.load(hdrFile_, offset);
    if (status != kStatusOk) {
      *status_ = status;
      return false;
    }
  }
  if (hdrWin_.availableAt(offset) < kMsgHeaderSize) return false;
  *out = decodeMsgHeader(hdrWin_.at(offset));
  std::size_t want = std::min<std::size_t>(out->subfieldLen, kSubfieldLimit);
  if (!hdrWin_.covers(offset, kMsgHeaderSize + want)) {
    int16_t status = hdrWin_.load(hdrFile_, offset);
    if (status != kStatusOk) {
      *status_ = status;
      return false;
    }
  }
  std::size_t have = hdrWin_.availableAt(offset);
  if (have < kMsgHeaderSize) return false;
  std::size_t n = std::min(want, have - kMsgHeaderSize);
  *subfields =
      std::string_view(reinterpret_cast<const char*>(hdrWin_.at(offset)) + kMsgHeaderSize, n);
  return true;
}

int16_t JamBase::putHeader(int64_t i, int64_t offset, MsgHeader* asRead, MsgHeader* ours) {
  IndexRecord rec;
  // Only a header read from this very place goes back; an empty one (a
  // damaged or unread message) would overwrite what is there.
  if (!freshRecord(i, &rec) || !rec.inUse() || rec.hdrOffset != offset) return kStatusDiskError;
  std::array<uint8_t, kMsgHeaderSize> raw{};
  std::size_t got = 0;
  if (!hdrFile_.readAtRetry(rec.hdrOffset, raw.data(), raw.size(), &got)) return failedStatus();
  if (got < raw.size()) return kStatusDiskError;
  // Our copy may be older than what another program wrote since (a walk
  // reads headers from a window): only what the caller changed goes onto
  // the header as it is now, so no one's change is lost.
  *ours = mergeHeaderChanges(decodeMsgHeader(raw.data()), *asRead, *ours);
  *asRead = *ours;
  encodeMsgHeader(*ours, raw.data());
  if (!hdrFile_.writeAtRetry(rec.hdrOffset, raw.data(), raw.size())) return failedStatus();
  // Every change of the base counts, a changed attribute or link as much
  // as a new message: readers that keep a base in memory reload when the
  // counter moves.
  ++fixed_.modCounter;
  if (hdrWin_.covers(rec.hdrOffset, kMsgHeaderSize)) {
    std::copy(raw.begin(), raw.end(), hdrWin_.bytes.begin() + (rec.hdrOffset - hdrWin_.start));
  }
  return kStatusOk;
}

// ---------------------------------------------------------------------------
// Store

// Storing a message, under the lock: every step runs only while the
// earlier ones succeeded; files appended to are not rolled back. The steps
// go in this order, so that a kill before any of them leaves a base that
// opens with every message stored before, whole, and no number twice:
//   1. the text, at the end of ".jdt": unreferenced until its header is in;
//   2. the header, at the end of ".jhr": unindexed, so no reader finds it
//      (also none that takes no lock), and the number stays free;
//   3. the counters (active count and modification counter, 8 bytes);
//   4. the index record, at the end of ".jdx": the message is in.
// The counters come before the record: a kill between them leaves a whole
// header past the index, which the next take sees at a glance and mends
// by a count (jam_base_lock.cpp); the other way round it would leave a
// count one short that nothing cheap can see.
int16_t JamBase::storeMessage(JamNewMessage& msg, MsgHeader* hdr,
                              const std::function<std::vector<uint8_t>*()>& copyBuffer,
                              int64_t* number, int64_t* hdrOffset) {
  const Ends known = ends_;
  ends_ = Ends();  // until this append has succeeded
  int64_t txtSize = known.text >= 0 ? known.text : txtFile_.size();
  int64_t hdrSize = known.text >= 0 ? known.headers : hdrFile_.size();
  if (txtSize < 0 || hdrSize < 0) return kStatusDiskError;
  int64_t records = known.text >= 0 ? known.records : recordCount();
  const int64_t next = firstNumber() + records;
  const int64_t textLen = msg.textSize();
  // Offsets are 32 bits wide in the files (header offsets signed): a base
  // that full takes no more messages rather than wrapping them around.
  if (txtSize + textLen > static_cast<int64_t>(std::numeric_limits<uint32_t>::max()) ||
      hdrSize + static_cast<int64_t>(kMsgHeaderSize + kSubfieldLimit) >
          static_cast<int64_t>(std::numeric_limits<int32_t>::max()) ||
      next > static_cast<int64_t>(std::numeric_limits<int32_t>::max())) {
    return platform::kStatusDiskFull;
  }
  hdr->textOffset = static_cast<uint32_t>(txtSize);
  hdr->textLen = static_cast<uint32_t>(textLen);
  hdr->msgNum = static_cast<uint32_t>(next);

  int16_t status = msg.writeTextTo(txtFile_, txtSize, msg.spilled() ? copyBuffer() : nullptr);
  if (status != kStatusOk) return status;

  const std::string_view record = msg.headerRecord(hdr);
  if (!hdrFile_.writeAtRetry(hdrSize, reinterpret_cast<const uint8_t*>(record.data()),
                             record.size())) {
    return failedStatus();
  }
  ++fixed_.activeMsgs;
  ++fixed_.modCounter;
  if (int16_t counted = writeCounters(); counted != kStatusOk) {
    --fixed_.activeMsgs;
    return counted;
  }
  std::array<uint8_t, kIndexRecordSize> raw{};
  encodeIndexRecord(msg.indexRecord(hdrSize), raw.data());
  if (!idxFile_.writeAtRetry(records * static_cast<int64_t>(kIndexRecordSize), raw.data(),
                             raw.size())) {
    const int16_t failed = failedStatus();
    // The message is not in: it must not stay counted.
    --fixed_.activeMsgs;
    writeCounters();
    return failed;
  }
  knownRecords_ = records + 1;
  ends_ = {txtSize + textLen, hdrSize + static_cast<int64_t>(record.size()), knownRecords_};
  *number = next;
  *hdrOffset = hdrSize;
  return kStatusOk;
}

}  // namespace jam
