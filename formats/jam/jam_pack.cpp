// Pack of a JAM base: the headers and texts of deleted messages go, and the
// index records before the first live message (the base number moves up).
//
// Numbers do not change: a record of a deleted message between live ones
// stays (8 bytes), so every last-read record and every link still means
// the message it meant, and the peers' own last-read files too. Links to
// messages that went are cleared. The last record stays even when its
// message went, so that the highest number, and with it the next number
// given, does not fall back to one a reader has seen.
//
// A renumber is the same job with the messages numbered from 1: the
// headers' numbers, the links and the last-read records follow.
//
// The three files (four, with the last-read file of a renumber) must change
// together, which no rename does. So the new contents are written beside
// the base first (".jhr-pack", ".jdt-pack", ".jdx-pack", ".jlr-pack"),
// flushed, and only then the mark ".jam-pack" is made: from
// the mark on the pack is decided, and the new contents are copied over
// the old files in place (the files stay the ones every program has open
// and locks; a renamed file would leave a waiting tosser appending to the
// old one). A kill before the mark leaves the old base, whole; a kill
// after it leaves the mark, and whoever takes the base lock next (every
// writer of ours, and any open for writing) copies again and removes the
// mark before anything else. Everything runs under the base lock: a
// tosser or editor of ours waits for the pack as for any write.
#include <array>
#include <set>
#include <vector>

#include "files/shared_file.h"
#include "files/side_copy.h"
#include "formats/jam/jam_area.h"
#include "formats/jam/jam_base.h"
#include "support/coding.h"

namespace jam {

using platform::kStatusOk;

namespace {

constexpr std::string_view kPackMark = ".jam-pack";
// The side files, in the order of their targets: header, text, index and
// (renumber only) last-read file.
constexpr std::string_view kSideExt[] = {".jhr-pack", ".jdt-pack", ".jdx-pack", ".jlr-pack"};
constexpr int64_t kRecordBytes = static_cast<int64_t>(kIndexRecordSize);
}  // namespace

// Asked at every open and every take of the lock: by the name as spelled on
// disk, one stat, never a search of the directory.
bool JamBase::packLeft() {
  if (markNative_.empty()) {
    const std::string header = files::resolvePath(fileName(kHeaderExt));
    const std::size_t dot = header.find_last_of('.');
    if (header.empty() || dot == std::string::npos) return files::fileExists(fileName(kPackMark));
    markNative_ = header.substr(0, dot) + std::string(kPackMark);
  }
  return files::existsExact(markNative_);
}

// Copies the decided contents over the base's files, then removes the mark
// and the side files. Done twice, it gives the same files.
int16_t JamBase::finishPack() {
  if (!packLeft()) return kStatusOk;
  files::SharedFile lastRead;
  files::SharedFile* targets[] = {&hdrFile_, &txtFile_, &idxFile_, &lastRead};
  for (std::size_t k = 0; k < 4; ++k) {
    files::SharedFile side;
    side.bindFile(fileName(kSideExt[k]));
    if (k == 3) {
      // A pack that moved no number has none; otherwise the records go
      // into the file the users' programs have (made when missing).
      if (!files::fileExists(side.name())) continue;
      lastRead.bindFile(fileName(kLastReadExt));
      if (!(files::fileExists(lastRead.name()) ? lastRead.openRetry(platform::kModeReadWriteShared)
                                               : lastRead.createNew())) {
        return failedStatus();
      }
    }
    if (!side.openRetry(platform::kModeReadShared)) return failedStatus();
    const int64_t size = side.size();
    if (size < 0 || !files::copyRange(side, 0, size, *targets[k], 0) ||
        !targets[k]->truncate(size)) {
      return failedStatus();
    }
    targets[k]->flushFile();
  }
  index_.clear();
  hdrWin_.clear();
  knownRecords_ = 0;
  ends_ = Ends();
  afterRelease_ = Ends();
  if (int16_t s = files::removeExact(markNative_); s != kStatusOk) return s;
  for (std::string_view ext : kSideExt) files::removeFile(fileName(ext));
  return kStatusOk;
}

int16_t JamArea::packBase(bool dryRun, msgarea::MaintenanceReport* report) {
  return rewriteBase(false, dryRun, report);
}

// As a pack, and the messages numbered from 1 without gaps: the headers'
// numbers, the links and the last-read records follow.
int16_t JamArea::renumberBase(bool dryRun, msgarea::MaintenanceReport* report) {
  return rewriteBase(true, dryRun, report);
}

int16_t JamArea::rewriteBase(bool renumber, bool dryRun, msgarea::MaintenanceReport* report) {
  if (int16_t s = openBase(); s != kStatusOk) return s;
  if (!lockBase()) return lastStatus_ != kStatusOk ? lastStatus_ : kStatusLockFailed;
  const int16_t status = packLocked(renumber, dryRun, report);
  const int16_t unlocked = unlockStatus();
  closeBase();
  return status != kStatusOk ? status : unlocked;
}

int16_t JamArea::packLocked(bool renumber, bool dryRun, msgarea::MaintenanceReport* report) {
  // Sides a pack left before its mark are no pack: they go.
  for (std::string_view ext : kSideExt) {
    if (files::fileExists(base_.fileName(ext)) && !dryRun) files::removeFile(base_.fileName(ext));
  }
  const int64_t records = base_.recordCount();
  std::vector<uint8_t> index(static_cast<std::size_t>(records * kRecordBytes));
  std::size_t got = 0;
  if (records > 0 && (!base_.indexFile().readAtRetry(0, index.data(), index.size(), &got) ||
                      got != index.size())) {
    return failedStatus();
  }
  // Which records lead to a live message.
  std::vector<bool> live(static_cast<std::size_t>(records), false);
  int64_t first = -1, liveCount = 0;
  for (int64_t i = 0; i < records; ++i) {
    const IndexRecord r = decodeIndexRecord(index.data() + i * kRecordBytes);
    if (!r.inUse()) continue;
    std::string_view subfields;
    lastStatus_ = kStatusOk;
    if (!loadHeader(r.hdrOffset, &subfields)) {
      if (lastStatus_ != kStatusOk) return lastStatus_;
      continue;
    }
    const MsgHeader& h = hdr_;
    if ((h.attribute & kAttrDeleted) != 0 || h.msgNum != static_cast<uint32_t>(base() + i))
      continue;
    live[static_cast<std::size_t>(i)] = true;
    ++liveCount;
    if (first < 0) first = i;
  }
  if (first < 0) first = records > 0 ? records - 1 : 0;
  const int64_t newBase = renumber ? 1 : base() + first;
  // The number each live record's message gets (0: none).
  std::vector<int32_t> newNumber(static_cast<std::size_t>(records), 0);
  for (int64_t i = 0, next = 1; i < records; ++i) {
    if (!live[static_cast<std::size_t>(i)]) continue;
    newNumber[static_cast<std::size_t>(i)] = static_cast<int32_t>(renumber ? next++ : base() + i);
    if (newNumber[static_cast<std::size_t>(i)] != base() + i) {
      report->moved.push_back(
          {static_cast<int32_t>(base() + i), newNumber[static_cast<std::size_t>(i)]});
    }
  }
  // What goes: every header no live record leads to (deleted ones, and
  // those of a writer killed before its record).
  std::set<int32_t> gone;
  if (int16_t s = forEachHeader([&](int64_t pos, std::string_view) {
        const int64_t i = static_cast<int64_t>(hdr_.msgNum) - base();
        const bool kept = i >= 0 && i < records && live[static_cast<std::size_t>(i)] &&
                          decodeIndexRecord(index.data() + i * kRecordBytes).hdrOffset == pos;
        if (!kept) gone.insert(static_cast<int32_t>(hdr_.msgNum));
      });
      s != kStatusOk) {
    return s;
  }
  report->removed.assign(gone.begin(), gone.end());
  // A link to a message that went is cleared; the others follow.
  auto follow = [&](uint32_t n) -> uint32_t {
    const int64_t i = static_cast<int64_t>(n) - base();
    return i >= 0 && i < records ? static_cast<uint32_t>(newNumber[static_cast<std::size_t>(i)])
                                 : 0;
  };
  // A last-read number goes to the message it names or, where that one
  // went, to the live one before it (0: none): the user sees no old message
  // again and misses no new one.
  auto followMark = [&](uint32_t n) -> uint32_t {
    int64_t i = std::min<int64_t>(static_cast<int64_t>(n) - base(), records - 1);
    while (i >= 0 && !live[static_cast<std::size_t>(i)]) --i;
    return i < 0 ? 0 : static_cast<uint32_t>(newNumber[static_cast<std::size_t>(i)]);
  };
  std::vector<uint8_t> lastRead;
  if (renumber && !report->moved.empty()) {
    if (int16_t s = readLastReads(&lastRead); s != kStatusOk) return s;
    for (std::size_t at = 0; at + kLastReadRecordSize <= lastRead.size();
         at += kLastReadRecordSize) {
      LastReadRecord r = decodeLastRead(lastRead.data() + at);
      const LastReadRecord was = r;
      r.lastRead = followMark(r.lastRead);
      r.highRead = followMark(r.highRead);
      if (r.lastRead == was.lastRead && r.highRead == was.highRead) continue;
      encodeLastRead(r, lastRead.data() + at);
      ++report->lastReadChanged;
    }
  }

  const std::string sideNames[] = {base_.fileName(kSideExt[0]), base_.fileName(kSideExt[1]),
                                   base_.fileName(kSideExt[2]), base_.fileName(kSideExt[3])};
  files::SharedFile side[4];
  const int sides = report->lastReadChanged != 0 ? 4 : 3;
  if (!dryRun) {
    for (int k = 0; k < sides; ++k) {
      side[k].bindFile(sideNames[k]);
      if (!side[k].createNew()) return failedStatus();
    }
  }
  FixedHeader fixed = base_.fixed();
  fixed.activeMsgs = static_cast<uint32_t>(liveCount);
  fixed.baseMsgNum = static_cast<uint32_t>(newBase);
  ++fixed.modCounter;
  std::array<uint8_t, kFixedHeaderSize> fixedRaw{};
  encodeFixedHeader(fixed, fixedRaw.data());
  files::SideWriter hdrOut(&side[0]), txtOut(&side[1]);
  if (!dryRun && !hdrOut.append(fixedRaw.data(), fixedRaw.size())) return failedStatus();
  int64_t hdrAt = static_cast<int64_t>(kFixedHeaderSize), txtAt = 0;
  std::vector<uint8_t> newIndex;
  newIndex.reserve(
      static_cast<std::size_t>((renumber ? liveCount : records - first) * kRecordBytes));
  for (int64_t i = renumber ? 0 : first; i < records; ++i) {
    report->step(i, records);
    IndexRecord out;  // a record of a message that went: both fields all ones
    out.toCrc = kNoCrc;
    out.hdrOffset = -1;
    if (renumber && !live[static_cast<std::size_t>(i)]) continue;  // no gaps
    if (live[static_cast<std::size_t>(i)]) {
      const IndexRecord r = decodeIndexRecord(index.data() + i * kRecordBytes);
      std::string_view subfields;
      if (!loadHeader(r.hdrOffset, &subfields))
        return lastStatus_ != kStatusOk ? lastStatus_ : kStatusLockFailed;
      MsgHeader h = hdr_;
      // The subfields as stored, past what a reader takes: they are copied,
      // not read (the window holds them when they are not too long).
      std::string sub(subfields);
      if (sub.size() != h.subfieldLen) {
        sub.assign(h.subfieldLen, '\0');
        std::size_t subGot = 0;
        if (!base_.headerFile().readAtRetry(r.hdrOffset + static_cast<int64_t>(kMsgHeaderSize),
                                            reinterpret_cast<uint8_t*>(sub.data()), sub.size(),
                                            &subGot) ||
            subGot != sub.size()) {
          return failedStatus();
        }
      }
      for (uint32_t* link : {&h.replyTo, &h.reply1st, &h.replyNext}) {
        const uint32_t to = *link == 0 ? 0 : follow(*link);
        if (to != *link) {
          *link = to;
          ++report->linksChanged;
        }
      }
      h.msgNum = static_cast<uint32_t>(newNumber[static_cast<std::size_t>(i)]);
      const int64_t textFrom = h.textOffset;
      h.textOffset = static_cast<uint32_t>(txtAt);
      std::array<uint8_t, kMsgHeaderSize> raw{};
      encodeMsgHeader(h, raw.data());
      if (!dryRun) {
        if (!txtOut.appendFrom(base_.textFile(), textFrom, h.textLen) ||
            !hdrOut.append(raw.data(), raw.size()) ||
            !hdrOut.append(reinterpret_cast<const uint8_t*>(sub.data()), sub.size())) {
          return failedStatus();
        }
      }
      out.toCrc = r.toCrc;
      out.hdrOffset = static_cast<int32_t>(hdrAt);
      hdrAt += static_cast<int64_t>(kMsgHeaderSize) + static_cast<int64_t>(sub.size());
      txtAt += h.textLen;
    }
    std::array<uint8_t, kIndexRecordSize> rec{};
    encodeIndexRecord(out, rec.data());
    newIndex.insert(newIndex.end(), rec.begin(), rec.end());
  }
  const int64_t oldBytes =
      base_.headerFile().size() + base_.textFile().size() + base_.indexFile().size();
  report->bytesFreed = oldBytes - (hdrAt + txtAt + static_cast<int64_t>(newIndex.size()));
  if (dryRun || (report->removed.empty() && report->linksChanged == 0 && report->moved.empty() &&
                 (renumber || first == 0))) {
    for (auto& s : side) s.close();
    if (!dryRun) {
      for (const std::string& n : sideNames) files::removeFile(n);
    }
    return kStatusOk;
  }
  if (!hdrOut.flush() || !txtOut.flush()) return failedStatus();
  if (!newIndex.empty() && !side[2].writeAtRetry(0, newIndex.data(), newIndex.size()))
    return failedStatus();
  if (sides == 4 && !side[3].writeAtRetry(0, lastRead.data(), lastRead.size()))
    return failedStatus();
  for (auto& s : side) {
    s.flushFile();
    if (!s.close()) return failedStatus();
  }
  // The pack is decided here.
  files::SharedFile mark;
  base_.packLeft();  // knows the mark's name on disk from here on
  if (base_.packMark().empty() || !mark.createExact(base_.packMark())) return failedStatus();
  mark.flushFile();
  mark.close();
  if (int16_t s = base_.finishPack(); s != kStatusOk) return s;
  return base_.readFixedHeader();
}

// The whole last-read file (16 bytes a user); empty when there is none.
int16_t JamArea::readLastReads(std::vector<uint8_t>* out) {
  files::SharedFile file;
  file.bindFile(base_.fileName(kLastReadExt));
  if (!files::fileExists(file.name())) return kStatusOk;
  if (!file.openRetry(platform::kModeReadShared)) return failedStatus();
  const int64_t size = file.size();
  if (size < 0) return failedStatus();
  out->resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  if (size > 0 && (!file.readAtRetry(0, out->data(), out->size(), &got) || got != out->size()))
    return failedStatus();
  return kStatusOk;
}

}  // namespace jam
