// The /NEWS mode: every file of the news directory goes, as one netmail
// message per subscriber, to every subscriber; then it is deleted or moved
// to the archive directory.
#pragma once

#include <string_view>

namespace app {

// Runs the mode; returns after the last news file or ends the run.
void postNews();

}  // namespace app
