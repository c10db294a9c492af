// Pack of a Hudson base: the headers of deleted messages go, with their
// number and name records and their text blocks, from every board at once
// (the boards share the files).
//
// Numbers do not change: they are not positions here, so every last-read
// record in lastread.bbs and every link still means the message it meant.
// A link to a number no live message bears is cleared. msginfo.bbs keeps
// its counters as they are: the live messages are the same, and the
// highest number must not fall back to one a reader has seen. What moves
// are record numbers: the export lists (echomail.bbs, netmail.bbs) name
// header records, so their entries follow, and those of messages that went
// are dropped.
//
// A renumber is the same job with the live messages numbered from 1 in
// the order of their numbers: the headers, the number index, the links,
// every user's last-read entries (lastread.bbs, beside as well) and the
// counters follow. The counters go beside too and, after the mark, into
// msginfo.bbs through the descriptor that holds the lock.
//
// Four files (six, with the export lists) must change together, which no
// rename does. So the new contents are written beside the base first
// ("msghdr.bbs-pack" and so on), flushed, and only then the mark
// "msgpack.bbs-mark" is made: from the mark on the pack is decided, and
// the new contents are copied over the old files in place. The files stay
// the ones every program has open (a renamed file would leave a tosser
// that opened the base before us appending to the old one), and
// msginfo.bbs, which holds the lock, is never opened again: a descriptor
// of it opened and closed by us would give up our lock. A pack leaves its
// counters as they are. A kill before the
// mark leaves the old base, whole; a kill after it leaves the mark, and
// the next open for writing (or take of the lock) copies again and
// removes the mark before anything else is read.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "files/side_copy.h"
#include "files/whole_file.h"
#include "formats/hudson/hudson_area.h"
#include "formats/hudson/hudson_base.h"
#include "support/coding.h"

namespace hudson {

namespace {

using platform::kStatusDiskError;
using platform::kStatusOk;

constexpr std::string_view kPackMark = "msgpack.bbs-mark";
constexpr std::string_view kSideSuffix = "-pack";
// The files a pack rewrites, in the order their sides are copied; a
// renumber rewrites the last-read file and the counters too.
constexpr std::string_view kPacked[] = {kHeaderName,   kIdxName,     kToIdxName,    kTextName,
                                        kEchomailName, kNetmailName, kLastReadName, kInfoName};
constexpr std::size_t kLastReadSide = 6;
constexpr std::size_t kInfoSide = 7;
constexpr std::size_t kPackedCount = std::size(kPacked);

const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

int16_t ioFailure() { return files::lastIoErrorOr(kStatusDiskError); }

}  // namespace

// One stat at every open and take of the lock.
bool HudsonBase::packLeft() const { return files::fileExists(pathOf(kPackMark)); }

// Copies the decided contents over the base's files, then removes the mark
// and the sides. Done twice, it gives the same files. REQUIRES: the lock.
int16_t HudsonBase::finishPack() {
  if (readOnly_ || !packLeft()) return kStatusOk;
  files::SharedFile* const open[kPackedCount] = {&hdr_,   &idx_,   &toIdx_, &txt_,
                                                 nullptr, nullptr, nullptr, &info_};
  for (std::size_t k = 0; k < kPackedCount; ++k) {
    files::SharedFile side;
    side.bindFile(pathOf(kPacked[k]) + std::string(kSideSuffix));
    // An export list the base did not have has no side, nor a pack that
    // keeps the numbers a last-read or counters side.
    if (!files::fileExists(side.name())) continue;
    if (k == kInfoSide) {
      // Through the descriptor that holds the lock, and what our release
      // writes back is these counters.
      std::array<uint8_t, kInfoSize> raw{};
      std::size_t got = 0;
      if (!side.openRetry(platform::kModeReadShared) ||
          !side.readAtRetry(0, raw.data(), raw.size(), &got) || got != raw.size() ||
          !info_.writeAtRetry(0, raw.data(), raw.size())) {
        return ioFailure();
      }
      info_.flushFile();
      counters_ = decodeMsgInfo(raw.data());
      countersDirty_ = false;
      continue;
    }
    files::SharedFile list;
    files::SharedFile* target = open[k];
    if (target == nullptr) {
      list.bindFile(pathOf(kPacked[k]));
      if (!(files::fileExists(list.name()) ? list.openRetry(platform::kModeReadWriteShared)
                                           : list.createNew())) {
        return ioFailure();
      }
      target = &list;
    }
    if (!side.openRetry(platform::kModeReadShared) || !files::copyOver(side, *target))
      return ioFailure();
  }
  filesChanged(/*textsMoved=*/true);
  if (int16_t s = files::removeFile(pathOf(kPackMark)); s != kStatusOk) return s;
  for (std::string_view name : kPacked) files::removeFile(pathOf(name) + std::string(kSideSuffix));
  return kStatusOk;
}

// Before the files are judged: a base half copied is out of step until
// the copy is done again.
int16_t HudsonArea::finishLeftPack() {
  if (!base_.packLeft()) return kStatusOk;
  if (int16_t s = opened(base_.openFiles(platform::kModeReadWriteShared)); s != kStatusOk) return s;
  int16_t status = base_.lock().take();  // the lock's verify finishes the pack
  if (status == kStatusOk) status = base_.lock().release();
  const int16_t closed = closeBase();
  return status != kStatusOk ? status : closed;
}

int16_t HudsonArea::packBase(bool dryRun, msgarea::MaintenanceReport* report) {
  return rewriteBase(false, dryRun, report);
}

// As a pack, and the messages numbered from 1 without gaps, in the order of
// their numbers: the links, the number index, every user's last-read
// entries and the counters follow.
int16_t HudsonArea::renumberBase(bool dryRun, msgarea::MaintenanceReport* report) {
  return rewriteBase(true, dryRun, report);
}

int16_t HudsonArea::rewriteBase(bool renumber, bool dryRun, msgarea::MaintenanceReport* report) {
  if (int16_t s = openBase(); s != kStatusOk) return s;
  if (!lockBase()) {
    closeBase();
    return kStatusLockFailed;
  }
  const int16_t status = base_.packLocked(renumber, dryRun, report);
  const int16_t unlocked = base_.lock().release();
  const int16_t closed = closeBase();
  if (status != kStatusOk) return status;
  return unlocked != kStatusOk ? unlocked : closed;
}

int16_t HudsonBase::packLocked(bool renumber, bool dryRun, msgarea::MaintenanceReport* report) {
  // Sides a pack left before its mark are no pack: they go.
  if (!dryRun) {
    for (std::string_view name : kPacked) {
      const std::string side = pathOf(name) + std::string(kSideSuffix);
      if (files::fileExists(side)) files::removeFile(side);
    }
  }
  std::string hdr, idx, toIdx;
  for (auto [name, into] : {std::pair{kHeaderName, &hdr}, {kIdxName, &idx}, {kToIdxName, &toIdx}}) {
    if (int16_t s = files::readWholeFile(pathOf(name), into); s != kStatusOk) return s;
  }
  const int64_t txtBytes = txt_.size();
  if (txtBytes < 0) return ioFailure();
  const auto records = static_cast<int64_t>(hdr.size() / kHeaderSize);
  // A base out of step is repair's: a pack must not judge from it.
  if (hdr.size() % kHeaderSize != 0 || idx.size() != static_cast<std::size_t>(records) * kIdxSize ||
      toIdx.size() != static_cast<std::size_t>(records) * kToIdxSize) {
    return kStatusBrokenBase;
  }
  const int64_t blocks = txtBytes / static_cast<int64_t>(kBlockSize);

  // Which headers stay, and the record each gets.
  std::vector<int64_t> newRecord(static_cast<std::size_t>(records), -1);
  std::vector<bool> liveNumber(static_cast<std::size_t>(kHighestNumber) + 1, false);
  int64_t kept = 0;
  for (int64_t r = 0; r < records; ++r) {
    const uint8_t* raw = bytesOf(hdr) + static_cast<std::size_t>(r) * kHeaderSize;
    if (!headerFault(raw).empty()) return kStatusBrokenBase;
    const MsgHeader h = decodeMsgHeader(raw);
    if (h.blockCount > 0 && static_cast<int64_t>(h.startBlock) + h.blockCount > blocks)
      return kStatusBrokenBase;
    if ((h.msgAttr & kMsgDeleted) != 0) {
      report->removed.push_back(h.number);
      continue;
    }
    newRecord[static_cast<std::size_t>(r)] = kept++;
    liveNumber[h.number] = true;
  }
  std::sort(report->removed.begin(), report->removed.end());
  // The number each live number becomes (0: none), and where a last-read
  // entry goes: to the live message at or before the one it names.
  std::vector<uint16_t> newNumber(liveNumber.size(), 0), newMark(liveNumber.size(), 0);
  for (std::size_t n = 1, next = 1; n < liveNumber.size(); ++n) {
    if (liveNumber[n]) newNumber[n] = static_cast<uint16_t>(renumber ? next++ : n);
    newMark[n] = liveNumber[n] ? newNumber[n] : newMark[n - 1];
    if (newNumber[n] != 0 && newNumber[n] != n) {
      report->moved.push_back({static_cast<int32_t>(n), static_cast<int32_t>(newNumber[n])});
    }
  }

  // The new headers, records and texts.
  std::array<files::SharedFile, kPackedCount> side;
  if (!dryRun) {
    for (std::size_t k = 0; k < 4; ++k) {
      side[k].bindFile(pathOf(kPacked[k]) + std::string(kSideSuffix));
      if (!side[k].createNew()) return ioFailure();
    }
  }
  std::string newHdr, newIdx, newTo;
  newHdr.reserve(static_cast<std::size_t>(kept) * kHeaderSize);
  files::SideWriter txtOut(&side[3]);
  int64_t nextBlock = 0;
  for (int64_t r = 0; r < records; ++r) {
    report->step(r, records);
    const auto k = static_cast<std::size_t>(r);
    if (newRecord[k] < 0) continue;
    MsgHeader h = decodeMsgHeader(bytesOf(hdr) + k * kHeaderSize);
    for (uint16_t* link : {&h.replyTo, &h.firstReply}) {
      const uint16_t to = *link > kHighestNumber ? 0 : newNumber[*link];
      if (to != *link) {
        *link = to;
        ++report->linksChanged;
      }
    }
    h.number = newNumber[h.number];
    if (!dryRun && h.blockCount > 0 &&
        !txtOut.appendFrom(txt_,
                           static_cast<int64_t>(h.startBlock) * static_cast<int64_t>(kBlockSize),
                           static_cast<int64_t>(h.blockCount) * static_cast<int64_t>(kBlockSize))) {
      return ioFailure();
    }
    // Block numbers are 16 bits; the kept texts fit where they all fitted.
    h.startBlock = static_cast<uint16_t>(h.blockCount > 0 ? nextBlock : 0);
    nextBlock += h.blockCount;
    std::array<uint8_t, kHeaderSize> raw{};
    encodeMsgHeader(h, raw.data());
    newHdr.append(reinterpret_cast<const char*>(raw.data()), raw.size());
    std::array<uint8_t, kIdxSize> idxRaw{};
    encodeIdxRecord({h.number, h.board}, idxRaw.data());
    newIdx.append(reinterpret_cast<const char*>(idxRaw.data()), idxRaw.size());
    newTo.append(toIdx, k * kToIdxSize, kToIdxSize);
  }
  int64_t oldBytes = static_cast<int64_t>(hdr.size() + idx.size() + toIdx.size()) + txtBytes;
  int64_t newBytes = static_cast<int64_t>(newHdr.size() + newIdx.size() + newTo.size()) +
                     nextBlock * static_cast<int64_t>(kBlockSize);

  // The export lists follow their records.
  std::string lists[2];
  bool listed[2] = {false, false};
  for (std::size_t l = 0; l < 2; ++l) {
    const std::string path = pathOf(kPacked[4 + l]);
    if (!files::fileExists(path)) continue;
    listed[l] = true;
    std::string was;
    if (int16_t s = files::readWholeFile(path, &was); s != kStatusOk) return s;
    for (std::size_t at = 0; at + kExportSize <= was.size(); at += kExportSize) {
      const uint16_t r = support::decodeFixed16(bytesOf(was) + at);
      if (r >= records || newRecord[r] < 0) continue;
      std::array<uint8_t, kExportSize> raw{};
      support::encodeFixed16(raw.data(), static_cast<uint16_t>(newRecord[r]));
      lists[l].append(reinterpret_cast<const char*>(raw.data()), raw.size());
    }
    oldBytes += static_cast<int64_t>(was.size());
    newBytes += static_cast<int64_t>(lists[l].size());
  }
  report->bytesFreed = oldBytes - newBytes;

  // A renumber: every user's entries follow, and the counters.
  std::string lastRead, info;
  const bool moves = !report->moved.empty();
  if (moves) {
    if (files::fileExists(pathOf(kLastReadName))) {
      if (int16_t s = files::readWholeFile(pathOf(kLastReadName), &lastRead); s != kStatusOk)
        return s;
    }
    for (std::size_t at = 0; at + 2 <= lastRead.size(); at += 2) {
      const uint16_t was = support::decodeFixed16(bytesOf(lastRead) + at);
      const uint16_t now = was > kHighestNumber ? newMark[kHighestNumber] : newMark[was];
      if (now == was) continue;
      support::encodeFixed16(reinterpret_cast<uint8_t*>(lastRead.data()) + at, now);
      ++report->lastReadChanged;
    }
    MsgInfo counters = counters_;
    counters.highest = newMark[kHighestNumber];
    if (counters.highest != 0) counters.lowest = 1;
    info.resize(kInfoSize);
    encodeMsgInfo(counters, reinterpret_cast<uint8_t*>(info.data()));
  }

  if (dryRun || (report->bytesFreed == 0 && report->linksChanged == 0 && !moves)) {
    for (auto& s : side) s.close();
    if (!dryRun) {
      for (std::size_t k = 0; k < 4; ++k) files::removeFile(side[k].name());
    }
    return kStatusOk;
  }
  if (!txtOut.flush()) return ioFailure();
  const std::string* const contents[] = {&newHdr, &newIdx, &newTo};
  for (std::size_t k = 0; k < 3; ++k) {
    if (!contents[k]->empty() &&
        !side[k].writeAtRetry(0, bytesOf(*contents[k]), contents[k]->size())) {
      return ioFailure();
    }
  }
  for (std::size_t l = 0; l < 2; ++l) {
    if (!listed[l]) continue;
    side[4 + l].bindFile(pathOf(kPacked[4 + l]) + std::string(kSideSuffix));
    if (!side[4 + l].createNew() ||
        (!lists[l].empty() && !side[4 + l].writeAtRetry(0, bytesOf(lists[l]), lists[l].size()))) {
      return ioFailure();
    }
  }
  const std::pair<std::size_t, const std::string*> renumbered[] = {{kLastReadSide, &lastRead},
                                                                   {kInfoSide, &info}};
  for (const auto& [k, bytes] : renumbered) {
    if (!moves || (k == kLastReadSide && bytes->empty())) continue;
    side[k].bindFile(pathOf(kPacked[k]) + std::string(kSideSuffix));
    if (!side[k].createNew() || !side[k].writeAtRetry(0, bytesOf(*bytes), bytes->size()))
      return ioFailure();
  }
  for (auto& s : side) {
    if (!s.isOpen()) continue;
    s.flushFile();
    if (!s.close()) return ioFailure();
  }
  // The pack is decided here.
  files::SharedFile mark;
  mark.bindFile(pathOf(kPackMark));
  if (!mark.createNew()) return ioFailure();
  mark.flushFile();
  mark.close();
  return finishPack();
}

}  // namespace hudson
