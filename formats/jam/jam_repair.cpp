// JamArea::diagnoseFiles and JamArea::repairFiles: why a base does not
// open, and the index and the counters rebuilt from the message headers.
//
// The headers are the messages; the index and the two counters are derived
// from them. Repair walks the header file from its fixed header on, one
// header after the other (each says how long its subfields are), and takes
// each header's number from the header itself. Where two headers carry one
// number (a program that appends a changed header anew), the one the old
// index leads to wins, else the later one. Bytes that hold no header are
// reported and left; the walk goes on at the next header the old index
// knows. A header torn at the end of the file is cut off.
//
// The order, under the header lock: what the take mends at the tail (see
// jam_base_lock.cpp), then the new index written beside the old one and
// renamed over it, then the counters, then the cut of a torn header. A
// kill leaves the old index or the new one, and every state between the
// steps is one that the next repair (or the next writer) completes.
#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "files/temp_file.h"
#include "formats/jam/jam_area.h"

namespace jam {

namespace {

using platform::kStatusOk;

constexpr int64_t kRecordBytes = static_cast<int64_t>(kIndexRecordSize);

std::string lastName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isSignature(const std::array<uint8_t, 4>& s) {
  return s[0] == 'J' && s[1] == 'A' && s[2] == 'M' && s[3] == 0;
}

// A header the walk found: where it lies and what its index record says.
struct Found {
  int64_t offset = -1;
  uint32_t toCrc = kNoCrc;
  bool deleted = false;
};

}  // namespace

void JamArea::diagnoseFiles(std::vector<std::string>* problems) {
  auto problem = [problems](std::string line) { problems->push_back("JAM: " + std::move(line)); };
  if (!base_.locationValid()) {
    problem("the location is empty or longer than 255 bytes");
    return;
  }
  if (base_.packLeft())
    problem("a pack was stopped after its decision: the next open for writing finishes it");
  for (std::string_view ext : {kHeaderExt, kTextExt, kIndexExt}) {
    const std::string name = base_.fileName(ext);
    const std::string shown = lastName(name);
    if (!files::fileExists(name)) {
      problem(shown + " is missing");
      continue;
    }
    files::SharedFile f;
    f.bindFile(name);
    // As the open that failed opened it.
    if (!f.openRetry(base_.readOnly() ? platform::kModeReadShared
                                      : platform::kModeReadWriteShared)) {
      problem(shown + " cannot be opened for " + (base_.readOnly() ? "reading" : "update") +
              " (status " + std::to_string(failedStatus()) + ")");
      continue;
    }
    const int64_t size = f.size();
    if (ext == kHeaderExt && size < static_cast<int64_t>(kFixedHeaderSize)) {
      problem(shown + " holds " + std::to_string(size) + " bytes, less than its fixed header of " +
              std::to_string(kFixedHeaderSize));
    }
    if (ext == kIndexExt && size % kRecordBytes != 0) {
      problem(shown + " holds " + std::to_string(size) + " bytes, not a whole number of records");
    }
  }
}

int16_t JamArea::repairFiles(bool dryRun, std::vector<std::string>* mends) {
  auto mend = [mends](std::string line) { mends->push_back("JAM: " + std::move(line)); };
  if (!base_.locationValid()) return kStatusBadLocation;
  const std::string hdrName = base_.fileName(kHeaderExt);
  const std::string idxName = base_.fileName(kIndexExt);
  base_.headerFile().bindFile(hdrName);
  if (!base_.headerFile().openRetry(platform::kModeReadWriteShared)) return failedStatus();
  const int64_t hdrSizeAtStart = base_.headerFile().size();
  if (hdrSizeAtStart < static_cast<int64_t>(kFixedHeaderSize)) {
    mend("left: " + lastName(hdrName) +
         " is shorter than its fixed header; nothing to rebuild from");
    base_.headerFile().close();
    return kStatusOk;
  }
  if (!files::fileExists(base_.fileName(kTextExt))) {
    mend("left: " + lastName(base_.fileName(kTextExt)) + " is missing: the texts are lost");
    base_.headerFile().close();
    return kStatusOk;
  }
  const bool haveIndex = files::fileExists(idxName);
  if (haveIndex) {
    base_.indexFile().bindFile(idxName);
    if (!base_.indexFile().openRetry(platform::kModeReadWriteShared)) {
      const int16_t status = failedStatus();
      base_.headerFile().close();
      return status;
    }
  }

  int16_t status = base_.lockForRepair(dryRun, mends);
  if (status == kStatusOk) {
    status = rebuildIndex(dryRun, mends);
    const int16_t released = unlockStatus();
    if (status == kStatusOk) status = released;
  }
  base_.forgetLock();
  base_.headerFile().close();
  base_.indexFile().close();
  base_.forgetHeaders();
  return status;
}

// Under the lock, with the header file (and the index file when there is
// one) open.
int16_t JamArea::rebuildIndex(bool dryRun, std::vector<std::string>* mends) {
  auto mend = [mends](std::string line) { mends->push_back("JAM: " + std::move(line)); };
  const std::string idxName = base_.fileName(kIndexExt);
  // A dry run has not cut what the take would have: the walk stops there.
  const int64_t tailCut = base_.takeTailCut();
  const int64_t hdrSize = tailCut >= 0 ? tailCut : base_.headerFile().size();
  if (hdrSize < 0) return failedStatus();

  std::vector<uint8_t> oldIndex;
  if (base_.indexFile().isOpen()) {
    const int64_t size = base_.indexFile().size();
    if (size < 0) return failedStatus();
    oldIndex.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    if (size > 0 && !base_.indexFile().readAtRetry(0, oldIndex.data(), oldIndex.size(), &got))
      return failedStatus();
    oldIndex.resize(got);
  }
  const int64_t oldRecords = static_cast<int64_t>(oldIndex.size()) / kRecordBytes;
  std::multimap<int64_t, int64_t> known;  // header offset -> the old records leading there
  for (int64_t i = 0; i < oldRecords; ++i) {
    const IndexRecord r = decodeIndexRecord(oldIndex.data() + i * kRecordBytes);
    if (r.inUse()) known.emplace(r.hdrOffset, i);
  }
  auto oldLeadsTo = [&](int64_t number, int64_t offset) {
    const int64_t i = number - base();
    return i >= 0 && i < oldRecords &&
           decodeIndexRecord(oldIndex.data() + i * kRecordBytes).hdrOffset == offset;
  };

  // No header is shorter than its fixed part, and numbers run on from the
  // base: a number past this many cannot be a message's.
  const int64_t numberRoom =
      std::max<int64_t>(oldRecords, (hdrSize - static_cast<int64_t>(kFixedHeaderSize)) /
                                            static_cast<int64_t>(kMsgHeaderSize) +
                                        1);
  std::map<int64_t, Found> found;
  int64_t torn = -1;
  base_.forgetHeaders();
  lastStatus_ = kStatusOk;
  for (int64_t pos = static_cast<int64_t>(kFixedHeaderSize); pos < hdrSize;) {
    std::string_view subfields;
    const bool loaded =
        hdrSize - pos >= static_cast<int64_t>(kMsgHeaderSize) && loadHeader(pos, &subfields);
    if (lastStatus_ != kStatusOk) return lastStatus_;
    const int64_t end =
        loaded ? pos + static_cast<int64_t>(kMsgHeaderSize) + hdr_.subfieldLen : hdrSize + 1;
    if (!loaded || !isSignature(hdr_.signature) || end > hdrSize) {
      auto next = known.upper_bound(pos);
      if (next == known.end() && known.count(pos) == 0 &&
          (!loaded || isSignature(hdr_.signature))) {
        torn = pos;  // a header cut short at the end of the file
        break;
      }
      const int64_t resume = next == known.end() ? hdrSize : next->first;
      mend("left: bytes " + std::to_string(pos) + " to " + std::to_string(resume) + " of " +
           lastName(base_.fileName(kHeaderExt)) + " hold no message header");
      // A record that leads here stays as it was: what the header was is
      // not for us to guess, and the message stays where readers find it.
      for (auto [at, last] = known.equal_range(pos); at != last; ++at) {
        const IndexRecord r = decodeIndexRecord(oldIndex.data() + at->second * kRecordBytes);
        Found kept;
        kept.offset = pos;
        kept.toCrc = r.toCrc;
        found.emplace(base() + at->second, kept);
      }
      pos = resume;
      continue;
    }
    const int64_t number = hdr_.msgNum;
    if (number < base() || number - base() >= numberRoom) {
      mend("left: the header at " + std::to_string(pos) + " says number " + std::to_string(number) +
           ", which this base cannot hold");
      pos = end;
      continue;
    }
    Found f;
    f.offset = pos;
    f.deleted = (hdr_.attribute & kAttrDeleted) != 0;
    SubfieldReader reader(subfields, hdr_.subfieldLen);
    Subfield sf;
    std::string to;
    while (reader.next(&sf)) {
      if (sf.id == kSfReceiverName) to.assign(sf.data);
    }
    f.toCrc = jamNameCrc(to);
    auto it = found.find(number);
    if (it == found.end() || !oldLeadsTo(number, it->second.offset)) found[number] = f;
    pos = end;
  }
  base_.forgetHeaders();

  int64_t records = oldRecords;
  if (!found.empty()) records = std::max(records, found.rbegin()->first - base() + 1);
  std::vector<uint8_t> index(static_cast<std::size_t>(records * kRecordBytes));
  uint32_t live = 0;
  for (int64_t i = 0; i < records; ++i) {
    IndexRecord r;  // a deleted mark unless a live header has the number
    auto it = found.find(base() + i);
    if (it != found.end() && !it->second.deleted) {
      r.toCrc = it->second.toCrc;
      r.hdrOffset = static_cast<int32_t>(it->second.offset);
      ++live;
    }
    encodeIndexRecord(r, index.data() + i * kRecordBytes);
  }
  bool changed = false;
  if (!base_.indexFile().isOpen() || index != oldIndex) {
    int64_t differ = 0;
    for (int64_t i = 0; i < records; ++i) {
      if ((i + 1) * kRecordBytes > static_cast<int64_t>(oldIndex.size()) ||
          !std::equal(index.begin() + i * kRecordBytes, index.begin() + (i + 1) * kRecordBytes,
                      oldIndex.begin() + i * kRecordBytes)) {
        ++differ;
      }
    }
    mend((base_.indexFile().isOpen() ? "rebuilt " : "built the missing ") + lastName(idxName) +
         " from the headers: " + std::to_string(records) + " records, " + std::to_string(differ) +
         " of them new or changed" +
         (base_.indexFile().isOpen() && oldRecords != records
              ? " (it held " + std::to_string(oldRecords) + ")"
              : ""));
    if (!dryRun) {
      files::TempFile draft;
      int16_t status = draft.createBeside(idxName, std::string(kIndexExt) + "~");
      if (status == kStatusOk && !index.empty())
        status = draft.file()->writeAt(0, index.data(), index.size());
      if (status == kStatusOk) status = draft.replace(idxName);
      if (status != kStatusOk) return status;
    }
    changed = true;
  }
  if (live != base_.fixed().activeMsgs || changed) {
    if (live != base_.fixed().activeMsgs) {
      mend("the active count said " + std::to_string(base_.fixed().activeMsgs) +
           ", the headers hold " + std::to_string(live) + " live messages");
    }
    if (!dryRun) {
      base_.fixed().activeMsgs = live;
      ++base_.fixed().modCounter;  // readers that keep the base in memory reload
      if (int16_t status = base_.writeCounters(); status != kStatusOk) return status;
    }
  }
  if (torn >= 0) {
    mend("cut off a torn header at " + std::to_string(torn) + " of " + std::to_string(hdrSize) +
         " bytes of " + lastName(base_.fileName(kHeaderExt)));
    if (!dryRun && !base_.headerFile().truncate(torn)) return failedStatus();
  }
  return kStatusOk;
}

}  // namespace jam
