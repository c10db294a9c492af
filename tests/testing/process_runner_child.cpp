// The runner test's child: it tells what it received, so that the test can
// compare that with what it passed.
//   process_runner_child args A...   each argument as "<length>:<bytes>\n"
//   process_runner_child echo        standard input to standard output and,
//                                    reversed, to standard error
//   process_runner_child streams     "o1" out, "e1" err, "o2" out, flushed
//   process_runner_child exit N      exit status N
//   process_runner_child env NAME    the variable's value, or "<unset>"
//   process_runner_child cwd         the working directory
//   process_runner_child sleep       sleeps for ten minutes
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // The C runtime's argv is in the ANSI code page; the arguments as UTF-8
  // come from the UTF-16 command line.
  std::vector<std::string> utf8;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  for (int i = 0; i < argc; ++i) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, s.data(), n, nullptr, nullptr);
    s.resize(s.size() - 1);  // the NUL that -1 counts
    utf8.push_back(s);
  }
  std::vector<char*> pointers;
  for (std::string& s : utf8) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  argv = pointers.data();
#endif
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  if (mode == "args") {
    for (int i = 2; i < argc; ++i) std::printf("%zu:%s\n", std::strlen(argv[i]), argv[i]);
  } else if (mode == "echo") {
    std::string all;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) {
      std::fwrite(buf, 1, n, stdout);
      all.append(buf, n);
    }
    std::string reversed(all.rbegin(), all.rend());
    std::fwrite(reversed.data(), 1, reversed.size(), stderr);
  } else if (mode == "streams") {
    for (const char* s : {"o1", "e1", "o2"}) {
      std::FILE* to = s[0] == 'o' ? stdout : stderr;
      std::fputs(s, to);
      std::fflush(to);
    }
  } else if (mode == "exit" && argc == 3) {
    return std::atoi(argv[2]);
  } else if (mode == "env" && argc == 3) {
    const char* v = std::getenv(argv[2]);
    std::fputs(v ? v : "<unset>", stdout);
  } else if (mode == "cwd") {
    std::fputs(std::filesystem::current_path().string().c_str(), stdout);
  } else if (mode == "sleep") {
    std::this_thread::sleep_for(std::chrono::minutes(10));
  } else {
    return 2;
  }
  return 0;
}
