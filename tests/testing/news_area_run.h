// Running the built news-area from the end-to-end tests: the command line,
// standard input from a file, and its JSON output checked as one document.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testing/json_reader.h"
#include "tests/testing/test_util.h"

namespace testutil::newsarea {

inline Json parseJson(const std::string& text) {
  Json j;
  EXPECT_TRUE(readJson(text, &j)) << "not one JSON document: " << text;
  for (char c : text) EXPECT_LT(static_cast<unsigned char>(c), 128u) << "JSON must be pure ASCII";
  return j;
}

// The text in single quotes for the shell.
inline std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q.push_back(c);
    }
  }
  return q + "'";
}

inline std::string commandLine(const std::vector<std::string>& args, const std::string& lcAll) {
  std::string line = "LC_ALL=" + lcAll + " " + quote(program("news-area"));
  for (const auto& a : args) line += " " + quote(a);
  return line;
}

// Runs news-area with `args` under the locale `lcAll`, standard input from
// `input` (written to a file in `dir`), output into a pipe.
inline RunResult tool(const std::vector<std::string>& args, const std::string& lcAll = "C.UTF-8",
                      const TempDir* dir = nullptr, const std::string& input = "") {
  std::string line = commandLine(args, lcAll);
  if (dir) {
    writeFile(*dir / "stdin.txt", input);
    line += " < " + quote((*dir / "stdin.txt").string());
  } else {
    line += " < /dev/null";
  }
  return runCommand(line);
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
              " < " + quote(input) + " > /dev/null || echo FAILED " + who +
              "; i=$((i+1)); done ) & ";
  }
  return script + "wait";
}

}  // namespace testutil::newsarea
