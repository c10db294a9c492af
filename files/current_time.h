// The platform clock as this system reads it: the local date and time with
// hundredths, and now as a packed DOS stamp. Everything is local wall-clock
// time, as the stamps in the message bases are.
#pragma once

#include "platform/env.h"
#include "support/dates.h"

namespace files {

platform::LocalTime localTime();
support::DosDateTime currentDosDateTime();

}  // namespace files
