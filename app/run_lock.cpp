/*
 * Tries the lock once, then either returns holding it or reports the failure and ends the run.
 */
#include "app/run_lock.h"

#include "app/control_file.h"
#include "app/report.h"
#include "app/station_files.h"
#include "files/lock_file.h"

namespace app {

void takeRunLock() {
  // Held until the process ends, whichever way it ends.
  static files::LockFile lock;
  const std::string path = stationFile(kLockSuffix);
  // The setting is in seconds, the wait in milliseconds: 60 becomes 60000.
  const int16_t status = lock.acquire(path, settings().lockWaitSeconds * 1000);
  if (status == 0) return;
  if (status == platform::kStatusLockViolation) {
    reportLine(
        bracketed("Другой запуск робота держит файл блокировки ", path, ", работа не начата!"),
        kColorError);
  } else {
    // Any other status, so the message blames no second run.
    reportLine(bracketed("Не могу открыть файл блокировки ", path, ", работа не начата!"),
               kColorError);
  }
  terminateRun(1);
}

}  // namespace app
