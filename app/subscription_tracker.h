// The /TRACK mode: answers the subscribe, unsubscribe and help requests
// addressed to the robot in the netmail directory and keeps the subscriber
// file.
#pragma once

namespace app {

// Runs the mode; returns after the scan, or ends the run on a failure that
// stops it.
void trackRequests();

}  // namespace app
