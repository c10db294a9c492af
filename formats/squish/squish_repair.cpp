// SquishArea::diagnoseFiles and repairFiles (news-area check and repair of
// a base that does not open or does not check clean).
//
// Repair derives everything from the frames of ".sqd": they lie one after
// another from the end of the base header, each as long as its frame
// header says. The messages are the message frames the index names, in
// its order and with its numbers, then those only the message chain
// reaches, numbered past every number given out; every other frame is
// free. From them the index, both chains and the counters of the base
// header are written anew. A frame torn at the end of the file is cut
// off. A frame header that does not decode ahead of a message is damage
// that cannot be derived: it is reported and the base is left as it is.
//
// New files are written beside the old ones and renamed into place under
// the base lock, ".sqi" first: a kill between the two renames leaves the
// new index beside the old data file, which lists the same messages (the
// frames stay where they were) and which a second repair completes.
// Programs that hold the base open across a repair keep the old files, so
// it is run while no other program has the base open.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "files/whole_file.h"
#include "formats/squish/squish_area.h"
#include "support/coding.h"

namespace squish {

namespace {

std::string lastName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

uint8_t* bytesOf(std::string& s, std::size_t at) {
  return reinterpret_cast<uint8_t*>(s.data()) + at;
}
const uint8_t* bytesOf(const std::string& s, std::size_t at) {
  return reinterpret_cast<const uint8_t*>(s.data()) + at;
}

// What the header of a data file of `size` bytes says against it; empty
// when it decodes.
std::string headerFault(const std::string& name, const std::string& head, int64_t size) {
  if (size < static_cast<int64_t>(kBaseHeaderSize) || head.size() < kBaseHeaderSize) {
    return name + " is " + std::to_string(size) + " bytes, shorter than its " +
           std::to_string(kBaseHeaderSize) + "-byte base header";
  }
  const std::size_t len = baseHeaderLength(bytesOf(head, 0));
  if (len < kBaseHeaderSize || len > kMaxBaseHeaderSize) {
    return name + "'s base header gives its length as " + std::to_string(len) + " (" +
           std::to_string(kBaseHeaderSize) + " to " + std::to_string(kMaxBaseHeaderSize) + ")";
  }
  if (static_cast<int64_t>(len) > size) {
    return name + "'s base header is " + std::to_string(len) + " bytes, the file " +
           std::to_string(size);
  }
  return {};
}

}  // namespace

void SquishArea::diagnoseFiles(std::vector<std::string>* problems) {
  if (!base_.locationValid()) {
    problems->push_back("Squish: the location is empty or longer than a base path may be");
    return;
  }
  const std::string sqd = base_.fileName(kDataExt), sqi = base_.fileName(kIndexExt);
  if (base_.packLeft()) {
    problems->push_back(
        "Squish: a pack was stopped after its decision: the next open for writing finishes it");
  }
  if (!files::fileExists(sqd)) {
    problems->push_back("Squish: " + lastName(sqd) + " is missing");
  } else {
    std::string head(kMaxBaseHeaderSize, '\0');
    std::size_t got = 0;
    const int16_t status = files::readFileBlock(sqd, bytesOf(head, 0), head.size(), 0, &got);
    head.resize(got);
    if (status != platform::kStatusOk) {
      problems->push_back("Squish: " + lastName(sqd) + " cannot be read (status " +
                          std::to_string(status) + ")");
    } else if (std::string fault = headerFault(lastName(sqd), head, files::fileSizeByName(sqd));
               !fault.empty()) {
      problems->push_back("Squish: " + fault);
    }
  }
  if (!files::fileExists(sqi)) {
    problems->push_back("Squish: " + lastName(sqi) + " is missing");
  } else {
    files::SharedFile probe;
    probe.bindFile(sqi);
    if (!probe.openRetry(platform::kModeReadWriteShared)) {
      problems->push_back("Squish: " + lastName(sqi) + " cannot be opened for update (status " +
                          std::to_string(files::lastIoErrorOr(platform::kStatusDiskError)) + ")");
    }
  }
}

int16_t SquishArea::repairFiles(bool dryRun, std::vector<std::string>* mends) {
  if (!base_.locationValid()) return kStatusBadLocation;
  const std::string sqdPath = base_.fileName(kDataExt), sqiPath = base_.fileName(kIndexExt);
  const std::string sqdName = lastName(sqdPath), sqiName = lastName(sqiPath);
  auto mend = [mends](std::string line) { mends->push_back("Squish: " + std::move(line)); };

  files::SharedFile data;
  data.bindFile(sqdPath);
  if (!data.openRetry(platform::kModeReadWriteShared)) {
    return files::lastIoErrorOr(platform::kStatusDiskError);
  }
  files::BaseLock lock;
  lock.bind(&data, 0, 1, nullptr);
  files::BaseLock::Scope held(lock);
  if (!held.ok()) return held.status();

  std::string sqd, sqi;
  int16_t status = files::readWholeFile(sqdPath, &sqd);
  if (status != platform::kStatusOk) return status;
  const bool indexThere = files::fileExists(sqiPath);
  if (indexThere) {
    status = files::readWholeFile(sqiPath, &sqi);
    if (status != platform::kStatusOk) return status;
  }
  if (std::string fault = headerFault(sqdName, sqd, static_cast<int64_t>(sqd.size()));
      !fault.empty()) {
    mend(fault + ": cannot be derived, left as it is");
    return platform::kStatusOk;
  }
  const std::size_t headerLen = baseHeaderLength(bytesOf(sqd, 0));
  BaseHeader h = decodeBaseHeader(bytesOf(sqd, 0));

  // The frames, one after another.
  std::map<uint32_t, FrameHeader> frames;
  std::size_t at = headerLen;
  while (at < sqd.size()) {
    FrameHeader f;
    bool whole = at + kFrameHeaderSize <= sqd.size();
    if (whole) {
      f = decodeFrameHeader(bytesOf(sqd, at));
      whole = f.id == kFrameId &&
              static_cast<uint64_t>(at) + kFrameHeaderSize + f.frameLength <= sqd.size();
    }
    if (!whole) break;
    frames[static_cast<uint32_t>(at)] = f;
    at += kFrameHeaderSize + f.frameLength;
  }
  const std::size_t end = at;

  // The messages: first as the index has them, then as only the chain does.
  struct Live {
    uint32_t offset;
    IndexRecord rec;
  };
  std::vector<Live> live;
  std::set<uint32_t> taken;
  const std::size_t inIndex = std::min<std::size_t>(sqi.size() / kIndexRecordSize, h.numMsg);
  uint32_t lastUid = 0;
  for (std::size_t i = 0; i < inIndex; ++i) {
    const IndexRecord r = decodeIndexRecord(bytesOf(sqi, i * kIndexRecordSize));
    if (r.offset >= end && r.offset < sqd.size()) {
      mend(sqdName + ": message " + std::to_string(r.umsgid) + " lies behind a frame at " +
           std::to_string(end) + " that does not decode: cannot be derived, left as it is");
      return platform::kStatusOk;
    }
    auto it = frames.find(r.offset);
    if (it == frames.end() || taken.count(r.offset) || (!live.empty() && r.umsgid <= lastUid) ||
        r.umsgid >= h.uid || it->second.msgLength < kMsgHeaderSize ||
        it->second.msgLength > it->second.frameLength) {
      continue;  // names no message of its own: goes with the rebuild
    }
    lastUid = r.umsgid;
    taken.insert(r.offset);
    live.push_back({r.offset, r});
  }
  const std::size_t fromIndex = live.size();
  uint32_t nextUid = std::max(h.uid, lastUid + 1);
  std::size_t steps = 0;
  for (uint32_t o = h.beginFrame; o != 0 && frames.count(o) && steps++ < frames.size();) {
    const FrameHeader& f = frames[o];
    if (f.frameType != kFrameMessage) break;
    if (!taken.count(o) && f.msgLength >= kMsgHeaderSize && f.msgLength <= f.frameLength) {
      taken.insert(o);
      live.push_back({o, IndexRecord{o, nextUid++, 0}});
      mend(sqdName + ": the message in the frame at " + std::to_string(o) +
           " had no index record; it is number " + std::to_string(nextUid - 1));
    }
    o = f.next;
  }

  // Where the index holds every message as it stands, a chain that already
  // links exactly the frames it must, each pointing back at the one before,
  // stays as it is, in whatever order it runs: other libraries link a frame
  // after reserving its number, so writers that overlap leave a legal chain
  // in another order than the index. A rebuilt index gets chains in its own
  // order.
  const bool indexWhole =
      fromIndex == inIndex && live.size() == inIndex && inIndex * kIndexRecordSize == sqi.size();
  auto chainOf = [&frames](uint32_t begin, uint32_t last, const std::set<uint32_t>& members) {
    std::vector<uint32_t> order;
    uint32_t prev = 0;
    for (uint32_t o = begin; o != 0 && order.size() <= members.size(); o = frames[o].next) {
      if (!members.count(o) || frames[o].prev != prev) return std::vector<uint32_t>{};
      order.push_back(o);
      prev = o;
    }
    if (order.size() != members.size() || prev != last) return std::vector<uint32_t>{};
    return order;
  };
  std::vector<uint32_t> messageOrder;
  {
    std::set<uint32_t> members;
    for (const Live& m : live) members.insert(m.offset);
    if (indexWhole) messageOrder = chainOf(h.beginFrame, h.lastFrame, members);
    if (messageOrder.empty()) {
      for (const Live& m : live) messageOrder.push_back(m.offset);
    }
  }
  std::vector<uint32_t> freeOrder;
  {
    std::set<uint32_t> members;
    for (const auto& [o, f] : frames) {
      if (!taken.count(o)) members.insert(o);
    }
    if (indexWhole) freeOrder = chainOf(h.freeFrame, h.lastFreeFrame, members);
    if (freeOrder.empty()) freeOrder.assign(members.begin(), members.end());
  }

  // The new index, chains and base header.
  std::string newSqd = sqd.substr(0, end);
  std::string newSqi(live.size() * kIndexRecordSize, '\0');
  for (std::size_t i = 0; i < messageOrder.size(); ++i) {
    FrameHeader f = frames[messageOrder[i]];
    f.frameType = kFrameMessage;
    f.prev = i > 0 ? messageOrder[i - 1] : 0;
    f.next = i + 1 < messageOrder.size() ? messageOrder[i + 1] : 0;
    encodeFrameHeader(f, bytesOf(newSqd, messageOrder[i]));
  }
  for (std::size_t i = 0; i < live.size(); ++i) {
    Live& m = live[i];
    const MsgHeader msg = decodeMsgHeader(bytesOf(sqd, m.offset + kFrameHeaderSize));
    const uint32_t want = recipientHash(msg);
    const bool read = (msg.attr & kAttrRead) != 0;
    if (m.rec.hash != want && !(read && hashMarksRead(m.rec.hash))) m.rec.hash = read ? 0 : want;
    encodeIndexRecord(m.rec, bytesOf(newSqi, i * kIndexRecordSize));
  }
  uint32_t prevFree = 0;
  h.freeFrame = h.lastFreeFrame = 0;
  for (uint32_t o : freeOrder) {
    FrameHeader f = frames[o];
    if (f.frameType == kFrameMessage && f.msgLength >= kMsgHeaderSize) {
      mend(sqdName + ": the frame at " + std::to_string(o) +
           " is named by neither the index nor the chain; it is free now");
    }
    f.frameType = kFrameFree;
    f.prev = prevFree;
    f.next = 0;
    if (prevFree != 0) {
      support::encodeFixed32(bytesOf(newSqd, prevFree + kFrameNextOffset), o);
    } else {
      h.freeFrame = o;
    }
    encodeFrameHeader(f, bytesOf(newSqd, o));
    prevFree = o;
  }
  h.lastFreeFrame = prevFree;
  h.numMsg = h.highMsg = static_cast<uint32_t>(live.size());
  h.uid = nextUid;
  h.beginFrame = messageOrder.empty() ? 0 : messageOrder.front();
  h.lastFrame = messageOrder.empty() ? 0 : messageOrder.back();
  h.endFrame = static_cast<uint32_t>(end);
  encodeBaseHeader(h, bytesOf(newSqd, 0));

  if (end < sqd.size()) {
    mend(sqdName + ": " + std::to_string(sqd.size() - end) + " bytes of a torn frame at " +
         std::to_string(end) + " cut off");
  }
  const bool indexChanged = !indexThere || newSqi != sqi;
  if (indexChanged) {
    mend(sqiName + (indexThere ? " rebuilt: " : " was missing, made anew: ") +
         std::to_string(live.size()) + " records");
  }
  const bool dataChanged = newSqd != sqd;
  if (dataChanged && newSqd.compare(0, headerLen, sqd, 0, headerLen) != 0) {
    mend(sqdName + ": the base header's counters and chain ends set from the frames");
  }
  if (dataChanged &&
      newSqd.compare(headerLen, std::string::npos, sqd, headerLen, end - headerLen) != 0) {
    mend(sqdName + ": both frame chains linked anew");
  }
  if (dryRun) return platform::kStatusOk;
  if (indexChanged) {
    status = files::replaceFileAtomically(sqiPath, newSqi, std::string(kIndexExt) + "~");
    if (status != platform::kStatusOk) return status;
  }
  if (dataChanged) {
    status = files::replaceFileAtomically(sqdPath, newSqd, std::string(kDataExt) + "~");
    if (status != platform::kStatusOk) return status;
  }
  return platform::kStatusOk;
}

}  // namespace squish
