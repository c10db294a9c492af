// The control file: the robot's only configuration, read once per run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/net_address.h"

namespace app {

enum class KeywordKind { kText, kDirectory, kYesNo };

// The start value of the subscriber file's scrambling key when the control
// file does not set UserListKey.
inline constexpr uint16_t kDefaultUserListKey = 0x5A3C;

struct ControlSettings {
  std::string news;         // directory of news files to post
  std::string userList;     // subscriber file
  std::string helpAlias;    // request subjects (15 characters)
  std::string removeAlias;
  std::string newsAlias;
  std::string helpFile;     // reply texts
  std::string removeFile;
  std::string newsFile;
  std::string netMail;      // the *.MSG netmail directory
  std::string robot;        // the robot's name (25 characters)
  std::string deleteMsg;    // "YES", "NO" or empty
  std::string deleteNews;   // "YES", "NO" or empty
  std::string oldNews;      // archive directory
  std::string flag;         // kept, unused
  std::string origin;       // origin line text
  std::string address10Text;  // Address10 as written (origin length rule)
  std::string log;          // activity log path, empty: no log
  uint16_t userListKey = kDefaultUserListKey;
};

ControlSettings& settings();
std::array<support::NetAddress, 10>& ownAddresses();

// Reads and checks the control file named by controlFileName(); on the first
// bad value shows its messages and ends the run with exit code 1. Opens the
// activity log at its end when Log names one.
void readControlFile();

// Never fails; unreadable parts are 0. `domain` may be null.
support::NetAddress parseAddressText(std::string_view text, std::string* domain = nullptr);

// The fixed 46-character origin used when Origin is absent.
extern const char* const kDefaultOriginSlogan;

}  // namespace app
