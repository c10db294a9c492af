/*
 * Both functions read the clock of the current platform Env; the DOS stamp is packed from one
 * single reading, so its date and time belong together.
 */
#include "files/current_time.h"

namespace files {

platform::LocalTime localTime() { return platform::Env::current()->localTime(); }

support::DosDateTime currentDosDateTime() {
  platform::LocalTime t = localTime();
  support::DateTimeFields f;
  f.year = static_cast<uint16_t>(t.year);
  f.month = static_cast<uint16_t>(t.month);
  f.day = static_cast<uint16_t>(t.day);
  f.hour = static_cast<uint16_t>(t.hour);
  f.minute = static_cast<uint16_t>(t.minute);
  f.second = static_cast<uint16_t>(t.second);
  return support::packDosDateTime(f);
}

}  // namespace files
