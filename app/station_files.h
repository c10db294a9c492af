// The robot's own small files. Each lies beside the subscriber file and is
// named after it, so that every news service of an installation (one
// control file and one subscriber file each) has its own set:
//
//   UserList + ".lock"    the run lock of /TRACK and /NEWS (app/run_lock.h)
//   UserList + ".msgid"   the last MSGID serial issued (app/msgid_serial.h)
//   UserList + ".posted"  the postings of the news file in progress
//                         (app/posting_progress.h)
//
// Temporary files of the robot (a rewrite of one of these or of the list,
// an archive copy) are eight random letters and kTempSuffix; a run removes
// those that are older than kStaleTempSeconds, which only a killed run
// leaves behind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

// UserList + `suffix`, from the settings of the control file.
std::string stationFile(std::string_view suffix);

inline constexpr std::string_view kLockSuffix = ".lock";
inline constexpr std::string_view kMsgIdSuffix = ".msgid";
inline constexpr std::string_view kPostedSuffix = ".posted";
inline constexpr std::string_view kTempSuffix = ".news-tmp";
// Far longer than any run: a temporary file this old has no owner.
inline constexpr int64_t kStaleTempSeconds = 24 * 3600;

}  // namespace app
