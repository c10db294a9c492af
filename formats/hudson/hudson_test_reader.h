// An independent reader of Hudson bases for the tests: written straight
// from the byte layouts, with its own little-endian reads, so that what
// HudsonArea writes is checked by code that shares nothing with it.
// consistencyErrors() states what every program on the base relies on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace hudson::testing {

// Takes a base directory into memory and checks its files against one another. readRawBase() first
// stores the bytes of every file in RawBase::files, then decodes counters, indexes, headers with
// their text and export lists from those bytes. Its loops decode whole records only, so a cut-off
// tail is missing from the decoded lists but still counts in the raw file size.
// consistencyErrors() needs both views: it recomputes the counters from the headers and compares
// sizes to find torn records. It works on that snapshot alone, and nothing here takes a lock, so
// writers must have finished before the read.
struct RawHeader {
  unsigned number = 0, replyTo = 0, firstReply = 0, timesRead = 0, startBlock = 0, blockCount = 0;
  int destNet = 0, destNode = 0, origNet = 0, origNode = 0;  // signed in the file
  unsigned destZone = 0, origZone = 0, cost = 0, msgAttr = 0, netAttr = 0, board = 0;
  std::string time, date, to, from, subject;
  std::vector<unsigned> blockLengths;  // of the blocks the file holds
  std::string rawText;                 // their used bytes, one after another
};

struct RawBase {
  std::map<std::string, std::string> files;  // lower-case name -> bytes
  unsigned lowest = 0, highest = 0, total = 0;
  unsigned boardCounts[201] = {};                  // [1..200]
  std::vector<std::pair<unsigned, unsigned>> idx;  // number, board
  std::vector<std::string> toIdx;
  std::vector<RawHeader> headers;
  // Entries are zero-based record positions in msghdr.bbs, not message numbers.
  std::vector<unsigned> echomail, netmail;

  bool has(const std::string& name) const { return files.count(name) != 0; }
  // A file that is absent reads as empty, so the decoding loops simply find no records. The empty
  // string is static because a reference to it is returned.
  const std::string& file(const std::string& name) const {
    static const std::string none;
    auto it = files.find(name);
    return it == files.end() ? none : it->second;
  }
};

// The location of a board of the base in `dir`, as HudsonArea takes it
// ("012/path"); an AreaId is "H" and this.
inline std::string boardLocation(int board, const std::filesystem::path& dir) {
  std::string digits = std::to_string(board);
  // The min() keeps the unsigned subtraction from wrapping when the number has more than three
  // digits. Board 7 gives "007" before the path.
  return std::string(3 - std::min<std::size_t>(3, digits.size()), '0') + digits + dir.string();
}

// The low byte comes first: 0x34 0x12 gives 0x1234. The casts stop bytes from 0x80 up being
// sign-extended where char is signed. The caller must ensure that at + 1 lies inside the string.
inline unsigned word(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}
inline int signedWord(const std::string& b, std::size_t at) {
  unsigned w = word(b, at);
  // 0xFFFF becomes -1, while 0x7FFF stays 32767.
  return w >= 0x8000 ? static_cast<int>(w) - 0x10000 : static_cast<int>(w);
}
inline std::string pascal(const std::string& b, std::size_t at, std::size_t capacity) {
  std::size_t len = static_cast<unsigned char>(b[at]);
  // A damaged length byte must not pull bytes of the next field into this one.
  if (len > capacity) len = capacity;
  return b.substr(at + 1, len);
}

// Reads every file of the base in `dir`, whatever the case of its name.
inline RawBase readRawBase(const std::filesystem::path& dir) {
  RawBase base;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    // Folds ASCII letters only. Of two names that differ just in case, the one visited later
    // replaces the other.
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    base.files[name] = s.str();
  }
  const std::string& info = base.file("msginfo.bbs");
  // Three words and 200 board counts make 6 + 2 * 200 = 406 bytes. With a shorter file all
  // counters stay zero.
  if (info.size() >= 406) {
    base.lowest = word(info, 0);
    base.highest = word(info, 2);
    base.total = word(info, 4);
    for (int b = 1; b <= 200; ++b) base.boardCounts[b] = word(info, 6 + 2 * (b - 1));
  }
  const std::string& idx = base.file("msgidx.bbs");
  for (std::size_t at = 0; at + 3 <= idx.size(); at += 3) {
    base.idx.emplace_back(word(idx, at), static_cast<unsigned char>(idx[at + 2]));
  }
  const std::string& to = base.file("msgtoidx.bbs");
  // Each record is a length byte and 35 characters.
  for (std::size_t at = 0; at + 36 <= to.size(); at += 36) base.toIdx.push_back(pascal(to, at, 35));
  const std::string& hdr = base.file("msghdr.bbs");
  const std::string& txt = base.file("msgtxt.bbs");
  // The subject is the last field: 114 + 1 + 72 = 187.
  for (std::size_t at = 0; at + 187 <= hdr.size(); at += 187) {
    RawHeader h;
    h.number = word(hdr, at);
    h.replyTo = word(hdr, at + 2);
    h.firstReply = word(hdr, at + 4);
    h.timesRead = word(hdr, at + 6);
    h.startBlock = word(hdr, at + 8);
    h.blockCount = word(hdr, at + 10);
    h.destNet = signedWord(hdr, at + 12);
    h.destNode = signedWord(hdr, at + 14);
    h.origNet = signedWord(hdr, at + 16);
    h.origNode = signedWord(hdr, at + 18);
    h.destZone = static_cast<unsigned char>(hdr[at + 20]);
    h.origZone = static_cast<unsigned char>(hdr[at + 21]);
    h.cost = word(hdr, at + 22);
    h.msgAttr = static_cast<unsigned char>(hdr[at + 24]);
    h.netAttr = static_cast<unsigned char>(hdr[at + 25]);
    h.board = static_cast<unsigned char>(hdr[at + 26]);
    h.time = pascal(hdr, at + 27, 5);
    h.date = pascal(hdr, at + 33, 8);
    h.to = pascal(hdr, at + 42, 35);
    h.from = pascal(hdr, at + 78, 35);
    h.subject = pascal(hdr, at + 114, 72);
    for (unsigned b = 0; b < h.blockCount; ++b) {
      std::size_t block = (static_cast<std::size_t>(h.startBlock) + b) * 256;
      // Stopping here leaves blockLengths shorter than blockCount, which consistencyErrors()
      // reports.
      if (block + 256 > txt.size()) break;
      unsigned len = static_cast<unsigned char>(txt[block]);
      h.blockLengths.push_back(len);
      h.rawText += txt.substr(block + 1, len);
    }
    base.headers.push_back(h);
  }
  for (auto [name, list] :
       {std::pair{"echomail.bbs", &base.echomail}, {"netmail.bbs", &base.netmail}}) {
    const std::string& f = base.file(name);
    for (std::size_t at = 0; at + 2 <= f.size(); at += 2) list->push_back(word(f, at));
  }
  return base;
}

// What must hold in every base after a writer of ours has finished: one
// line per fault, empty when there is none.
inline std::vector<std::string> consistencyErrors(const RawBase& base) {
  std::vector<std::string> errors;
  auto fail = [&](const std::string& what) { errors.push_back(what); };
  if (base.file("msginfo.bbs").size() != 406) fail("msginfo.bbs is not 406 bytes");
  // The whole header records are the yardstick for every other file.
  const std::size_t n = base.headers.size();
  if (base.file("msghdr.bbs").size() != n * 187) fail("msghdr.bbs holds a torn record");
  // The first test finds missing or extra records, the second a partial one at the end.
  if (base.idx.size() != n || base.file("msgidx.bbs").size() != n * 3)
    fail("msgidx.bbs out of step");
  if (base.toIdx.size() != n || base.file("msgtoidx.bbs").size() != n * 36) {
    fail("msgtoidx.bbs out of step");
  }
  if (base.file("msgtxt.bbs").size() % 256 != 0) fail("msgtxt.bbs holds a torn block");
  unsigned total = 0, highest = 0;
  unsigned counts[201] = {};
  std::map<unsigned, int> numbers;
  // Indexes of another length are already reported; the extra bounds keep the subscripts below
  // valid.
  for (std::size_t r = 0; r < n && r < base.idx.size() && r < base.toIdx.size(); ++r) {
    const RawHeader& h = base.headers[r];
    const std::string at = "record " + std::to_string(r) + ": ";
    const bool deleted = (h.msgAttr & 0x01) != 0;
    // Deleted records count towards the highest number but not the total: with 1, 2 and 3 stored
    // and 3 deleted, highest is 3 and total is 2.
    if (h.number > highest) highest = h.number;
    if (++numbers[h.number] > 1) fail(at + "number " + std::to_string(h.number) + " given twice");
    if (h.board < 1 || h.board > 200) fail(at + "board out of range");
    if (base.idx[r].second != h.board) fail(at + "msgidx board differs");
    if (base.idx[r].first != (deleted ? 0xFFFFu : h.number)) fail(at + "msgidx number differs");
    // The deleted mark wins when both attribute bits are set.
    const std::string name = deleted ? "* Deleted *" : (h.msgAttr & 0x10) ? "* Received *" : h.to;
    if (base.toIdx[r] != name) fail(at + "msgtoidx holds '" + base.toIdx[r] + "'");
    if (h.blockLengths.size() != h.blockCount) fail(at + "text blocks beyond msgtxt.bbs");
    // Text of 600 bytes must be split as 255, 255 and 90. Writing b + 1 on the left avoids
    // wrapping when there are no blocks.
    for (std::size_t b = 0; b + 1 < h.blockLengths.size(); ++b) {
      if (h.blockLengths[b] != 255) fail(at + "a block before the last is not full");
    }
    if (!h.rawText.empty() && h.rawText.back() != '\r') fail(at + "text does not end with CR");
    if (!deleted) {
      ++total;
      // A board out of range is reported above and must not index the array.
      if (h.board >= 1 && h.board <= 200) ++counts[h.board];
    }
  }
  if (base.total != total)
    fail("total count " + std::to_string(base.total) + ", headers say " + std::to_string(total));
  if (base.highest != highest)
    fail("highest " + std::to_string(base.highest) + ", headers say " + std::to_string(highest));
  for (int b = 1; b <= 200; ++b) {
    if (base.boardCounts[b] != counts[b]) fail("count of board " + std::to_string(b) + " differs");
  }
  for (const std::vector<unsigned>* list : {&base.echomail, &base.netmail}) {
    for (unsigned r : *list) {
      // With three headers, entries 0 to 2 are valid and 3 is not.
      if (r >= n) fail("export entry " + std::to_string(r) + " points past msghdr.bbs");
    }
  }
  return errors;
}

}  // namespace hudson::testing
