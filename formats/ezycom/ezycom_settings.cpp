/*
 * Keeps one process-wide settings object, built with defaults on first use.
 */
#include "formats/ezycom/ezycom_settings.h"

namespace ezycom {

namespace {

EzycomSettings& settings() {
  static EzycomSettings s;
  return s;
}

}  // namespace

void setEzycomSettings(const EzycomSettings& s) { settings() = s; }
// A kept reference shows later sets too.
const EzycomSettings& ezycomSettings() { return settings(); }

}  // namespace ezycom
