// AreaOptions: named settings handed to a format when the factory makes one
// of its areas ("ezycom.lastread-dir" = "/var/spool/fido/ezycom/sys").
//
// A format reads the names it knows, each under its own prefix, when its
// area is made, and ignores the rest: one set of options can go to every
// area a program makes, whatever its format. Nothing here is global, so two
// areas of one process may be made with different settings.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace msgarea {

class AreaOptions {
 public:
  void set(std::string_view name, std::string_view value) {
    values_.insert_or_assign(std::string(name), std::string(value));
  }
  // The value given for `name`, or null when none was.
  const std::string* find(std::string_view name) const {
    auto it = values_.find(name);
    return it == values_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace msgarea
