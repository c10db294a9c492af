// Helpers shared by the tests: scratch directories, whole-file reads and
// writes, copies of test data, and running the built programs (through the
// process runner, or a shell where a test needs one).
#pragma once

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/testing/process_runner.h"

namespace testutil {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir() {
#ifdef _WIN32
    // No mkdtemp: a random name, taken only when the directory is new.
    std::random_device random;
    for (int tries = 0; tries < 100 && path_.empty(); ++tries) {
      fs::path p = fs::temp_directory_path() / ("news-test-" + std::to_string(random()));
      std::error_code ec;
      // Spelled with "/", as the platform layer spells native paths, so
      // that a path in a message reads like the one the test made.
      if (fs::create_directory(p, ec)) path_ = fs::path(p.generic_string());
    }
#else
    std::string templ = (fs::temp_directory_path() / "news-test-XXXXXX").string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    const char* made = mkdtemp(buf.data());
    path_ = made ? fs::path(made) : fs::path();
#endif
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) {
      // Read-only files and directories must not stop the clean-up.
      for (fs::recursive_directory_iterator it(path_, ec), end; !ec && it != end;
           it.increment(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
      }
      fs::remove_all(path_, ec);
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline std::string testData(const std::string& relative) {
  return std::string(NEWS_TESTDATA) + "/" + relative;
}

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Copies a file or a whole directory tree of test data into `to`.
inline void copyData(const std::string& relative, const fs::path& to) {
  fs::copy(testData(relative), to,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// The text in single quotes for the shell.
inline std::string shellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

#ifndef _WIN32
// Runs a shell command line in `cwd` and collects its output and exit code.
// Only for the tests that need the shell itself (POSIX only: loops of
// writers in the background, script(1), the peers' own command lines); the
// built programs run through runProcess, which needs no shell.
inline RunResult runCommand(const std::string& command, const fs::path& cwd = fs::path()) {
  std::string line = command + " 2>&1";
  if (!cwd.empty()) line = "cd '" + cwd.string() + "' && " + line;
  RunResult r;
  FILE* p = popen(line.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}
#endif

// The words of `line` between blanks: the arguments of a run written as
// one string, where no argument holds a blank.
inline std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A stored text split at CR, up to its first NUL; a last piece without a
// CR is a line too.
inline std::vector<std::string> splitAtCr(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : text) {
    if (c == '\0') break;
    if (c == '\r') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

// UTF-8 -> code page 866 for the Cyrillic letters of expected texts,
// written apart from the program's own converter so that a test does not
// trust the converter it checks.
inline std::string cp866Of(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    unsigned u = ((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
    i += 2;
    unsigned char b = '?';
    if (u >= 0x410 && u <= 0x43F)
      b = static_cast<unsigned char>(0x80 + (u - 0x410));
    else if (u >= 0x440 && u <= 0x44F)
      b = static_cast<unsigned char>(0xE0 + (u - 0x440));
    else if (u == 0x401)
      b = 0xF0;
    else if (u == 0x451)
      b = 0xF1;
    out += static_cast<char>(b);
  }
  return out;
}

}  // namespace testutil
