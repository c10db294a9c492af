/*
 * Loads a base's data and index files whole and decodes them by fixed byte offsets, collecting
 * disagreements as strings rather than stopping at the first. checkBase takes the header fields,
 * has walkChain follow the message chain and the free chain, compares the byte spans of the frames
 * found, then pairs the n-th chained frame with the n-th 12-byte index record. The little-endian
 * readers check no bounds, so their callers must first establish that the bytes exist.
 */
#include "formats/squish/squish_test_reader.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace squish::check {

namespace {

// A file that cannot be opened yields an empty string, so a missing data file is reported as
// shorter than its header.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The cast to uint8_t comes first because char may be signed: a byte such as 0xAE would otherwise
// widen with its upper bits set. The bytes 53 44 AE AF read through u32 as 0xAFAE4453.
uint32_t u16(const std::string& b, std::size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}

uint32_t u32(const std::string& b, std::size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

// A field filled to its full width has no NUL and is returned whole.
std::string text(const std::string& b, std::size_t at, std::size_t width) {
  std::string t = b.substr(at, width);
  std::size_t nul = t.find('\0');
  return nul == std::string::npos ? t : t.substr(0, nul);
}

std::string at(uint32_t offset) { return "frame at " + std::to_string(offset) + ": "; }

// Walks a chain from `head` along next links and from `tail` along prev
// links; both must visit the same frames, in opposite orders.
std::vector<Frame> walkChain(const std::string& sqd, uint32_t head, uint32_t tail, uint16_t type,
                             const char* name, std::vector<std::string>* problems) {
  // Returns false, leaving *f alone, when the 28-byte frame header would not fit between the base
  // header and the end of the file. The sum is 64-bit because 0xFFFFFFF0 + 28 would wrap to 12. A
  // wrong identifier is only reported, and its links are still followed.
  auto frameAt = [&](uint32_t offset, Frame* f) {
    if (offset < 256 || static_cast<uint64_t>(offset) + 28 > sqd.size()) return false;
    f->offset = offset;
    f->next = u32(sqd, offset + 4);
    f->prev = u32(sqd, offset + 8);
    f->frameLength = u32(sqd, offset + 12);
    f->msgLength = u32(sqd, offset + 16);
    f->ctrlLength = u32(sqd, offset + 20);
    f->type = static_cast<uint16_t>(u16(sqd, offset + 24));
    if (u32(sqd, offset) != 0xAFAE4453u) problems->push_back(at(offset) + "bad identifier");
    return true;
  };
  std::vector<Frame> forward;
  std::set<uint32_t> seen;
  uint32_t prev = 0;
  for (uint32_t o = head; o != 0;) {
    Frame f;
    // Without this set a next link pointing back into the chain would never let the walk end.
    if (!seen.insert(o).second) {
      problems->push_back(std::string(name) + " chain loops at " + std::to_string(o));
      break;
    }
    if (!frameAt(o, &f)) {
      problems->push_back(std::string(name) + " chain leaves the file at " + std::to_string(o));
      break;
    }
    // prev is still 0 at the head, so the first frame must have a zero prev link.
    if (f.prev != prev) problems->push_back(at(o) + name + " prev link " + std::to_string(f.prev));
    if (f.type != type) {
      problems->push_back(at(o) + name + " chain holds type " + std::to_string(f.type));
    }
    forward.push_back(f);
    prev = o;
    o = f.next;
  }
  // For an empty chain prev stays 0, so the header's tail must be 0 too.
  if (prev != tail) {
    problems->push_back(std::string(name) + " chain ends at " + std::to_string(prev) +
                        ", the header says " + std::to_string(tail));
  }
  std::vector<uint32_t> backward;
  seen.clear();
  // One entry more than the forward walk is enough to prove a difference, so the walk stops there.
  // The silent break below leaves a list that the comparison then judges.
  for (uint32_t o = tail; o != 0 && backward.size() <= forward.size();) {
    Frame f;
    if (!seen.insert(o).second || !frameAt(o, &f)) break;
    backward.push_back(o);
    o = f.prev;
  }
  std::reverse(backward.begin(), backward.end());
  std::vector<uint32_t> offsets;
  for (const Frame& f : forward) offsets.push_back(f.offset);
  if (backward != offsets) {
    problems->push_back(std::string(name) + " chain differs walked backwards");
  }
  return forward;
}

}  // namespace

// Only ASCII capitals are folded. "AB" gives 97, then 97 * 16 + 98 = 1650.
uint32_t referenceHash(const std::string& name) {
  uint32_t h = 0;
  for (unsigned char c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    h = (h << 4) + c;
    uint32_t g = h & 0xF0000000u;
    // The top four bits are copied down to bits 4 to 7 and stay set, but the next shift pushes
    // them out.
    if (g) h |= g | (g >> 24);
  }
  // Bit 31 is cleared, which lets checkBase tell a stored hash with that bit set from the plain
  // one.
  return h & 0x7FFFFFFFu;
}

std::vector<std::string> checkBase(const std::string& basePath, Base* out) {
  std::vector<std::string> problems;
  Base b;
  const std::string sqd = slurp(basePath + ".sqd");
  const std::string sqi = slurp(basePath + ".sqi");
  b.dataSize = sqd.size();
  b.indexSize = sqi.size();
  if (sqd.size() < 256) {
    problems.push_back("data file shorter than its header");
    if (out) *out = b;
    return problems;
  }
  if (u16(sqd, 0) != 256) problems.push_back("header length " + std::to_string(u16(sqd, 0)));
  if (u16(sqd, 130) != 28) {
    problems.push_back("frame header length " + std::to_string(u16(sqd, 130)));
  }
  b.numMsg = u32(sqd, 4);
  b.highMsg = u32(sqd, 8);
  b.uid = u32(sqd, 20);
  b.beginFrame = u32(sqd, 104);
  b.lastFrame = u32(sqd, 108);
  b.freeFrame = u32(sqd, 112);
  b.lastFreeFrame = u32(sqd, 116);
  b.endFrame = u32(sqd, 120);
  b.maxMsg = u32(sqd, 124);
  if (b.highMsg != b.numMsg) {
    problems.push_back("highest position " + std::to_string(b.highMsg) + " for " +
                       std::to_string(b.numMsg) + " messages");
  }
  if (b.endFrame > sqd.size()) problems.push_back("end of data past the file");

  std::vector<Frame> chain = walkChain(sqd, b.beginFrame, b.lastFrame, 0, "message", &problems);
  b.freeFrames = walkChain(sqd, b.freeFrame, b.lastFreeFrame, 1, "free", &problems);

  // No two frames share a byte, and each lies before the end of data.
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  for (const auto* list : {&chain, &b.freeFrames}) {
    for (const Frame& f : *list) {
      spans.emplace_back(f.offset, static_cast<uint64_t>(f.offset) + 28 + f.frameLength);
      if (spans.back().second > b.endFrame) {
        problems.push_back(at(f.offset) + "reaches past the end of data");
      }
    }
  }
  std::sort(spans.begin(), spans.end());
  // Sorted by start, any overlap shows up between some pair of neighbours. Ends are exclusive, so
  // a frame may start where the last one ends; a frame on both chains appears twice and is
  // reported here.
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].first < spans[i - 1].second) {
      problems.push_back(at(static_cast<uint32_t>(spans[i].first)) + "overlaps");
    }
  }

  if (chain.size() != b.numMsg) {
    problems.push_back("chain holds " + std::to_string(chain.size()) +
                       " messages, the header counts " + std::to_string(b.numMsg));
  }
  if (sqi.size() / 12 < b.numMsg) problems.push_back("index shorter than the message count");
  uint32_t lastUid = 0;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const Frame& f = chain[i];
    Message m;
    m.frame = f;
    if (f.msgLength > f.frameLength) {
      problems.push_back(at(f.offset) + "message longer than its frame");
    }
    // The first test protects the unsigned subtraction, which would wrap for a length below 238.
    if (f.msgLength < 238 || f.ctrlLength > f.msgLength - 238) {
      problems.push_back(at(f.offset) + "lengths do not hold a header");
    } else if (static_cast<uint64_t>(f.offset) + 28 + f.msgLength <= sqd.size()) {
      // With msgLength 300 and ctrlLength 40, the control information starts 238 bytes in and the
      // text takes the last 22.
      std::size_t h = f.offset + 28;
      m.attr = u32(sqd, h);
      m.from = text(sqd, h + 4, 36);
      m.to = text(sqd, h + 40, 36);
      m.subject = text(sqd, h + 76, 72);
      m.ctrl = sqd.substr(h + 238, f.ctrlLength);
      m.text = sqd.substr(h + 238 + f.ctrlLength, f.msgLength - 238 - f.ctrlLength);
    }
    if ((i + 1) * 12 <= sqi.size()) {
      uint32_t offset = u32(sqi, i * 12);
      m.uid = u32(sqi, i * 12 + 4);
      m.hash = u32(sqi, i * 12 + 8);
      std::string where = "index record " + std::to_string(i + 1) + ": ";
      if (offset != f.offset) {
        problems.push_back(where + "points at " + std::to_string(offset) + ", the chain has " +
                           std::to_string(f.offset));
      }
      // Starting from 0, this reports a zero number as well as a repeated or falling one.
      if (m.uid <= lastUid) problems.push_back(where + "unique number out of order");
      if (m.uid >= b.uid) problems.push_back(where + "unique number not below the next one");
      lastUid = m.uid;
      uint32_t want = referenceHash(m.to);
      bool read = (m.attr & 4) != 0;
      // A message with attribute bit 4 set may also carry hash 0 or its hash with bit 31 set: for
      // "AB", 0x672, 0 and 0x80000672 all pass. Without that bit only 0x672 does.
      if (m.hash != want && !(read && (m.hash == 0 || m.hash == (want | 0x80000000u)))) {
        problems.push_back(where + "hash " + std::to_string(m.hash) + " for '" + m.to + "'");
      }
    }
    // Added even after problems, so messages keeps one entry per chained frame, in chain order.
    b.messages.push_back(m);
  }
  if (out) *out = b;
  return problems;
}

}  // namespace squish::check
