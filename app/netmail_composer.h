// The netmail composer: one text file becomes one netmail message from the
// robot to one recipient, stored in the robot's netmail area (any format).
//
// The text file gives the body; a line "SUBJ: text" sets the subject and
// "FROM: text" the sender name (the directive word in any case, exactly one
// blank after it; such lines are not copied). The composer adds the MSGID
// and PID control lines first (then REPLY for an answer to a message with a
// MSGID, CHRS for the texts' code page 866 and TZUTC for the local time's
// offset, which current readers use to thread, show and place it) and the
// tagline, tear line and origin line last.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/msgid_serial.h"
#include "msgarea/message_area.h"
#include "support/net_address.h"

namespace app {

enum class ComposeFailure {
  kNone,
  kTextUnreadable,  // the text file could not be opened
  kTextNotAFile,    // a FIFO or a device stands in the text file's place
  kAreaUnopenable,  // the netmail area could not be opened
  kWriteFailed,     // the area did not store the message
};

// Writes one message to `recipient` (the subscriber's or the requester's
// name) through an area object of its own, opened on the netmail area and
// closed again; true when it was stored. On failure nothing is left in the
// area and `why` (when given) says what failed. In /NEWS mode the
// recipient line is shown (colour 15) once the message is under way.
bool composeNetmail(const std::vector<std::string>& lines, std::string_view recipient,
                    const support::NetAddress& destination, ComposeFailure* why = nullptr);
// The same with the text read from `textPath` first, written into `area`,
// open already (the one the tracker walks), answering the message whose
// MSGID is `replyTo` (none when empty). The new message becomes
// current there, as after any writeMessage: a caller that walks the area
// goes back to its place with setPosition.
bool composeNetmail(msgarea::MessageArea& area, std::string_view textPath,
                    std::string_view recipient, const support::NetAddress& destination,
                    std::string_view replyTo, ComposeFailure* why = nullptr);

// The body of composeNetmail on an area already open: header fields, the
// control lines, the text `lines` (directives taken out), tagline, tear line
// and origin line, addresses before the first line (the *.MSG area writes
// its INTL, FMPT and TOPT lines from them at the text's head). Returns the
// status of writeMessage.
int16_t writeNetmail(msgarea::MessageArea& area, const std::vector<std::string>& lines,
                     std::string_view recipient, const support::NetAddress& destination,
                     std::string_view replyTo = {});

// The first own address whose zone is the destination's, else Address01.
support::NetAddress chooseOwnAddress(const support::NetAddress& destination);

// "MM DD YY" and "HH:MM:SS" of the current moment, read once, and the
// local time's offset from UTC then (minutes, east positive) when asked.
void makeHeaderDateTime(std::string* date, std::string* time, int* utcOffsetMinutes = nullptr);

// Byte 0x8D (cp866 capital En, also the soft carriage return of message
// text, which readers drop) becomes a Latin "H".
std::string convertTextLine(std::string_view text);

}  // namespace app
