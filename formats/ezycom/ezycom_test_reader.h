// For the tests: an Ezycom base read straight from its byte layouts, with
// nothing of the code under test (not even its record codec), so that what
// EzycomArea writes is checked by a second, independent reading.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/testing/test_util.h"

namespace ezycom::raw {

namespace fs = std::filesystem;

inline uint16_t le16(const std::string& b, std::size_t at) {
  if (at + 2 > b.size()) return 0;
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
inline uint32_t le32(const std::string& b, std::size_t at) {
  return static_cast<uint32_t>(le16(b, at)) | static_cast<uint32_t>(le16(b, at + 2)) << 16;
}

// CRC-32 bit by bit of the name with a..z upper-cased, from 0xFFFFFFFF,
// not inverted.
inline uint32_t nameCrc(const std::string& name) {
  uint32_t reg = 0xFFFFFFFF;
  for (char ch : name) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
    reg ^= c;
    for (int i = 0; i < 8; ++i) reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
  }
  return reg;
}

// The entry of `dir` whose name equals `name` without regard to ASCII case
// ("" when there is none), as other programs may have spelled it.
inline fs::path findNoCase(const fs::path& dir, const std::string& name) {
  auto fold = [](std::string s) {
    for (char& c : s) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return s;
  };
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (fold(e.path().filename().string()) == fold(name)) return e.path();
  }
  return fs::path();
}

inline std::string readNoCase(const fs::path& dir, const std::string& name) {
  fs::path p = findNoCase(dir, name);
  return p.empty() ? std::string() : testutil::readFile(p);
}

struct Header {
  uint16_t replyTo = 0, firstReply = 0;
  int32_t textStart = 0, textLength = 0;
  uint16_t dest[4] = {}, orig[4] = {};
  uint16_t cost = 0;
  uint8_t msgAttr = 0, netAttr = 0, extAttr = 0;
  uint32_t written = 0, received = 0;
  std::string to, from, subject;
  std::string text;         // the text-length bytes at text start
  bool textInside = false;  // start and length lie inside the text file
};

struct Board {
  std::string dirName;  // "AREA1"
  std::size_t headerBytes = 0;
  std::size_t textBytes = 0;
  std::vector<Header> headers;
};

inline std::string pstring(const std::string& rec, std::size_t at, std::size_t capacity) {
  std::size_t len = static_cast<uint8_t>(rec[at]);
  if (len > capacity) len = capacity;
  return rec.substr(at + 1, len);
}

inline Board readBoard(const fs::path& baseDir, int board) {
  Board b;
  b.dirName = "AREA" + std::to_string((board - 1) / 100 + 1);
  char num[8];
  std::snprintf(num, sizeof num, "%03d", board);
  fs::path dir = findNoCase(baseDir, b.dirName);
  if (dir.empty()) return b;
  std::string hdr = readNoCase(dir, std::string("MSGH") + num + ".BBS");
  std::string txt = readNoCase(dir, std::string("MSGT") + num + ".BBS");
  b.headerBytes = hdr.size();
  b.textBytes = txt.size();
  for (std::size_t at = 0; at + 186 <= hdr.size(); at += 186) {
    std::string rec = hdr.substr(at, 186);
    Header h;
    h.replyTo = le16(rec, 0);
    h.firstReply = le16(rec, 2);
    h.textStart = static_cast<int32_t>(le32(rec, 4));
    h.textLength = static_cast<int32_t>(le32(rec, 8));
    for (int i = 0; i < 4; ++i) {
      h.dest[i] = le16(rec, 12 + 2 * i);
      h.orig[i] = le16(rec, 20 + 2 * i);
    }
    h.cost = le16(rec, 28);
    h.msgAttr = static_cast<uint8_t>(rec[30]);
    h.netAttr = static_cast<uint8_t>(rec[31]);
    h.extAttr = static_cast<uint8_t>(rec[32]);
    h.written = le32(rec, 33);
    h.received = le32(rec, 37);
    h.to = pstring(rec, 41, 35);
    h.from = pstring(rec, 77, 35);
    h.subject = pstring(rec, 113, 72);
    h.textInside = h.textStart >= 0 && h.textLength >= 0 &&
                   static_cast<std::size_t>(h.textStart) + static_cast<std::size_t>(h.textLength) <=
                       txt.size();
    if (h.textInside)
      h.text =
          txt.substr(static_cast<std::size_t>(h.textStart), static_cast<std::size_t>(h.textLength));
    b.headers.push_back(h);
  }
  return b;
}

struct FastRecord {
  uint32_t crc = 0;
  uint16_t board = 0, number = 0;
};

inline std::vector<FastRecord> readFast(const fs::path& baseDir) {
  std::string f = readNoCase(baseDir, "MSGFAST.BBS");
  std::vector<FastRecord> out;
  for (std::size_t at = 0; at + 8 <= f.size(); at += 8) {
    out.push_back({le32(f, at), le16(f, at + 4), le16(f, at + 6)});
  }
  return out;
}

// A missing byte or word of a short table reads as 0.
inline uint8_t exportFlag(const fs::path& baseDir, int board) {
  std::string t = readNoCase(baseDir, "MSGEXPRT.BBS");
  std::size_t at = static_cast<std::size_t>(board - 1);
  return at < t.size() ? static_cast<uint8_t>(t[at]) : 0;
}

inline uint16_t count(const fs::path& baseDir, int board) {
  return le16(readNoCase(baseDir, "MSGCOUNT.BBS"), 2 * static_cast<std::size_t>(board - 1));
}

// The stored word (last-read + 1) of a board for a user.
inline uint16_t lastReadWord(const fs::path& dir, int board, int user, std::size_t recordLength) {
  std::size_t word =
      static_cast<std::size_t>(board - 1) + static_cast<std::size_t>(board - 1) / 16 + 1;
  return le16(readNoCase(dir, "LASTCOMB.BBS"),
              word * 2 + static_cast<std::size_t>(user) * recordLength);
}

}  // namespace ezycom::raw
