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
#include <memory>
#include <string>

#include "app/program.h"
#include "platform/env.h"
#include "tests/testing/forwarding_env.h"

namespace {

constexpr int kKilledExit = 99;

class FaultEnv : public testutil::ForwardingEnv {
 public:
  FaultEnv(bool kill, long at) : ForwardingEnv(platform::Env::posix()), kill_(kill), at_(at) {}
  FaultEnv(std::string failIn, bool full)
      : ForwardingEnv(platform::Env::posix()),
        kill_(false),
        at_(0),
        failIn_(std::move(failIn)),
        full_(full) {}

  // True when this step is the faulty one (and the fault is a failure).
  bool step() {
    if (++steps_ != at_) return false;
    if (kill_) std::_Exit(kKilledExit);
    return true;
  }
  long steps() const { return steps_; }
  bool killing() const { return kill_ && steps_ + 1 == at_; }

  int16_t createFile(std::string_view path, uint8_t mode, bool exclusive,
                     std::unique_ptr<platform::File>* out) override {
    if (step()) return platform::kStatusDiskFull;
    const bool in = !failIn_.empty() && path.find(failIn_) != std::string_view::npos;
    if (in && !full_) return platform::kStatusDiskFull;
    std::unique_ptr<platform::File> real;
    int16_t st = base_->createFile(path, mode, exclusive, &real);
    if (st == 0) *out = std::make_unique<FaultFile>(this, std::move(real), in);
    return st;
  }
  int16_t openFile(std::string_view path, uint8_t mode,
                   std::unique_ptr<platform::File>* out) override {
    std::unique_ptr<platform::File> real;
    int16_t st = base_->openFile(path, mode, &real);
    if (st == 0) *out = std::make_unique<FaultFile>(this, std::move(real));
    return st;
  }
  int16_t removeFile(std::string_view path) override {
    return step() ? platform::kStatusDiskError : base_->removeFile(path);
  }
  int16_t renameNoReplace(std::string_view from, std::string_view to) override {
    return step() ? platform::kStatusDiskError : base_->renameNoReplace(from, to);
  }
  int16_t renameReplace(std::string_view from, std::string_view to) override {
    return step() ? platform::kStatusDiskError : base_->renameReplace(from, to);
  }
  int16_t makeDirectory(std::string_view path) override {
    return step() ? platform::kStatusDiskError : base_->makeDirectory(path);
  }
  int16_t clearAttributes(std::string_view path) override {
    return step() ? platform::kStatusDiskError : base_->clearAttributes(path);
  }
  int16_t syncDirectory(std::string_view path) override {
    return step() ? platform::kStatusDiskError : base_->syncDirectory(path);
  }

 private:
  class FaultFile : public platform::File {
   public:
    FaultFile(FaultEnv* env, std::unique_ptr<platform::File> f, bool full = false)
        : env_(env), f_(std::move(f)), full_(full) {}
    int16_t read(uint8_t* b, std::size_t n, std::size_t* got) override {
      return f_->read(b, n, got);
    }
    int16_t write(const uint8_t* b, std::size_t n) override {
      // A torn write: half of it reaches the file before the process dies.
      if (env_->killing() && n > 1) f_->write(b, n / 2);
      return env_->step() || full_ ? platform::kStatusDiskFull : f_->write(b, n);
    }
    int16_t seek(int64_t pos) override { return f_->seek(pos); }
    int16_t size(int64_t* out) override { return f_->size(out); }
    int16_t truncate(int64_t size) override {
      return env_->step() ? platform::kStatusDiskError : f_->truncate(size);
    }
    int16_t lockRegion(int64_t o, int64_t l) override { return f_->lockRegion(o, l); }
    int16_t unlockRegion(int64_t o, int64_t l) override { return f_->unlockRegion(o, l); }
    int16_t sync() override { return env_->step() ? platform::kStatusDiskError : f_->sync(); }
    int16_t close() override { return f_->close(); }

   private:
    FaultEnv* env_;
    std::unique_ptr<platform::File> f_;
    bool full_;
  };

  bool kill_;
  long at_;
  std::string failIn_;
  bool full_ = false;
  long steps_ = 0;
};

FaultEnv* makeEnv(char** argv) {
  if (std::strcmp(argv[1], "failin") == 0) return new FaultEnv(std::string(argv[2]), false);
  if (std::strcmp(argv[1], "fullin") == 0) return new FaultEnv(std::string(argv[2]), true);
  return new FaultEnv(std::strcmp(argv[1], "kill") == 0, std::strtol(argv[2], nullptr, 10));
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
  app::runProgram(argc - 2, argv + 2);
}
