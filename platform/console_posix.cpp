// The process console on POSIX: standard output, a terminal when isatty,
// in the locale's character set.
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <string>

#include "platform/console.h"
#include "platform/layer_internal.h"

namespace platform {

namespace {

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t w = ::write(fd, bytes.data(), bytes.size());
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // a closed console loses its text; the log keeps it
    }
    bytes.remove_prefix(static_cast<std::size_t>(w));
  }
}

}  // namespace

// The process keeps the "C" locale for everything else (nothing of ours
// may sort or fold by the user's locale); the character set is asked for
// and the previous setting put back.
bool localeIsUtf8() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string previous = current ? current : "C";
  if (!std::setlocale(LC_CTYPE, "")) return layer::localeNameIsUtf8();
  const std::string codeset = nl_langinfo(CODESET);
  std::setlocale(LC_CTYPE, previous.c_str());
  return codeset == "UTF-8";
}

std::vector<std::string> programArguments(int argc, char** argv, bool /*utf8*/) {
  if (argc < 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

Console& Console::instance() {
  static Console console([](std::string_view bytes) { writeAll(1, bytes); }, isatty(1) == 1,
                         localeIsUtf8());
  return console;
}

}  // namespace platform
