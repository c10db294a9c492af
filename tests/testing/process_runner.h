// Running a program from the tests without a shell: the arguments go to the
// child exactly as given (no quoting, no word splitting, no redirections),
// on POSIX and on Windows alike. The caller says what changes in the
// environment, where the child works, what it reads on standard input, and
// how long it may take; the runner hands back the exit code and the output.
//
// A test must never hang: every run has a timeout after which the child is
// killed, and the pipes are served together, so that a child that writes
// much to one stream while the runner feeds or drains another cannot stall
// either side.
#pragma once

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testutil {

struct RunResult {
  // The child's exit status; 128 + the signal number when a signal ended it
  // (as a shell reports it, so 137 after the timeout's kill on POSIX; the
  // Windows kill gives 137 too); -1 when it could not be started.
  int exitCode = -1;
  // Standard output and standard error together, in the order written,
  // unless the run asked for them apart: then standard output alone.
  std::string out;
  // Standard error when the run asked for the streams apart (else empty),
  // or why the child could not be started.
  std::string err;
  bool timedOut = false;
};

struct RunOptions {
  // Changes to the test's own environment, applied in order: a value sets
  // the variable, nullopt removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  // The child's working directory; empty: the test's own.
  std::string cwd;
  // Standard input; the child reads these bytes, then end of file (an empty
  // string: end of file at once).
  std::string input;
  // Standard error into RunResult::err instead of beside standard output.
  bool separateErr = false;
  std::chrono::microseconds timeout = std::chrono::seconds(120);
};

// Runs argv[0] (a path to the program, not looked up in PATH) with the
// arguments argv[1..]. REQUIRES: argv is not empty; no other thread of the
// test starts a process meanwhile (on POSIX the run ignores SIGPIPE for the
// whole process while it feeds the child).
RunResult runProcess(const std::vector<std::string>& argv, const RunOptions& options = {});

// Path of a program built by this tree (NEWS_BIN_DIR is set by CTest), with
// the ".exe" that Windows programs carry.
inline std::string program(const std::string& name) {
  const char* dir = std::getenv("NEWS_BIN_DIR");
#ifdef _WIN32
  const char* suffix = ".exe";
#else
  const char* suffix = "";
#endif
  return std::string(dir ? dir : ".") + "/" + name + suffix;
}

}  // namespace testutil
