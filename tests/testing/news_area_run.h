// Running the built news-area from the end-to-end tests: its arguments,
// standard input from bytes, and its JSON output checked as one document;
// and the shell command lines of the tests that need a shell around it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testing/json_reader.h"
#include "tests/testing/process_runner.h"
#include "tests/testing/test_util.h"

namespace testutil::newsarea {

inline Json parseJson(const std::string& text) {
  Json j;
  EXPECT_TRUE(readJson(text, &j)) << "not one JSON document: " << text;
  for (char c : text) EXPECT_LT(static_cast<unsigned char>(c), 128u) << "JSON must be pure ASCII";
  return j;
}

// Runs news-area with `args` under the locale `lcAll`, standard input from
// `input`; standard output and standard error together.
inline RunResult tool(const std::vector<std::string>& args, const std::string& lcAll = "C.UTF-8",
                      const std::string& input = "", bool separateErr = false) {
  std::vector<std::string> argv = {program("news-area")};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.env = {{"LC_ALL", lcAll}};
  options.input = input;
  options.separateErr = separateErr;
  return runProcess(argv, options);
}

// As tool, with standard output alone in `out` and standard error in `err`.
inline RunResult toolApart(const std::vector<std::string>& args, const std::string& input = "") {
  return tool(args, "C.UTF-8", input, true);
}

#ifndef _WIN32
// For the tests that need a shell around news-area (POSIX only).
inline std::string commandLine(const std::vector<std::string>& args, const std::string& lcAll) {
  std::string line = "LC_ALL=" + lcAll + " " + shellQuote(program("news-area"));
  for (const auto& a : args) line += " " + shellQuote(a);
  return line;
}

// A shell script of `writers` loops run at once, each posting `each`
// messages: news-area with `postArgs` (ending in "--from"), then the sender
// "w<loop>-<i>", standard input from `input`. It prints "FAILED" and the
// sender for every post that failed, and waits for all loops.
inline std::string concurrentPosts(const std::vector<std::string>& postArgs, int writers, int each,
                                   const std::string& input) {
  const std::string post = commandLine(postArgs, "C");
  std::string script;
  for (int w = 0; w < writers; ++w) {
    const std::string who = "w" + std::to_string(w) + "-$i";
    script += "( i=1; while [ $i -le " + std::to_string(each) + " ]; do " + post + " " + who +
              " < " + shellQuote(input) + " > /dev/null || echo FAILED " + who +
              "; i=$((i+1)); done ) & ";
  }
  return script + "wait";
}
#endif

}  // namespace testutil::newsarea
