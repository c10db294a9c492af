// The process runner against a child of its own that tells what it got:
// arguments byte for byte, standard input, the two output streams, exit
// codes, the environment, the working directory and the timeout.
#include "tests/testing/process_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/testing/test_util.h"

namespace {

using testutil::RunOptions;
using testutil::runProcess;
using testutil::RunResult;

std::string child() { return testutil::program("process_runner_child"); }

RunResult runChild(std::vector<std::string> args, const RunOptions& options = {}) {
  args.insert(args.begin(), child());
  return runProcess(args, options);
}

TEST(ProcessRunner, ArgumentsArriveUnchanged) {
  // Blanks, quotes, backslashes (before a quote and at the end, where the
  // Windows rules double them), shell characters and empty arguments.
  const std::vector<std::string> args = {"plain",
                                         "two words",
                                         "",
                                         "'single'",
                                         "\"double\"",
                                         "a\\b",
                                         "end\\",
                                         "end\\\\",
                                         "\\\"",
                                         "x\\\\\"y",
                                         "$HOME",
                                         "*",
                                         "a;b|c&d",
                                         " lead",
                                         "tab\tin",
                                         "Пётр",
                                         "\\\\srv\\share name\\"};
  std::vector<std::string> run = {"args"};
  run.insert(run.end(), args.begin(), args.end());
  std::string want;
  for (const std::string& a : args) want += std::to_string(a.size()) + ":" + a + "\n";
  const RunResult r = runChild(run);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, want);
}

TEST(ProcessRunner, InputAndBothStreams) {
  // Larger than any pipe's buffer both ways: the runner must feed and drain
  // at once.
  std::string big;
  for (int i = 0; big.size() < (4u << 20); ++i) big += std::to_string(i) + "\r\n\0x"[i % 3];
  RunOptions apart;
  apart.input = big;
  apart.separateErr = true;
  const RunResult echoed = runChild({"echo"}, apart);
  EXPECT_EQ(echoed.exitCode, 0);
  EXPECT_TRUE(echoed.out == big) << "standard output: " << echoed.out.size() << " bytes";
  EXPECT_TRUE(echoed.err == std::string(big.rbegin(), big.rend()))
      << "standard error: " << echoed.err.size() << " bytes";

  const RunResult none = runChild({"echo"});
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_EQ(none.out, "");

  EXPECT_EQ(runChild({"streams"}).out, "o1e1o2");
  const RunResult split = runChild({"streams"}, apart);
  EXPECT_EQ(split.out, "o1o2");
  EXPECT_EQ(split.err, "e1");
}

TEST(ProcessRunner, ExitCodes) {
  for (int code : {0, 1, 2, 77, 255}) {
    const RunResult r = runChild({"exit", std::to_string(code)});
    EXPECT_EQ(r.exitCode, code);
    EXPECT_FALSE(r.timedOut);
  }
  const RunResult missing = runProcess({child() + "-missing"});
  EXPECT_EQ(missing.exitCode, -1);
  EXPECT_NE(missing.err, "");
}

TEST(ProcessRunner, EnvironmentAndWorkingDirectory) {
  RunOptions options;
  options.env = {{"NEWS_RUNNER_SET", "a b=c"}, {"NEWS_RUNNER_GONE", "x"}, {"NEWS_RUNNER_GONE", {}}};
  EXPECT_EQ(runChild({"env", "NEWS_RUNNER_SET"}, options).out, "a b=c");
  EXPECT_EQ(runChild({"env", "NEWS_RUNNER_GONE"}, options).out, "<unset>");
  // The test's own environment reaches the child, and can be taken away.
  EXPECT_EQ(runChild({"env", "NEWS_BIN_DIR"}).out, std::getenv("NEWS_BIN_DIR"));
  options.env = {{"NEWS_BIN_DIR", {}}};
  EXPECT_EQ(runChild({"env", "NEWS_BIN_DIR"}, options).out, "<unset>");

  testutil::TempDir dir;
  options.cwd = dir.str();
  EXPECT_TRUE(std::filesystem::equivalent(runChild({"cwd"}, options).out, dir.path()));
}

TEST(ProcessRunner, TimeoutKillsTheChild) {
  RunOptions options;
  options.timeout = std::chrono::milliseconds(200);
  const auto start = std::chrono::steady_clock::now();
  const RunResult r = runChild({"sleep"}, options);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.exitCode, 137);
  // Far below the child's ten minutes: the kill, not the child, ended it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));
}

}  // namespace
