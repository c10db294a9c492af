// Words for the platform's status numbers, for messages a sysop reads
// ("permission denied" where a bare "status 5" would stand).
#pragma once

#include <cstdint>
#include <string>

namespace files {

// "file not found", "permission denied", "disk full", ...; for a number
// without words "status N".
std::string statusText(int16_t status);

}  // namespace files
