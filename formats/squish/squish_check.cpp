// SquishArea::checkFiles: the base header, the index and both frame chains
// of a Squish base against each other, read straight from the files (not
// through the window a walk uses). Chains are followed for at most as many
// steps as the data file has room for frames, so a loop ends the look.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "files/read_window.h"
#include "formats/squish/squish_area.h"
#include "msgarea/file_check.h"

namespace squish {

namespace {

constexpr std::size_t kCheckWindow = 256 * 1024;
constexpr std::size_t kIndexRun = 4096;  // index records read at a time

// A set of frame offsets in one block of memory (open addressing; 0, which
// names no frame, marks a free slot): the frames of a base of a million
// messages take 8 MB here, where a node-based set would take 40.
class OffsetSet {
 public:
  // False when `v` was in the set already. REQUIRES: v != 0.
  bool insert(uint32_t v) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    std::size_t i = slotOf(v);
    if (slots_[i] == v) return false;
    slots_[i] = v;
    ++used_;
    return true;
  }
  bool contains(uint32_t v) const { return v != 0 && slots_[slotOf(v)] == v; }

 private:
  std::size_t slotOf(uint32_t v) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = (v * 0x9E3779B1u) & mask;
    while (slots_[i] != 0 && slots_[i] != v) i = (i + 1) & mask;
    return i;
  }
  void grow() {
    std::vector<uint32_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    used_ = 0;
    for (uint32_t v : old) {
      if (v != 0) insert(v);
    }
  }
  std::vector<uint32_t> slots_ = std::vector<uint32_t>(1024, 0);
  std::size_t used_ = 0;
};

}  // namespace

void SquishArea::checkFiles(std::vector<std::string>* problems) {
  msgarea::FileCheck check("Squish", problems);
  auto problem = [&check](const std::string& line) { check.problem(line); };
  const int64_t dataSize = base_.dataFile().size();
  const int64_t records = check.wholeRecords(base_.indexFile(), "the index file", kIndexRecordSize);
  std::vector<uint8_t> image;
  if (dataSize < 0 || records < 0 || base_.readBaseHeader(&image) != platform::kStatusOk) {
    problem("the base header cannot be read or has a length of its own");
    return;
  }
  const BaseHeader h = decodeBaseHeader(image.data());
  const int64_t first = static_cast<int64_t>(image.size());
  if (h.endFrame > dataSize) {
    problem("the end of data (" + std::to_string(h.endFrame) + ") lies past the data file (" +
            std::to_string(dataSize) + " bytes)");
  }
  if (records < h.numMsg) {
    problem("the base header counts " + std::to_string(h.numMsg) + " messages, the index holds " +
            std::to_string(records));
  }

  // Frames lie one after another, in the order of both chains as a rule:
  // their headers are read a window at a time.
  files::ReadWindow window;
  window.bytes.resize(kCheckWindow);
  // The `n` bytes at `at`, when they lie in the file after the base header.
  auto bytesAt = [&](uint32_t at, std::size_t n) -> const uint8_t* {
    if (at < first || static_cast<int64_t>(at) + static_cast<int64_t>(n) > dataSize) return nullptr;
    if (!window.covers(at, n) &&
        (window.load(base_.dataFile(), at) != platform::kStatusOk || !window.covers(at, n))) {
      return nullptr;
    }
    return window.at(at);
  };
  // Reads the frame header at `at`; false when it does not lie in the file.
  auto frameAt = [&](uint32_t at, FrameHeader* f) {
    const uint8_t* raw = bytesAt(at, kFrameHeaderSize);
    if (raw == nullptr) return false;
    *f = decodeFrameHeader(raw);
    return true;
  };
  const int64_t maxSteps = dataSize / static_cast<int64_t>(kFrameHeaderSize) + 1;

  // The index, a run of records at a time.
  const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(records, h.numMsg));
  std::vector<uint8_t> raw(kIndexRun * kIndexRecordSize);
  std::size_t rawFirst = n;  // the first record of the run in raw (n: none)
  auto recordAt = [&](std::size_t i, IndexRecord* r) {
    const std::size_t run = i / kIndexRun * kIndexRun;
    if (run != rawFirst) {
      rawFirst = n;
      if (!check.readRecords(base_.indexFile(), "the index file", static_cast<int64_t>(run),
                             std::min(kIndexRun, n - run), kIndexRecordSize, &raw)) {
        return false;
      }
      rawFirst = run;
    }
    *r = decodeIndexRecord(raw.data() + (i - run) * kIndexRecordSize);
    return true;
  };
  // What is wrong with index record i, gathered as the records are looked
  // at and told in index order at the end: `phase` 0 for what the record
  // itself shows, 1 for its frame's headers.
  struct Found {
    std::size_t place;
    int phase;
    std::string line;
  };
  std::vector<Found> found;
  auto which = [](const IndexRecord& r, std::size_t i) {
    return "message " + std::to_string(r.umsgid) + " (place " + std::to_string(i + 1) + "): ";
  };
  auto checkHeaders = [&](std::size_t i, const IndexRecord& r, const uint8_t* headers) {
    const FrameHeader f = decodeFrameHeader(headers);
    if (f.frameType != kFrameMessage)
      found.push_back({i, 1, which(r, i) + "its frame is not a message frame"});
    if (f.msgLength > f.frameLength || f.msgLength < kMsgHeaderSize ||
        f.ctrlLength > f.msgLength - kMsgHeaderSize) {
      found.push_back(
          {i, 1,
           which(r, i) +
               "its frame's lengths do not hold its header, control information and text"});
    }
    const MsgHeader m = decodeMsgHeader(headers + kFrameHeaderSize);
    const bool read = (m.attr & kAttrRead) != 0;
    if (r.hash != recipientHash(m) && !(read && hashMarksRead(r.hash))) {
      found.push_back({i, 1, which(r, i) + "its index hash does not match its recipient"});
    }
  };
  // Record k of the index names, as a rule, the k-th frame of the message
  // chain: its headers are looked at while the chain walk has them at
  // hand, so that the data file is read once for both.
  std::vector<bool> headersDone(n, false);
  bool indexReadable = true;
  auto alongTheChain = [&](std::size_t k, uint32_t at) {
    IndexRecord r;
    if (k >= n || !indexReadable) return;
    if (!recordAt(k, &r)) {
      indexReadable = false;
      return;
    }
    const uint8_t* headers = r.offset == at ? bytesAt(at, kHeadersSize) : nullptr;
    if (headers == nullptr) return;
    checkHeaders(k, r, headers);
    headersDone[k] = true;
  };

  // Follows a chain from its head, checking the back links and the type,
  // handing each sound frame to `onFrame` with its step; the steps taken.
  auto walkChain = [&](uint32_t head, uint32_t tail, uint16_t type, const char* name,
                       OffsetSet* seen, auto&& onFrame) {
    std::size_t steps = 0;
    uint32_t prev = 0;
    for (uint32_t at = head; at != 0;) {
      FrameHeader f;
      // A frame read before the look for a loop: the set holds only frames
      // of the chain, never the one where it leaves the file.
      const bool inFile = frameAt(at, &f);
      if (static_cast<int64_t>(steps) >= maxSteps || (inFile && !seen->insert(at))) {
        problem(std::string("the ") + name + " chain runs in a loop at " + std::to_string(at));
        return steps;
      }
      if (!inFile) {
        problem(std::string("the ") + name + " chain leaves the data file at " +
                std::to_string(at));
        return steps;
      }
      if (f.prev != prev) {
        problem(std::string("the ") + name + " frame at " + std::to_string(at) + " links back to " +
                std::to_string(f.prev) + ", not " + std::to_string(prev));
      }
      if (f.frameType != type) {
        problem(std::string("the ") + name + " chain holds a frame of type " +
                std::to_string(f.frameType) + " at " + std::to_string(at));
      }
      const int64_t end =
          static_cast<int64_t>(at) + static_cast<int64_t>(kFrameHeaderSize) + f.frameLength;
      if (end > dataSize || end > static_cast<int64_t>(h.endFrame)) {
        problem("the frame at " + std::to_string(at) + " runs past the end of data");
      }
      onFrame(steps, at);
      ++steps;
      prev = at;
      at = f.next;
    }
    if (prev != tail) {
      problem(std::string("the ") + name + " chain ends at " + std::to_string(prev) +
              ", the base header says " + std::to_string(tail));
    }
    return steps;
  };
  OffsetSet inChain;
  const std::size_t chained =
      walkChain(h.beginFrame, h.lastFrame, kFrameMessage, "message", &inChain, alongTheChain);
  {
    OffsetSet freeFrames;
    walkChain(h.freeFrame, h.lastFreeFrame, kFrameFree, "free", &freeFrames,
              [](std::size_t, uint32_t) {});
  }

  // The index against the message chain, record by record.
  IndexRecord r;
  // A failed read has said so.
  if (!indexReadable || (n > 0 && !recordAt(0, &r))) return;
  if (chained != n) {
    problem("the message chain holds " + std::to_string(chained) + " frames, the index " +
            std::to_string(n) + " messages");
  }
  // The chain need not run in the order of the index: other writers
  // reserve a message's number in the index under the lock and link its
  // frame under a later take, so writers that overlap link their frames in
  // another order. Readers go by the index; what counts is that the index
  // and the chain hold the same frames.
  OffsetSet named;
  std::size_t namedInChain = 0;
  uint32_t lastUid = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!recordAt(i, &r)) return;
    if (i > 0 && r.umsgid <= lastUid)
      found.push_back({i, 0, which(r, i) + "its number does not grow along the index"});
    if (r.umsgid >= h.uid)
      found.push_back({i, 0, which(r, i) + "its number is not below the next one of the base"});
    lastUid = r.umsgid;
    if (r.offset != 0 && !named.insert(r.offset)) {
      found.push_back(
          {i, 0,
           which(r, i) + "the index names the frame at " + std::to_string(r.offset) + " twice"});
    } else if (inChain.contains(r.offset)) {
      ++namedInChain;
    } else {
      found.push_back({i, 0,
                       which(r, i) + "the index names the frame at " + std::to_string(r.offset) +
                           ", which the message chain does not reach"});
    }
    if (headersDone[i]) continue;
    const uint8_t* headers = bytesAt(r.offset, kHeadersSize);
    if (headers == nullptr) {
      found.push_back({i, 1,
                       which(r, i) + "its frame lies outside the data file (offset " +
                           std::to_string(r.offset) + ")"});
      continue;
    }
    checkHeaders(i, r, headers);
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.place != b.place ? a.place < b.place : a.phase < b.phase;
  });
  for (Found& f : found) problem(std::move(f.line));
  // The chain again, as far as the first walk found it sound, when the
  // index leaves some of its frames unnamed.
  uint32_t at = namedInChain < chained ? h.beginFrame : 0;
  for (std::size_t k = 0; k < chained && at != 0; ++k) {
    if (!named.contains(at)) {
      problem("the message chain reaches the frame at " + std::to_string(at) +
              ", which the index does not name");
    }
    FrameHeader f;
    if (!frameAt(at, &f)) break;
    at = f.next;
  }
}

}  // namespace squish
