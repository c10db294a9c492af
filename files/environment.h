// The process environment, read through the platform: for the settings a
// node keeps there (FIDOCONFIG, and the variables its configuration names).
#pragma once

#include <string>
#include <string_view>

namespace files {

// The variable's value into *value; false when it is not set.
bool environmentValue(std::string_view name, std::string* value);

}  // namespace files
