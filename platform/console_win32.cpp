// The process console on Windows: standard output, a terminal when it is a
// console. A console shows the ANSI sequences once virtual-terminal mode
// is on; its character set is its output code page: UTF-8 when that is
// 65001, otherwise the console is switched to 866 and gets the bytes as
// they are. Output that is no console (a pipe, a file) gets what the
// variables name, as on POSIX.
#include "platform/console.h"
#include "platform/layer_internal.h"
#include "platform/win32_internal.h"
// after windows.h, which it needs
#include <shellapi.h>

#include <string>
#include <vector>

namespace platform {

namespace {

void writeAll(HANDLE out, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD step = static_cast<DWORD>(bytes.size() > 0x10000 ? 0x10000 : bytes.size());
    DWORD w = 0;
    if (!WriteFile(out, bytes.data(), step, &w, nullptr) || w == 0) {
      return;  // a closed console loses its text; the log keeps it
    }
    bytes.remove_prefix(w);
  }
}

bool isConsole(HANDLE out) {
  DWORD mode = 0;
  return out != INVALID_HANDLE_VALUE && out != nullptr && GetConsoleMode(out, &mode) != 0;
}

// Virtual-terminal mode; false where the console has none (before
// Windows 10), and then the screens are drawn as plain lines.
bool enableAnsi(HANDLE out) {
  DWORD mode = 0;
  if (!GetConsoleMode(out, &mode)) return false;
  return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace

bool localeIsUtf8() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!isConsole(out)) return layer::localeNameIsUtf8();
  if (GetConsoleOutputCP() == CP_UTF8) return true;
  SetConsoleOutputCP(866);
  return false;
}

std::vector<std::string> programArguments(int argc, char** argv, bool utf8) {
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr)
    return argc < 1 ? std::vector<std::string>{} : std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> args;
  for (int i = 1; i < n; ++i) {
    const std::wstring_view arg(wide[i]);
    if (!utf8) {
      args.push_back(win32::narrow(arg));
      continue;
    }
    const int len = static_cast<int>(arg.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, arg.data(), len, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
      WideCharToMultiByte(CP_UTF8, 0, arg.data(), len, out.data(), bytes, nullptr, nullptr);
    args.push_back(std::move(out));
  }
  LocalFree(wide);
  return args;
}

Console& Console::instance() {
  static Console console(
      [](std::string_view bytes) { writeAll(GetStdHandle(STD_OUTPUT_HANDLE), bytes); },
      isConsole(GetStdHandle(STD_OUTPUT_HANDLE)) && enableAnsi(GetStdHandle(STD_OUTPUT_HANDLE)),
      localeIsUtf8());
  return console;
}

}  // namespace platform
