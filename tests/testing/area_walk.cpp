/*
 * Exercises a message base through its full interface and builds or spoils the raw files beneath
 * it. walkArea drives an open area in a fixed order: forward, backward, search, last-read,
 * rewrite, delete, append. The order matters because the later steps change the base that the
 * earlier ones only walk. writeFuzzBase turns one input buffer into a base's files under a path
 * such as fuzzScratchBase gives, while damageBytes spoils bytes in memory and leaves storing them
 * to its caller. Loops over messages and text carry fixed limits, since counters in a damaged base
 * cannot be relied on to end them.
 */
#include "tests/testing/area_walk.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace testutil {

namespace {

// Enough to pass every message of a small base, and a bound on the work
// for a damaged one whose counters say anything.
constexpr int kMaxSteps = 2000;
constexpr int kMaxLinesPerMessage = 4000;

// Reads the current message's text twice by different calls, rewinding before each pass because
// the first leaves the position at its end. Only the line pass adds to the figures, at most
// kMaxLinesPerMessage per call.
void readText(msgarea::MessageArea& area, WalkFigures* f) {
  area.rewindText();
  for (int i = 0; i < kMaxLinesPerMessage && !area.textEnded(); ++i) {
    area.readLine(79);
    ++f->lines;
  }
  // Again in runs, as a copy reads it: bounded by the bytes a text can hold.
  area.rewindText();
  std::size_t bytes = 0;
  // The limit of 64 MiB is tested before each read, so the last run may carry the total past it;
  // an empty run also ends the loop.
  for (std::string_view run; bytes < (64u << 20) && !(run = area.readTextRun()).empty();)
    bytes += run.size();
}

}  // namespace

WalkFigures walkArea(msgarea::MessageArea& area) {
  WalkFigures f;
  // A failed open returns zero figures and skips closeBase, which runs only after a successful
  // open.
  if (area.openBase() != 0) return f;
  area.getMsgCount();
  area.getHighestNumber();
  area.seekFrom(1);
  for (int i = 0; i < kMaxSteps && area.msgFound(); ++i) {
    area.readHeader();
    area.getFromName();
    area.getToName();
    area.getSubject();
    msgarea::NetAddress a;
    area.getOrigAddress(a);
    area.getDestAddress(a);
    readText(area, &f);
    ++f.messages;
    area.seekNext();
  }
  // The forward walk ends where no message is found, so the backward one needs a fresh position.
  area.seekLast();
  for (int i = 0; i < kMaxSteps && area.msgFound(); ++i) {
    area.readHeader();
    area.readBodyLine(255);
    area.seekPrev();
  }
  area.findFirstTo("All", "Sysop");
  for (int i = 0; i < kMaxSteps && area.searchFound(); ++i) area.findNextTo();
  // A damaged record may hold the largest number: the step wraps around.
  area.setLastRead(3, static_cast<int32_t>(static_cast<uint32_t>(area.getLastRead(2)) + 1u));
  area.seekFrom(1);
  if (area.msgFound()) {
    area.readHeader();
    area.setReceived(true);
    area.rewriteHeader();
    area.seekNext();
    // A base with a single message has nothing after the first, so the deletion depends on a
    // second check.
    if (area.msgFound()) {
      area.readHeader();
      area.deleteMessage();
    }
  }
  area.startMessage();
  area.setFromName("Fuzz");
  area.setToName("All");
  area.setSubject("Walk");
  area.writeKludge("\x01MSGID: 1:2/3 0000abcd");
  area.writeLine("one line");
  area.writeMessage();
  area.readHeader();
  // Reads back the message just appended; its lines are counted, but f.messages is not raised for
  // it.
  readText(area, &f);
  area.closeBase();
  return f;
}

void damageBytes(std::string* bytes, std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 5);
  std::uniform_int_distribution<int> byte(0, 255);
  switch (kind(rng)) {
    case 0:  // a few random bytes
    case 1:
      for (int i = 0; i < 4 && !bytes->empty(); ++i) {
        (*bytes)[std::uniform_int_distribution<std::size_t>(0, bytes->size() - 1)(rng)] =
            static_cast<char>(byte(rng));
      }
      break;
    case 2:  // a 32-bit field set to an extreme
      if (bytes->size() >= 4) {
        // Offsets are multiples of 4 within the whole words: 10 bytes give 10 / 4 - 1 = 1, so
        // offset 0 or 4. The size test above keeps that subtraction from wrapping below zero.
        std::size_t at =
            std::uniform_int_distribution<std::size_t>(0, bytes->size() / 4 - 1)(rng) * 4;
        static const uint32_t extremes[] = {0,    0xFFFFFFFF, 0x7FFFFFFF, 0x80000000,
                                            4000, 4001,       0xFFFFFFF8};
        uint32_t v = extremes[std::uniform_int_distribution<int>(0, 6)(rng)];
        // Low byte first: 4000 (0xFA0) is stored as A0 0F 00 00.
        for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<char>(v >> (8 * i));
      }
      break;
    case 3:  // cut short
      // Both ends are possible, so the result may be empty or unchanged.
      bytes->resize(std::uniform_int_distribution<std::size_t>(0, bytes->size())(rng));
      break;
    case 4:  // grown with noise
      for (int i = std::uniform_int_distribution<int>(1, 64)(rng); i > 0; --i) {
        bytes->push_back(static_cast<char>(byte(rng)));
      }
      break;
    default: break;  // left alone
  }
}

std::string fuzzScratchBase(const std::string& dirName) {
  auto dir = std::filesystem::temp_directory_path() / dirName;
  std::filesystem::create_directories(dir);
  return (dir / "base").string();
}

bool writeFuzzBase(const uint8_t* data, std::size_t size, const std::string& base,
                   const std::vector<std::string>& exts, std::size_t lengthBytes) {
  // With no extensions, size() - 1 would wrap to a huge count, hence the separate zero.
  std::vector<std::size_t> lens(exts.empty() ? 0 : exts.size() - 1, 0);
  std::size_t pos = 0;
  for (std::size_t& len : lens) {
    // Lengths are all read before a file is opened, so a false return leaves earlier files
    // untouched.
    if (pos + lengthBytes > size) return false;
    for (std::size_t k = 0; k < lengthBytes; ++k) {
      len |= static_cast<std::size_t>(data[pos + k]) << (8 * k);
    }
    pos += lengthBytes;
  }
  for (std::size_t i = 0; i < exts.size(); ++i) {
    // pos never passes size. With 10 bytes, three files and 2-byte lengths of 5 and 9, the data
    // starts at 4: the files get 5, 1 and 0 bytes.
    std::size_t n = i < lens.size() ? std::min(lens[i], size - pos) : size - pos;
    std::ofstream out(base + exts[i], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + pos), static_cast<std::streamsize>(n));
    pos += n;
  }
  return true;
}

}  // namespace testutil
