// news-area: see app/area_tool.h.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/area_tool.h"
#include "platform/console.h"

namespace {

// At most `limit` bytes: a text that does not end is cut off there, and the
// tool refuses it.
std::string readUpTo(std::FILE* f, std::size_t limit) {
  std::string s;
  char buf[65536];
  while (s.size() < limit) {
    std::size_t want = limit - s.size() < sizeof buf ? limit - s.size() : sizeof buf;
    std::size_t n = std::fread(buf, 1, want, f);
    if (n == 0) break;
    s.append(buf, n);
  }
  return s;
}

bool writeAll(std::FILE* f, std::string_view s) {
  return std::fwrite(s.data(), 1, s.size(), f) == s.size() && std::fflush(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Texts go out and come in in the locale's character set, terminal or
  // not, as on the robot's console; so do the arguments, unless --utf8 or
  // --cp866 says otherwise (where the system hands arguments over as
  // Unicode, they are made into the bytes that the tool will read).
  bool utf8Locale = platform::localeIsUtf8();
  bool utf8Arguments = utf8Locale;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--utf8" || a == "--cp866") utf8Arguments = a == "--utf8";
  }
  std::vector<std::string> args = platform::programArguments(argc, argv, utf8Arguments);
  app::AreaToolIo io;
  io.readInput = [](std::size_t limit) { return readUpTo(stdin, limit); };
  io.utf8Output = utf8Locale;
  io.utf8Input = utf8Locale;
  if (platform::Console::instance().isTerminal()) {
    io.progress = [](std::string_view line) {
      std::fputs("\r\x1b[K", stdout);  // back to the start of the line, which is cleared
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fflush(stdout);
    };
  }
  bool written = true;
  io.writeOut = [&written](std::string_view piece) { return written = writeAll(stdout, piece); };
  int rc = app::runAreaTool(args, io);
  written = written && writeAll(stdout, io.out);
  writeAll(stderr, io.err);
  if (!written) {
    writeAll(stderr, "news-area: cannot write standard output\n");
    if (rc == app::kAreaToolOk) rc = app::kAreaToolFailed;
  }
  return rc;
}
