// SquishArea::checkFiles: the base header, the index and both frame chains
// of a Squish base against each other, read straight from the files (not
// through the window a walk uses). Chains are followed for at most as many
// steps as the data file has room for frames, so a loop ends the look.
#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "formats/squish/squish_area.h"

namespace squish {

namespace {

constexpr std::size_t kHeadersSize = kFrameHeaderSize + kMsgHeaderSize;

}  // namespace

void SquishArea::checkFiles(std::vector<std::string>* problems) {
  auto problem = [problems](std::string line) {
    problems->push_back("Squish: " + std::move(line));
  };
  const int64_t dataSize = dataFile_.size();
  const int64_t indexSize = indexFile_.size();
  std::vector<uint8_t> image;
  if (dataSize < 0 || indexSize < 0 || readBaseHeader(&image) != platform::kStatusOk) {
    problem("the base header cannot be read or has a length of its own");
    return;
  }
  const BaseHeader h = decodeBaseHeader(image.data());
  const int64_t first = static_cast<int64_t>(image.size());
  if (h.endFrame > dataSize) {
    problem("the end of data (" + std::to_string(h.endFrame) + ") lies past the data file (" +
            std::to_string(dataSize) + " bytes)");
  }
  if (indexSize % static_cast<int64_t>(kIndexRecordSize) != 0) {
    problem("the index file is not a whole number of records (" + std::to_string(indexSize) +
            " bytes)");
  }
  const int64_t records = indexSize / static_cast<int64_t>(kIndexRecordSize);
  if (records < h.numMsg) {
    problem("the base header counts " + std::to_string(h.numMsg) + " messages, the index holds " +
            std::to_string(records));
  }

  // Reads the frame header at `at`; false when it does not lie in the file.
  auto frameAt = [&](uint32_t at, FrameHeader* f) {
    uint8_t raw[kFrameHeaderSize];
    std::size_t got = 0;
    if (at < first ||
        static_cast<int64_t>(at) + static_cast<int64_t>(kFrameHeaderSize) > dataSize ||
        !dataFile_.readAtRetry(at, raw, sizeof raw, &got) || got != sizeof raw) {
      return false;
    }
    *f = decodeFrameHeader(raw);
    return true;
  };
  const int64_t maxSteps = dataSize / static_cast<int64_t>(kFrameHeaderSize) + 1;
  // Follows a chain from its head, checking the back links and the type;
  // the offsets in chain order.
  auto walkChain = [&](uint32_t head, uint32_t tail, uint16_t type, const char* name) {
    std::vector<uint32_t> order;
    std::set<uint32_t> seen;
    uint32_t prev = 0;
    for (uint32_t at = head; at != 0;) {
      FrameHeader f;
      if (static_cast<int64_t>(order.size()) >= maxSteps || !seen.insert(at).second) {
        problem(std::string("the ") + name + " chain runs in a loop at " + std::to_string(at));
        return order;
      }
      if (!frameAt(at, &f)) {
        problem(std::string("the ") + name + " chain leaves the data file at " +
                std::to_string(at));
        return order;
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
      order.push_back(at);
      prev = at;
      at = f.next;
    }
    if (prev != tail) {
      problem(std::string("the ") + name + " chain ends at " + std::to_string(prev) +
              ", the base header says " + std::to_string(tail));
    }
    return order;
  };
  const std::vector<uint32_t> chain =
      walkChain(h.beginFrame, h.lastFrame, kFrameMessage, "message");
  walkChain(h.freeFrame, h.lastFreeFrame, kFrameFree, "free");

  // The index against the message chain, record by record.
  const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(records, h.numMsg));
  std::vector<uint8_t> raw(n * kIndexRecordSize);
  std::size_t got = 0;
  if (n > 0 && (!indexFile_.readAtRetry(0, raw.data(), raw.size(), &got) || got != raw.size())) {
    problem("the index file cannot be read");
    return;
  }
  if (chain.size() != n) {
    problem("the message chain holds " + std::to_string(chain.size()) + " frames, the index " +
            std::to_string(n) + " messages");
  }
  // The chain need not run in the order of the index: other writers
  // reserve a message's number in the index under the lock and link its
  // frame under a later take, so writers that overlap link their frames in
  // another order. Readers go by the index; what counts is that the index
  // and the chain hold the same frames.
  const std::set<uint32_t> inChain(chain.begin(), chain.end());
  std::set<uint32_t> named;
  uint32_t lastUid = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const IndexRecord r = decodeIndexRecord(raw.data() + i * kIndexRecordSize);
    const std::string which =
        "message " + std::to_string(r.umsgid) + " (place " + std::to_string(i + 1) + "): ";
    if (i > 0 && r.umsgid <= lastUid) problem(which + "its number does not grow along the index");
    if (r.umsgid >= h.uid) problem(which + "its number is not below the next one of the base");
    lastUid = r.umsgid;
    if (!named.insert(r.offset).second) {
      problem(which + "the index names the frame at " + std::to_string(r.offset) + " twice");
    } else if (inChain.count(r.offset) == 0) {
      problem(which + "the index names the frame at " + std::to_string(r.offset) +
              ", which the message chain does not reach");
    }
    std::array<uint8_t, kHeadersSize> headers{};
    if (r.offset < first ||
        static_cast<int64_t>(r.offset) + static_cast<int64_t>(kHeadersSize) > dataSize ||
        !dataFile_.readAtRetry(r.offset, headers.data(), headers.size(), &got) ||
        got != headers.size()) {
      problem(which + "its frame lies outside the data file (offset " + std::to_string(r.offset) +
              ")");
      continue;
    }
    const FrameHeader f = decodeFrameHeader(headers.data());
    if (f.frameType != kFrameMessage) problem(which + "its frame is not a message frame");
    if (f.msgLength > f.frameLength || f.msgLength < kMsgHeaderSize ||
        f.ctrlLength > f.msgLength - kMsgHeaderSize) {
      problem(which + "its frame's lengths do not hold its header, control information and text");
    }
    const MsgHeader m = decodeMsgHeader(headers.data() + kFrameHeaderSize);
    const uint32_t hash = recipientHash(m);
    const bool read = (m.attr & kAttrRead) != 0;
    if (r.hash != hash && !(read && hashMarksRead(r.hash))) {
      problem(which + "its index hash does not match its recipient");
    }
  }
  for (uint32_t at : chain) {
    if (named.count(at) == 0) {
      problem("the message chain reaches the frame at " + std::to_string(at) +
              ", which the index does not name");
    }
  }
}

}  // namespace squish
