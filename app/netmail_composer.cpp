#include "app/netmail_composer.h"

#include <vector>

#include "app/control_file.h"
#include "app/program.h"
#include "app/report.h"
#include "files/current_time.h"
#include "files/random.h"
#include "files/text_file.h"
#include "formats/area_factory.h"
#include "support/dates.h"
#include "support/strings.h"

namespace app {
namespace {

// The author's station, as every message's PID line has always named it.
constexpr const char* kAuthorStation = "2:5030/1957.27";
constexpr std::size_t kLineCapacity = 255;

bool isDirective(std::string_view line, std::string_view word) {
  return line.size() >= word.size() && support::equalsIgnoreCase(line.substr(0, word.size()), word);
}

// A body line longer than the area's 255-byte lines is carried whole: its
// first pieces go in as plain text, only the last one ends the line.
void writeBodyLine(msgarea::MessageArea& area, std::string_view line) {
  while (line.size() > kLineCapacity) {
    area.writeText(line.substr(0, kLineCapacity));
    line.remove_prefix(kLineCapacity);
  }
  area.writeLine(line);
}

bool fail(ComposeFailure* why, ComposeFailure what) {
  if (why) *why = what;
  return false;
}

}  // namespace

std::string convertTextLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<uint8_t>(c) == 0x8D) c = 'H';
  }
  return out;
}

support::NetAddress chooseOwnAddress(const support::NetAddress& destination) {
  for (const support::NetAddress& own : ownAddresses()) {
    if (own.zone != 0 && own.zone == destination.zone) return own;
  }
  return ownAddresses()[0];
}

void makeHeaderDateTime(std::string* date, std::string* time, int* utcOffsetMinutes) {
  platform::LocalTime t = files::localTime();
  if (utcOffsetMinutes) *utcOffsetMinutes = t.utcOffsetMinutes;
  using support::twoDigits;
  *date = twoDigits(t.month) + " " + twoDigits(t.day) + " " + twoDigits(t.year % 100);
  *time = twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second);
}

int16_t writeNetmail(msgarea::MessageArea& area, const std::vector<std::string>& lines,
                     std::string_view recipient, const support::NetAddress& destination,
                     std::string_view replyTo) {
  const ControlSettings& s = settings();
  area.setAreaKind(msgarea::kAreaNetmail);
  area.startMessage();
  std::string date, time;
  int utcOffset = 0;
  makeHeaderDateTime(&date, &time, &utcOffset);
  support::NetAddress own = chooseOwnAddress(destination);
  if (runMode() == RunMode::kNews) {
    std::string shown(recipient);
    if (shown.size() < 30) shown = support::padRight(shown, ' ', 30);
    reportLine(shown + support::formatNetAddress(destination), kColorEmphasis);
  }
  area.setDateText(date);
  area.setTimeText(time);
  area.setLocal(true);
  area.setPrivate(true);
  // Formats with an export list (Hudson's netmail.bbs, Ezycom's flags)
  // tell the tosser there is mail to send only when asked.
  area.setExportPending(true);
  // Both addresses before the first line: the *.MSG area writes its TOPT,
  // FMPT and INTL lines when they are set, and they must lead the text.
  area.setDestAddress(destination);
  area.setOrigAddress(own);
  const std::string ownText = support::formatNetAddress(own);
  // Every control line through writeKludge, so that a format keeping them
  // apart from the text (JAM subfields, Squish control information) stores
  // them where its readers and tossers look; the others write them as the
  // text's first lines, byte for byte as before. The new ones follow the
  // lines that readers of old have always found first.
  area.writeKludge("\x01MSGID: " + ownText + " " + makeMsgIdSerial());
  area.writeKludge("\x01PID: " + programTitle() + " " + programVersion() + " by Kellwarden " +
                   kAuthorStation);
  if (!replyTo.empty()) area.writeKludge("\x01REPLY: " + std::string(replyTo));
  area.writeKludge(
      "\x01"
      "CHRS: CP866 2");  // apart: "\x01C" would be one hex escape
  area.writeKludge("\x01TZUTC: " + support::formatUtcOffset(utcOffset));
  area.setFromName(s.robot);
  area.setToName(recipient);
  area.setSubject("");
  for (const std::string& l : lines) {
    const std::string_view head = std::string_view(l).substr(0, kLineCapacity);
    if (isDirective(head, "SUBJ: ")) {
      area.setSubject(convertTextLine(head.substr(6)));
    } else if (isDirective(head, "FROM: ")) {
      area.setFromName(convertTextLine(head.substr(6)));
    } else if (l.find('\x8D') == std::string::npos) {
      writeBodyLine(area, l);  // nothing to convert: no copy of the line
    } else {
      writeBodyLine(area, convertTextLine(l));
    }
  }
  area.writeLine("");
  static const std::string tagline = cp866("... Все ушли в Corvanet.. ;)");
  area.writeLine(tagline);
  area.writeLine("--- " + programTitle() + " " + programVersion());
  area.writeLine(" * Origin: " + s.origin + " (" + ownText + ")");
  return area.writeMessage();
}

bool composeNetmail(const std::vector<std::string>& lines, std::string_view recipient,
                    const support::NetAddress& destination, ComposeFailure* why) {
  if (why) *why = ComposeFailure::kNone;
  msgarea::AreaPtr area;
  if (!msgarea::openArea(area, netmailAreaId())) {
    return fail(why, ComposeFailure::kAreaUnopenable);
  }
  int16_t status = writeNetmail(*area, lines, recipient, destination);
  // The close counts too: a message is stored only when its area let go of
  // it cleanly.
  bool closed = msgarea::closeArea(area);
  if (status != 0 || !closed) return fail(why, ComposeFailure::kWriteFailed);
  return true;
}

bool composeNetmail(msgarea::MessageArea& area, std::string_view textPath,
                    std::string_view recipient, const support::NetAddress& destination,
                    std::string_view replyTo, ComposeFailure* why) {
  if (why) *why = ComposeFailure::kNone;
  // The whole text is read before the area is touched, so that a text that
  // fails half-way leaves no message behind.
  std::vector<std::string> lines;
  int16_t status = platform::kStatusOk;
  if (!files::readTextLines(textPath, &lines, &status)) {
    return fail(why, status == platform::kStatusNotRegular ? ComposeFailure::kTextNotAFile
                                                           : ComposeFailure::kTextUnreadable);
  }
  if (writeNetmail(area, lines, recipient, destination, replyTo) != 0) {
    return fail(why, ComposeFailure::kWriteFailed);
  }
  return true;
}

}  // namespace app
