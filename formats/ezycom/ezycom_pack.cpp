// Pack of an Ezycom board: the headers of deleted messages and their texts
// go, and every later message moves up. A number here is a record of the
// header file, so the numbers change: the reply links within the board,
// the board's records in the recipient index (MSGFAST.BBS), every user's
// last-read word of the board (LASTCOMB.BBS) and the board's count follow.
// A link to a message that went is cleared; a last-read word goes to the
// live message at or before the one it named, so that no user sees an old
// message again or misses a new one.
//
// The new header, text and recipient-index contents are written beside
// the old ("MSGH007.BBS-pack", ...) and flushed; then the mark
// "MSGH007.BBS-mark" is put in place whole (renamed into place): it holds
// the board's new count and the last-read words to write. From the mark on
// the pack is decided, and the new contents are copied over the old files
// in place (the files other programs have open), the words written, the
// mark removed. A kill before the mark leaves the old board, whole; a kill
// after it leaves the mark, and the next take of the board's lock (every
// open for writing takes it once for this) does the copy again before
// anything else; a reader refuses the half-copied board. Every step after
// the mark writes given bytes at given places, so doing it twice gives
// what doing it once gives.
//
// The recipient index is shared with every board, and the writers of
// other boards do not take ours: one that appends while the pack runs
// loses its record, as with repair, until the next repair of its board.
#include <algorithm>
#include <string>
#include <vector>

#include "files/side_copy.h"
#include "files/whole_file.h"
#include "formats/ezycom/ezycom_area.h"
#include "formats/ezycom/ezycom_base.h"
#include "support/coding.h"

namespace ezycom {

namespace {

using platform::kStatusOk;

constexpr std::string_view kSideSuffix = "-pack";
constexpr std::string_view kMarkSuffix = "-mark";
constexpr std::string_view kMarkTempSuffix = ".ezy-pack";
// A last-read word to write: its offset in LASTCOMB.BBS and its value.
constexpr std::size_t kWordEntrySize = 6;

const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

std::string EzycomBase::packMarkPath() const {
  return boardPath(headerFileName(board_)) + std::string(kMarkSuffix);
}

// The header, text and recipient-index sides, in that order.
std::array<std::string, 3> EzycomBase::packSidePaths() const {
  return {boardPath(headerFileName(board_)) + std::string(kSideSuffix),
          boardPath(textFileName(board_)) + std::string(kSideSuffix),
          basePath(kFastIndexName) + std::string(kSideSuffix) + std::to_string(board_)};
}

bool EzycomBase::packLeft() const { return locationValid() && files::fileExists(packMarkPath()); }

// REQUIRES: the board's lock (the text file open for writing, the count
// table open).
int16_t EzycomBase::finishPack() {
  if (readOnly_ || !packLeft()) return kStatusOk;
  std::string mark;
  if (int16_t s = files::readWholeFile(packMarkPath(), &mark); s != kStatusOk) return s;
  if (mark.size() < 2 || (mark.size() - 2) % kWordEntrySize != 0) return platform::kStatusDiskError;
  const std::array<std::string, 3> sides = packSidePaths();
  files::SharedFile fast;
  files::SharedFile* const targets[] = {&hdrFile_, &textOut_, &fast};
  for (std::size_t k = 0; k < 3; ++k) {
    files::SharedFile side;
    side.bindFile(sides[k]);
    if (k == 2) {
      // A base without a recipient index got none.
      if (!files::fileExists(sides[k])) continue;
      fast.bindFile(basePath(kFastIndexName));
      if (!(files::fileExists(fast.name()) ? fast.openRetry(platform::kModeReadWriteShared)
                                           : fast.createNew())) {
        return failedStatus();
      }
    }
    if (!side.openRetry(platform::kModeReadShared) || !files::copyOver(side, *targets[k]))
      return failedStatus();
  }
  if (mark.size() > 2) {
    files::SharedFile lastRead;
    lastRead.bindFile(lastReadPath());
    if (!lastRead.openRetry(platform::kModeReadWriteShared)) return failedStatus();
    for (std::size_t at = 2; at < mark.size(); at += kWordEntrySize) {
      if (!lastRead.writeAtRetry(support::decodeFixed32(bytesOf(mark) + at), bytesOf(mark) + at + 4,
                                 2)) {
        return failedStatus();
      }
    }
    lastRead.flushFile();
  }
  lockCount_ = support::decodeFixed16(bytesOf(mark));
  countDirty_ = false;
  if (!countFile_.writeAtRetry(countOffset(board_), bytesOf(mark), 2)) return failedStatus();
  hdrWin_.clear();
  rewrote_ = true;
  knownRecords_ = records();
  if (int16_t s = files::removeFile(packMarkPath()); s != kStatusOk) return s;
  for (const std::string& side : sides) files::removeFile(side);
  return kStatusOk;
}

int16_t EzycomArea::packBase(bool dryRun, msgarea::MaintenanceReport* report) {
  if (int16_t s = openBase(); s != kStatusOk) return s;
  if (int16_t s = takeBase(); s != kStatusOk) {
    closeBase();
    return s;
  }
  const int16_t status = base_.packLocked(dryRun, report);
  if (base_.filesRewritten()) forgetRead();
  const int16_t unlocked = base_.unlock();
  closeBase();
  return status != kStatusOk ? status : unlocked;
}

int16_t EzycomBase::packLocked(bool dryRun, msgarea::MaintenanceReport* report) {
  const std::array<std::string, 3> sides = packSidePaths();
  // Sides a pack left before its mark are no pack: they go.
  if (!dryRun) {
    for (const std::string& side : sides) {
      if (files::fileExists(side)) files::removeFile(side);
    }
  }
  std::string hdr;
  if (int16_t s = files::readWholeFile(boardPath(headerFileName(board_)), &hdr); s != kStatusOk)
    return s;
  hdr.resize(hdr.size() / kHeaderSize * kHeaderSize);
  const auto count = static_cast<int32_t>(hdr.size() / kHeaderSize);
  const int64_t textSize = textOut_.size();
  if (textSize < 0) return failedStatus();
  // The number each message gets (0: it goes).
  std::vector<int32_t> newNumber(static_cast<std::size_t>(count), 0);
  int32_t kept = 0;
  MsgHeader h;
  for (int32_t i = 0; i < count; ++i) {
    decodeMsgHeader(bytesOf(hdr) + static_cast<std::size_t>(i) * kHeaderSize, &h);
    // Which bytes are whose is unknown then: repair's to judge.
    if (h.textStart < 0 || h.textLength < 0 ||
        static_cast<int64_t>(h.textStart) + h.textLength > textSize) {
      return kStatusTextOutside;
    }
    if ((h.msgAttr & kMsgDeleted) != 0) {
      report->removed.push_back(i + 1);
      continue;
    }
    newNumber[static_cast<std::size_t>(i)] = ++kept;
    if (kept != i + 1) report->moved.push_back({i + 1, kept});
  }
  auto follow = [&](int32_t n) {
    return n >= 1 && n <= count ? newNumber[static_cast<std::size_t>(n - 1)] : 0;
  };
  auto followMark = [&](int32_t n) {
    for (int32_t i = std::min(n, count); i >= 1; --i) {
      if (newNumber[static_cast<std::size_t>(i - 1)] != 0)
        return newNumber[static_cast<std::size_t>(i - 1)];
    }
    return 0;
  };

  // The last-read words of the board that change.
  std::string mark;
  support::putFixed16(&mark, static_cast<uint16_t>(kept));  // wraps as a writer's count does
  std::string lastRead;
  if (files::fileExists(lastReadPath())) {
    if (int16_t s = files::readWholeFile(lastReadPath(), &lastRead); s != kStatusOk) return s;
  }
  const uint32_t recordLength = settings_.lastReadRecordLength;
  for (int32_t user = 0; recordLength > 0; ++user) {
    const int64_t at = lastReadOffset(board_, user, recordLength);
    if (at + 2 > static_cast<int64_t>(lastRead.size()) || at > 0xFFFFFFFFLL) break;
    // The word holds the number plus one; 0 is a user who never read here.
    const uint16_t was = support::decodeFixed16(bytesOf(lastRead) + at);
    const auto now = static_cast<uint16_t>(was == 0 ? 0 : followMark(was - 1) + 1);
    if (now == was) continue;
    support::putFixed32(&mark, static_cast<uint32_t>(at));
    support::putFixed16(&mark, now);
    ++report->lastReadChanged;
  }

  // The recipient index: the board's records follow their messages, those
  // of messages that went go, and so do repeats (some editors add a record
  // again when they rewrite a header; check names them); other boards'
  // records and a torn end stay.
  std::string fast, newFast;
  const bool hasFast = files::fileExists(basePath(kFastIndexName));
  if (hasFast) {
    if (int16_t s = files::readWholeFile(basePath(kFastIndexName), &fast); s != kStatusOk) return s;
  }
  std::vector<bool> named(static_cast<std::size_t>(kept) + 1, false);
  std::size_t at = 0;
  for (; at + kFastRecordSize <= fast.size(); at += kFastRecordSize) {
    FastRecord r = decodeFastRecord(bytesOf(fast) + at);
    if (r.board == board_) {
      const int32_t to = follow(r.number);
      if (to == 0 || named[static_cast<std::size_t>(to)]) continue;
      named[static_cast<std::size_t>(to)] = true;
      r.number = static_cast<uint16_t>(to);
    }
    uint8_t raw[kFastRecordSize];
    encodeFastRecord(r, raw);
    newFast.append(reinterpret_cast<const char*>(raw), sizeof raw);
  }
  newFast.append(fast, at, std::string::npos);

  // The headers and texts.
  files::SharedFile side[3];
  if (!dryRun) {
    for (std::size_t k = 0; k < (hasFast ? 3u : 2u); ++k) {
      side[k].bindFile(sides[k]);
      if (!side[k].createNew()) return failedStatus();
    }
  }
  files::SideWriter hdrOut(&side[0]), txtOut(&side[1]);
  int64_t textAt = 0;
  for (int32_t i = 0; i < count; ++i) {
    report->step(i, count);
    if (newNumber[static_cast<std::size_t>(i)] == 0) continue;
    decodeMsgHeader(bytesOf(hdr) + static_cast<std::size_t>(i) * kHeaderSize, &h);
    for (uint16_t* link : {&h.replyTo, &h.firstReply}) {
      const auto to = static_cast<uint16_t>(*link == 0 ? 0 : follow(*link));
      if (to == *link) continue;
      *link = to;
      ++report->linksChanged;
    }
    const int64_t from = h.textStart;
    h.textStart = static_cast<int32_t>(textAt);
    textAt += h.textLength;
    uint8_t raw[kHeaderSize];
    encodeMsgHeader(h, raw);
    if (!dryRun &&
        (!txtOut.appendFrom(txtFile_, from, h.textLength) || !hdrOut.append(raw, sizeof raw))) {
      return failedStatus();
    }
  }
  report->bytesFreed = static_cast<int64_t>(hdr.size() + fast.size()) + textSize -
                       (static_cast<int64_t>(kept) * static_cast<int64_t>(kHeaderSize) + textAt +
                        static_cast<int64_t>(newFast.size()));
  if (dryRun || (report->removed.empty() && report->linksChanged == 0 && report->bytesFreed == 0)) {
    for (auto& s : side) s.close();
    if (!dryRun) {
      for (const std::string& s : sides) files::removeFile(s);
    }
    return kStatusOk;
  }
  if (!hdrOut.flush() || !txtOut.flush()) return failedStatus();
  if (hasFast && !newFast.empty() && !side[2].writeAtRetry(0, bytesOf(newFast), newFast.size())) {
    return failedStatus();
  }
  for (auto& s : side) {
    if (!s.isOpen()) continue;
    s.flushFile();
    if (!s.close()) return failedStatus();
  }
  // The pack is decided here.
  if (int16_t s = files::replaceFileAtomically(packMarkPath(), mark, kMarkTempSuffix);
      s != kStatusOk)
    return s;
  return finishPack();
}

}  // namespace ezycom
