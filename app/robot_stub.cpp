// Stand-ins for the two working modes while they are not part of the build:
// both modes are accepted and have nothing to do.
#include "app/news_poster.h"
#include "app/subscription_tracker.h"

namespace app {

void postNews() {}
void trackRequests() {}

}  // namespace app
