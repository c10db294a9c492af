// The current date and time as a packed DOS stamp, from the platform clock.
#include "platform/env.h"
#include "support/dates.h"

namespace support {

DosDateTime currentDosDateTime() {
  platform::LocalTime t = platform::Env::current()->localTime();
  DateTimeFields f;
  f.year = static_cast<uint16_t>(t.year);
  f.month = static_cast<uint16_t>(t.month);
  f.day = static_cast<uint16_t>(t.day);
  f.hour = static_cast<uint16_t>(t.hour);
  f.minute = static_cast<uint16_t>(t.minute);
  f.second = static_cast<uint16_t>(t.second);
  return packDosDateTime(f);
}

}  // namespace support
