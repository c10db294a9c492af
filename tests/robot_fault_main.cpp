// news_fault: the robot with one fault at a chosen file-system step, for
// tests only.
//
//   news_fault kill N ARGS...   the process dies at step N, as under SIGKILL:
//                               no destructor, no flush; a write of several
//                               bytes is cut in the middle first
//   news_fault fail N ARGS...   step N answers "disk full" and the run goes on
//   news_fault failin TEXT ARGS...
//                               every create of a file whose path holds TEXT
//                               answers "disk full" (a directory that lets
//                               its files be read and replaced in place but
//                               takes no new one)
//   news_fault fullin TEXT ARGS...
//                               such a create succeeds, but every write to
//                               the new file answers "disk full" (a full
//                               disk with inodes left)
//
// A run that ends normally writes "news_fault steps=K" (the number of steps
// it made) to standard error, so that a test knows how far to go.
//
// Steps are the calls that change the file system: creating a file,
// writing, syncing or cutting one, renaming, deleting, clearing attributes,
// making a directory, syncing a directory. ARGS are those of `news`. A run
// that never reaches step N behaves as `news` does.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/program.h"
#include "platform/console.h"
#include "platform/env.h"
#include "tests/testing/fault_env.h"

namespace {

using testutil::FaultEnv;

FaultEnv* makeEnv(char** argv) {
  const bool full = std::strcmp(argv[1], "fullin") == 0;
  if (full || std::strcmp(argv[1], "failin") == 0) {
    auto* env = new FaultEnv(FaultEnv::kCount, 0);
    env->failCreatesIn(argv[2], full);
    return env;
  }
  return new FaultEnv(std::strcmp(argv[1], "kill") == 0 ? FaultEnv::kKill : FaultEnv::kFail,
                      std::strtol(argv[2], nullptr, 10));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[1], "kill") != 0 && std::strcmp(argv[1], "fail") != 0 &&
                   std::strcmp(argv[1], "failin") != 0 && std::strcmp(argv[1], "fullin") != 0)) {
    return 2;
  }
  static FaultEnv& env = *makeEnv(argv);
  platform::Env::install(&env);
  std::atexit([] { std::fprintf(stderr, "news_fault steps=%ld\n", env.steps()); });
  // argv[2] stands where `news` has its own name.
  std::vector<std::string> args = platform::programArguments(argc, argv, false);
  args.erase(args.begin(), args.begin() + 2);
  app::runProgram(argv[2], args);
}
