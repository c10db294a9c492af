// The two settings of the Ezycom implementation as a whole: where the
// combined last-read file lies and how long one user's record in it is.
// They hold for every Ezycom area of the process; set them before opening
// areas (news-area does from its options).
#pragma once

#include <cstdint>
#include <string>

#include "formats/ezycom/ezycom_files.h"

namespace ezycom {

struct EzycomSettings {
  // Directory of "LASTCOMB.BBS"; empty: each area's own base directory.
  std::string lastReadDirectory;
  // Bytes of one user's record; the other programs write kLastReadRecordSize.
  uint32_t lastReadRecordLength = kLastReadRecordSize;
};

void setEzycomSettings(const EzycomSettings& settings);
const EzycomSettings& ezycomSettings();

}  // namespace ezycom
