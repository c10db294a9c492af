/*
 * Builds sibling paths by plain appending: users.lst with ".lock" gives users.lst.lock.
 */
#include "app/station_files.h"

#include "app/control_file.h"

namespace app {

std::string stationFile(std::string_view suffix) {
  return settings().userList + std::string(suffix);
}

}  // namespace app
