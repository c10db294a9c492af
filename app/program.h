// The program's identity and its run mode.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/version.h"

namespace app {

// This build's platform tag, in the style of the DOS and OS/2 builds' tags.
inline constexpr const char* kPlatformTag = "[lNX]";
inline constexpr const char* kProgramVersion = NEWS_VERSION_TEXT;
// kPlatformTag + " QUILLMERE", at most 20 characters.
const std::string& programTitle();
const std::string& programVersion();

enum class RunMode { kNone, kNews, kTrack, kVersion };
RunMode runMode();
void setRunMode(RunMode mode);

// The control-file name in use ("NEWS.Ctl" unless -C named another).
const std::string& controlFileName();
void setControlFileName(const std::string& name);

// Runs the program as the command line asks (`arguments`: those after the
// program's name); returns only through terminateRun (app/report.h).
[[noreturn]] void runProgram(std::string_view programName,
                             const std::vector<std::string>& arguments);

}  // namespace app
