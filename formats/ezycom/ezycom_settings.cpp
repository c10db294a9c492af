/*
 * Starts from the default settings and overwrites only those whose option is present and usable.
 */
#include "formats/ezycom/ezycom_settings.h"

#include "support/strings.h"

namespace ezycom {

EzycomSettings settingsFromOptions(const msgarea::AreaOptions& options) {
  EzycomSettings s;
  if (const std::string* dir = options.find(kLastReadDirectoryOption)) s.lastReadDirectory = *dir;
  if (const std::string* length = options.find(kLastReadRecordOption)) {
    // Shorter than the board's word, records would overlap.
    int32_t bytes = 0;
    // The lower bound also keeps a negative such as -5 from becoming a huge length in the unsigned
    // cast.
    if (support::parseInteger(*length, &bytes) == 0 && bytes >= 2) {
      s.lastReadRecordLength = static_cast<uint32_t>(bytes);
    }
  }
  return s;
}

}  // namespace ezycom
