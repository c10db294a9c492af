#include "formats/jam/jam_fuzz_walk.h"

#include "formats/jam/jam_area.h"

namespace jam {

namespace {

// Enough to pass every message of a small base, and a bound on the work
// for a damaged one whose counters say anything.
constexpr int kMaxSteps = 2000;
constexpr int kMaxLinesPerMessage = 4000;

void readText(JamArea& area, WalkFigures* f) {
  area.rewindText();
  for (int i = 0; i < kMaxLinesPerMessage && !area.textEnded(); ++i) {
    area.readLine(79);
    ++f->lines;
  }
}

}  // namespace

WalkFigures walkBase(const std::string& basePath) {
  WalkFigures f;
  JamArea area;
  area.setLocation(basePath);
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
  readText(area, &f);
  area.closeBase();
  return f;
}

}  // namespace jam
