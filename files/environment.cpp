/*
 * Forwards each lookup to the current platform environment, keeping no copy.
 */
#include "files/environment.h"

#include "platform/env.h"

namespace files {

bool environmentValue(std::string_view name, std::string* value) {
  return platform::Env::current()->environmentValue(name, value);
}

}  // namespace files
