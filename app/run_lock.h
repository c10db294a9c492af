// The run lock: one /TRACK or /NEWS at a time per station.
//
// Each run reads the subscriber file once and rewrites it after every
// change, so two runs at once (cron and a mail batch, a slow run overtaken
// by the next) would overwrite each other's changes and answer requests
// twice. Both modes take an exclusive lock on the file UserList + ".lock"
// (app/station_files.h) before they read or write anything and hold it to
// the end of the process. A second run waits up to LockWait seconds
// (default kDefaultLockWaitSeconds), then says so and ends with exit code
// 1, having touched nothing.
#pragma once

#include <cstdint>

namespace app {

inline constexpr uint32_t kDefaultLockWaitSeconds = 60;

// Takes the lock or ends the run.
void takeRunLock();

}  // namespace app
