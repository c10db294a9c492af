// HudsonArea: why a base does not open (news-area check), and the rebuild
// of what follows from its headers (news-area repair).
//
// The headers are the messages: msgidx.bbs, msgtoidx.bbs, the counters of
// msginfo.bbs and which export entries still name a header all follow
// from msghdr.bbs. Repair derives them under the base lock and writes only
// what differs, in this order:
// 1. torn records at the ends of msghdr.bbs and msgtxt.bbs are cut off;
// 2. msgtoidx.bbs, then msgidx.bbs, then the export lists, each written
//    beside the old file and renamed over it (the order a writer appends
//    in, so that a kill between two of them leaves a base that opens, and
//    every file is the old one or the new one, whole);
// 3. the counters last and in place: the lock lives on msginfo.bbs, and a
//    file renamed over it would leave our lock on the old one while other
//    programs lock the new.
// A header that does not decode is reported and left; its index records
// stay as they were (or, where there were none, hide it as deleted).
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "files/whole_file.h"
#include "formats/hudson/hudson_area.h"
#include "support/coding.h"

namespace hudson {

namespace {

using platform::kStatusDiskError;
using platform::kStatusOk;

constexpr std::string_view kRepairSuffix = ".rep";

const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string n(int64_t v) { return std::to_string(v); }

// Records of `size` bytes that differ between two files' bytes, counting
// those only one of them holds.
int64_t recordsDiffering(const std::string& was, const std::string& now, std::size_t size) {
  const std::size_t most = std::max(was.size(), now.size());
  int64_t differ = 0;
  for (std::size_t at = 0; at < most; at += size) {
    if (was.compare(at, size, now, at, size) != 0 || at + size > was.size() ||
        at + size > now.size()) {
      ++differ;
    }
  }
  return differ;
}

int16_t cutFile(const std::string& path, int64_t size) {
  files::SharedFile f;
  f.bindFile(path);
  if (!f.openRetry(platform::kModeReadWriteShared)) return files::lastIoErrorOr(kStatusDiskError);
  return f.truncate(size) ? kStatusOk : files::lastIoErrorOr(kStatusDiskError);
}

// One line of what changed in the counters ("highest 5 (was 4), total 5
// (was 4), board 12: 5 (was 4)"); empty when nothing did.
std::string countersChange(const MsgInfo& was, const MsgInfo& now) {
  std::string out;
  auto field = [&out](const std::string& what, uint16_t a, uint16_t b) {
    if (a == b) return;
    out += (out.empty() ? "" : ", ") + what + " " + n(b) + " (was " + n(a) + ")";
  };
  field("lowest", was.lowest, now.lowest);
  field("highest", was.highest, now.highest);
  field("total", was.total, now.total);
  for (int b = 1; b <= kBoardCount; ++b) {
    const auto i = static_cast<std::size_t>(b - 1);
    field("board " + n(b) + ":", was.boardCounts[i], now.boardCounts[i]);
  }
  return out;
}

}  // namespace

void HudsonArea::diagnoseFiles(std::vector<std::string>* problems) {
  auto problem = [problems](std::string line) {
    problems->push_back("Hudson: " + std::move(line));
  };
  if (!base_.locationValid()) {
    problem(statusText(kStatusBadBoard));
    return;
  }
  if (base_.packLeft())
    problem("a pack was stopped after its decision: the next open for writing finishes it");
  int64_t size[5];
  const std::string_view names[5] = {kInfoName, kIdxName, kToIdxName, kHeaderName, kTextName};
  for (int i = 0; i < 5; ++i) {
    size[i] = files::fileSizeByName(base_.pathOf(names[i]));
    if (size[i] < 0) problem(std::string(names[i]) + " is missing");
  }
  if (size[0] >= 0 && size[0] != static_cast<int64_t>(kInfoSize)) {
    problem(std::string(kInfoName) + " is " + n(size[0]) + " bytes long, not " + n(kInfoSize));
  }
  if (size[3] < 0) return;
  const int64_t headers = size[3] / static_cast<int64_t>(kHeaderSize);
  const std::pair<int, std::size_t> indexes[] = {{1, kIdxSize}, {2, kToIdxSize}};
  for (auto [i, record] : indexes) {
    if (size[i] < 0) continue;
    const int64_t held = size[i] / static_cast<int64_t>(record);
    if (held != headers) {
      problem(std::string(names[i]) + " holds " + n(held) + " records, " +
              std::string(kHeaderName) + " " + n(headers) + " headers");
    }
  }
}

int16_t HudsonArea::repairFiles(bool dryRun, std::vector<std::string>* mends) {
  auto mend = [mends](std::string line) { mends->push_back("Hudson: " + std::move(line)); };
  if (!base_.locationValid()) return kStatusBadBoard;
  // The indexes must be derived from the new headers, not from half of them.
  if (base_.packLeft()) {
    mend("a pack was stopped after its decision: finished first");
    if (dryRun) return kStatusOk;
    if (int16_t status = finishLeftPack(); status != kStatusOk) return status;
  }
  for (std::string_view name : {kHeaderName, kTextName}) {
    if (!files::fileExists(base_.pathOf(name))) {
      mend(std::string(name) + " is missing: the messages cannot be derived; left as it is");
      return kStatusBrokenBase;
    }
  }
  // The lock lives on msginfo.bbs: a missing one is made first (with empty
  // counters, rebuilt below).
  const bool infoMissing = !files::fileExists(base_.pathOf(kInfoName));
  if (infoMissing) {
    mend(std::string(kInfoName) + " is missing: made anew");
    if (!dryRun) {
      if (int16_t status = base_.createCounters(); status != kStatusOk) return status;
    }
  }
  files::SharedFile info;
  files::BaseLock lock;
  if (!infoMissing || !dryRun) {
    info.bindFile(base_.pathOf(kInfoName));
    if (!info.openRetry(platform::kModeReadWriteShared)) {
      return files::lastIoErrorOr(kStatusDiskError);
    }
    lock.bind(&info, kLockOffset, kLockLength, nullptr);
    if (int16_t status = lock.take(); status != kStatusOk) return status;
  }

  // Everything as it stands under the lock.
  std::string hdr, idx, toIdx, infoRaw;
  int16_t status = files::readWholeFile(base_.pathOf(kHeaderName), &hdr);
  const int64_t txtBytes = files::fileSizeByName(base_.pathOf(kTextName));
  if (status == kStatusOk && txtBytes < 0) status = kStatusDiskError;
  const bool idxMissing = !files::fileExists(base_.pathOf(kIdxName));
  const bool toMissing = !files::fileExists(base_.pathOf(kToIdxName));
  if (status == kStatusOk && !idxMissing)
    status = files::readWholeFile(base_.pathOf(kIdxName), &idx);
  if (status == kStatusOk && !toMissing)
    status = files::readWholeFile(base_.pathOf(kToIdxName), &toIdx);
  if (status == kStatusOk && !infoMissing)
    status = files::readWholeFile(base_.pathOf(kInfoName), &infoRaw);
  if (status != kStatusOk) return status;

  // 1. Torn ends.
  const int64_t records = static_cast<int64_t>(hdr.size() / kHeaderSize);
  if (const std::size_t torn = hdr.size() % kHeaderSize; torn != 0) {
    mend(std::string(kHeaderName) + " ends in a torn record (" + n(static_cast<int64_t>(torn)) +
         " bytes): cut off");
    hdr.resize(static_cast<std::size_t>(records) * kHeaderSize);
    if (!dryRun) status = cutFile(base_.pathOf(kHeaderName), static_cast<int64_t>(hdr.size()));
  }
  if (const int64_t torn = txtBytes % static_cast<int64_t>(kBlockSize); torn != 0) {
    mend(std::string(kTextName) + " ends in a torn block (" + n(torn) + " bytes): cut off");
    if (!dryRun && status == kStatusOk) status = cutFile(base_.pathOf(kTextName), txtBytes - torn);
  }
  if (status != kStatusOk) return status;

  // The indexes and counters that the headers give.
  const MsgInfo was = infoRaw.size() >= kInfoSize ? decodeMsgInfo(bytesOf(infoRaw)) : MsgInfo();
  MsgInfo counters = was;
  counters.total = 0;
  counters.boardCounts.fill(0);
  uint16_t top = 0;
  uint32_t lowestLive = 0x10000;
  std::string newIdx(static_cast<std::size_t>(records) * kIdxSize, '\0');
  std::string newTo(static_cast<std::size_t>(records) * kToIdxSize, '\0');
  for (int64_t r = 0; r < records; ++r) {
    const auto k = static_cast<std::size_t>(r);
    const uint8_t* raw = bytesOf(hdr) + k * kHeaderSize;
    auto* idxAt = reinterpret_cast<uint8_t*>(newIdx.data()) + k * kIdxSize;
    auto* toAt = reinterpret_cast<uint8_t*>(newTo.data()) + k * kToIdxSize;
    const bool hadIdx = (k + 1) * kIdxSize <= idx.size();
    const bool hadTo = (k + 1) * kToIdxSize <= toIdx.size();
    if (const std::string fault = headerFault(raw); !fault.empty()) {
      mend("record " + n(r) + ": its header does not decode (" + fault + "); left as it is");
      if (hadIdx) {
        idx.copy(reinterpret_cast<char*>(idxAt), kIdxSize, k * kIdxSize);
      } else {
        encodeIdxRecord({kDeletedNumber, raw[26]}, idxAt);
      }
      if (hadTo) {
        toIdx.copy(reinterpret_cast<char*>(toAt), kToIdxSize, k * kToIdxSize);
      } else {
        encodeToIdx(kDeletedMark, toAt);
      }
      continue;
    }
    const MsgHeader h = decodeMsgHeader(raw);
    encodeIdxRecord({idxNumberOf(h), h.board}, idxAt);
    // A name record that is sound stays as another program wrote it.
    if (hadTo && nameRecordFits(h, decodeToIdx(bytesOf(toIdx) + k * kToIdxSize))) {
      toIdx.copy(reinterpret_cast<char*>(toAt), kToIdxSize, k * kToIdxSize);
    } else {
      encodeToIdx(toIdxNameOf(h), toAt);
    }
    top = std::max(top, h.number);
    if (!(h.msgAttr & kMsgDeleted)) {
      ++counters.total;
      ++counters.countOf(h.board);
      lowestLive = std::min<uint32_t>(lowestLive, h.number);
    }
  }
  // The highest number never goes down: numbers above every header may
  // have been given to messages since packed away.
  counters.highest = std::max(was.highest, top);
  if (lowestLive <= kHighestNumber && counters.lowest > lowestLive) {
    counters.lowest = static_cast<uint16_t>(lowestLive);
  }

  // 2. The indexes and the export lists, beside the old files.
  struct Rebuilt {
    std::string_view name;
    bool missing;
    const std::string* was;
    const std::string* now;
    std::size_t record;
  };
  const Rebuilt rebuilt[] = {{kToIdxName, toMissing, &toIdx, &newTo, kToIdxSize},
                             {kIdxName, idxMissing, &idx, &newIdx, kIdxSize}};
  for (const Rebuilt& f : rebuilt) {
    if (!f.missing && *f.was == *f.now) continue;
    const std::string name(f.name);
    if (f.missing) {
      mend(name + " is missing: made anew from " + std::string(kHeaderName) + " (" + n(records) +
           " records)");
    } else if (f.was->size() != f.now->size()) {
      mend(name + ": rebuilt from " + std::string(kHeaderName) + ", " + n(records) +
           " records (it held " + n(static_cast<int64_t>(f.was->size() / f.record)) + ")");
    } else {
      mend(name + ": " + n(recordsDiffering(*f.was, *f.now, f.record)) + " of " + n(records) +
           " records rebuilt from " + std::string(kHeaderName));
    }
    if (!dryRun) {
      status = files::replaceFileAtomically(base_.pathOf(f.name), *f.now, kRepairSuffix);
      if (status != kStatusOk) return status;
    }
  }
  // Export entries that name no header are of messages no longer there.
  for (std::string_view name : {kEchomailName, kNetmailName}) {
    std::string list;
    if (!files::fileExists(base_.pathOf(name))) continue;
    if (status = files::readWholeFile(base_.pathOf(name), &list); status != kStatusOk)
      return status;
    std::string kept;
    for (std::size_t at = 0; at + kExportSize <= list.size(); at += kExportSize) {
      if (support::decodeFixed16(bytesOf(list) + at) < records) kept.append(list, at, kExportSize);
    }
    if (kept == list) continue;
    mend(std::string(name) + ": " +
         n(static_cast<int64_t>((list.size() - kept.size()) / kExportSize)) +
         " entries that name no header (or torn) dropped");
    if (!dryRun) {
      status = files::replaceFileAtomically(base_.pathOf(name), kept, kRepairSuffix);
      if (status != kStatusOk) return status;
    }
  }

  // 3. The counters, in place under the lock.
  const std::string change = countersChange(was, counters);
  if (!change.empty() && !infoMissing) {
    mend(std::string(kInfoName) + ": counters rebuilt from the headers: " + change);
  }
  if (infoRaw.size() != kInfoSize && !infoMissing) {
    mend(std::string(kInfoName) + " is " + n(static_cast<int64_t>(infoRaw.size())) +
         " bytes long: made " + n(kInfoSize));
  }
  if (!dryRun && (!change.empty() || infoRaw.size() != kInfoSize)) {
    std::array<uint8_t, kInfoSize> raw{};
    encodeMsgInfo(counters, raw.data());
    if (!info.writeAtRetry(0, raw.data(), raw.size()))
      return files::lastIoErrorOr(kStatusDiskError);
    if (infoRaw.size() > kInfoSize && !info.truncate(static_cast<int64_t>(kInfoSize))) {
      return files::lastIoErrorOr(kStatusDiskError);
    }
    info.flushFile();
  }
  return lock.held() ? lock.release() : kStatusOk;
}

}  // namespace hudson
