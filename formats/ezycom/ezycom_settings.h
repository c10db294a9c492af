// The two settings of the Ezycom format: where the combined last-read file
// lies and how long one user's record in it is. They are site settings, not
// the board's: the factory's options carry them (news-area sets them from
// --lastread-dir and --lastread-record), and an area keeps those it was made
// with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/ezycom/ezycom_files.h"
#include "msgarea/area_options.h"

namespace ezycom {

// The names of the two in msgarea::AreaOptions.
inline constexpr std::string_view kLastReadDirectoryOption = "ezycom.lastread-dir";
inline constexpr std::string_view kLastReadRecordOption = "ezycom.lastread-record";

struct EzycomSettings {
  // Directory of "LASTCOMB.BBS"; empty: each area's own base directory.
  std::string lastReadDirectory;
  // Bytes of one user's record; the other programs write kLastReadRecordSize.
  uint32_t lastReadRecordLength = kLastReadRecordSize;
};

// The settings the options give; one not given, or a record length that is
// no number of at least 2 bytes, keeps its default.
EzycomSettings settingsFromOptions(const msgarea::AreaOptions& options);

}  // namespace ezycom
