// Words for the platform's status numbers, for messages a sysop reads
// ("permission denied" where a bare "status 5" would stand).
#pragma once

#include <cstdint>
#include <string>

namespace files {

// "file not found", "permission denied", "disk full", ...; for a number
// without words "status N".
std::string statusText(int16_t status);

// statusText(status), with the file named where the latest failed file step
// failed with this status: "permission denied: /fido/jam/base.jhr".
std::string ioFailureText(int16_t status);

// A format's own words for a step that failed because a file step did,
// followed by the file step's words where it left them ("the temporary
// file cannot be made: permission denied: /fido/netmail/...").
std::string withIoCause(std::string words);

}  // namespace files
