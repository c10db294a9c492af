// news-area: the operator's and the scripts' window into any message area.
//
//   news-area list AREAID          one line per message
//   news-area show AREAID N        header and text of message N
//   news-area post AREAID ...      a new message, text from standard input
//   news-area export AREAID        every message as a JSON line; import
//                                  stores such lines
//
// Every command takes --json (one JSON document of pure ASCII: bytes above
// 127 as \u escapes of their code page 866 characters) and reaches the area
// only through the factory (formats/area_factory.h), so a format added to
// the factory is at once available here.
//
// Character sets: the areas hold code page 866. Texts for people and input
// (option values and the text on standard input) are in the locale's
// character set, as on the robot's console: UTF-8 in a UTF-8 locale, code
// page 866 bytes otherwise, whether standard output is a terminal, a pipe
// or a file. --utf8 and --cp866 set both directions at once; input that is
// not valid in the character set it is read in is refused, never guessed at.
//
// Exit codes: 0 done, 1 the area cannot be opened, the message is not there
// or cannot be stored, 2 usage (the command line or the input is refused
// before any area is touched).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

inline constexpr int kAreaToolOk = 0;
inline constexpr int kAreaToolFailed = 1;
inline constexpr int kAreaToolUsage = 2;

// The longest text post takes from standard input. A message text is a few
// kilobytes; the cap keeps a mistaken `< /dev/zero` or a binary file from
// exhausting memory or filling the mail directory.
inline constexpr std::size_t kMaxInputBytes = 16u << 20;

struct AreaToolIo {
  // Reads standard input, at most `limit` bytes; called only by post, which
  // asks for one byte more than it accepts to tell a text that is too long.
  std::function<std::string(std::size_t limit)> readInput;
  // The defaults the environment gives (see above); --utf8 and --cp866
  // override both.
  bool utf8Output = false;
  bool utf8Input = false;
  std::string out;  // for standard output
  // When set, list, copy and export hand what they have of `out` to it
  // every 64 KiB, so that the output of a large base streams instead of
  // growing in memory; false from it ends the command as a failure. What is
  // left stays in `out`.
  std::function<bool(std::string_view)> writeOut;
  // When set (standard output is a terminal), long runs show how far they
  // are on one line that each call replaces; "" clears the line.
  std::function<void(std::string_view)> progress;
  std::string err;  // for standard error
  // Each failure said on `err`: its stable code (the help text lists them)
  // and its text, for the JSON document of --json.
  struct Error {
    std::string code, text;
  };
  std::vector<Error> errors;
};

// Runs one command; args are the command line without the program name.
int runAreaTool(const std::vector<std::string>& args, AreaToolIo& io);

// The JSON string literal (with quotes) of code page 866 bytes.
std::string jsonString(std::string_view cp866);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool isValidUtf8(std::string_view text);

// Valid UTF-8 converted to code page 866; characters the code page lacks
// become "?" and are counted in *lost.
std::string utf8ToCp866(std::string_view utf8, std::size_t* lost);

}  // namespace app
