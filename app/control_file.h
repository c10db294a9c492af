// The control file: the robot's only configuration, read once per run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/net_address.h"

namespace app {

enum class KeywordKind { kText, kDirectory, kYesNo };

// The start value of the subscriber file's scrambling key when the control
// file does not set UserListKey.
inline constexpr uint16_t kDefaultUserListKey = 0x5A3C;

struct ControlSettings {
  std::string news;       // directory of news files to post
  std::string userList;   // subscriber file
  std::string helpAlias;  // request subjects (15 characters)
  std::string removeAlias;
  std::string newsAlias;
  std::string helpFile;  // reply texts
  std::string removeFile;
  std::string newsFile;
  std::string netMail;                         // the *.MSG netmail directory
  std::string netMailArea;                     // NetMailArea: an AreaId that takes NetMail's place
  std::string robot;                           // the robot's name (25 characters)
  std::string deleteMsg;                       // "YES", "NO" or empty
  std::string deleteNews;                      // "YES", "NO" or empty
  std::string oldNews;                         // archive directory
  std::string flag;                            // kept, unused
  std::string origin;                          // origin line text
  std::string log;                             // activity log path, empty: no log
  uint16_t userListKey = kDefaultUserListKey;  // UserListKey, decimal or $hex
  uint32_t lockWaitSeconds = 60;               // LockWait (app/run_lock.h)
};

ControlSettings& settings();

// The AreaId of the robot's netmail: NetMailArea when the control file
// gives it, otherwise "F" and the NetMail directory.
std::string netmailAreaId();
// How messages name that area: the NetMailArea identifier or the NetMail
// directory.
const std::string& netmailAreaName();
std::array<support::NetAddress, 10>& ownAddresses();

// Reads and checks the control file named by controlFileName(); on the first
// bad value shows its messages and ends the run with exit code 1. Opens the
// activity log at its end when Log names one.
void readControlFile();

// Never fails; unreadable parts are 0. `domain` may be null.
support::NetAddress parseAddressText(std::string_view text, std::string* domain = nullptr);

// A whole address "zone:net/node" or "zone:net/node.point" whose every part
// is a number of 0..65535, zone and net not 0; false for anything else (a
// part out of range or negative, a missing part), which parseAddressText
// would turn into 0.
bool parseWholeAddress(std::string_view text, support::NetAddress* out);

// The fixed 46-character origin (code page 866) used when Origin is absent.
const std::string& defaultOriginSlogan();

// The lines kept from a control file: at most 200, each cut to 255 bytes,
// comments removed and spaces trimmed at both ends (empty lines are kept).
// False when the file cannot be opened.
bool readControlLines(std::string_view path, std::vector<std::string>* lines);

// The value of the first line whose first word is `keyword` (ASCII case
// ignored), after exactly one separating character; "" when there is none.
// A directory value loses one trailing separator and must name an existing
// directory; a yes/no value is returned upper-cased and must be YES or NO.
// A value that fails its check shows the messages and ends the run (1).
std::string findKeyword(const std::vector<std::string>& lines, std::string_view keyword,
                        KeywordKind kind);

// The origin text cut to 59 bytes, then shortened until an origin line with
// `longestAddress` fits 79 columns.
std::string fitOrigin(std::string_view origin, std::string_view longestAddress);

// Shows the two messages for a directory keyword that names no usable
// directory and ends the run with exit code 1.
[[noreturn]] void reportBadDirectory(std::string_view keyword);

}  // namespace app
