// The MSGID serial: unique for this robot's messages across runs, as
// FidoNet expects of a MSGID for years.
//
// The start value is the time of day in hundredths of a second (months of
// 30 days, repeating every eight months) plus a random 0..3. A /NEWS run
// writes hundreds of messages within a few hundredths, so serials run ahead
// of the clock: each one is at least the previous plus one, and the last one
// a run issued is remembered in a small file beside the subscriber file, so
// that the next run, started a moment later, does not give out the same
// numbers again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

// 8 lower-case hex digits: the time-based value, or the previous serial
// plus one when that is not higher.
std::string makeMsgIdSerial();
// The value of the serial for a moment and a random part, before the rule
// above.
uint32_t msgIdSerialValue(int month, int day, int hour, int minute, int second, int hundredths,
                          uint32_t random);

// Takes the last serial of earlier runs from `path` (a missing or damaged
// file counts as none) and remembers `path` for saveMsgIdSerial.
void restoreMsgIdSerial(std::string_view path);
// Replaces the file with the last serial issued, when one was issued since
// restoreMsgIdSerial; true when there was nothing to save or it is saved.
bool saveMsgIdSerial();
// The file saveMsgIdSerial writes ("" before restoreMsgIdSerial).
const std::string& msgIdSerialPath();

}  // namespace app
