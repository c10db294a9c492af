// An Env that stops the process, or fails one call, at a chosen step that
// changes the file system: for tests that show a write survives a kill at
// any point of it.
//
// Steps are the calls that change what is on disk: creating a file (also
// an unnamed one), writing (also appending), syncing or cutting one,
// linking an unnamed file in under its name, renaming, deleting,
// clearing attributes, giving access, making a directory, syncing a
// directory. Steps are counted from 1 from the moment the Env is made.
//
//   kKill  at step N the process ends at once, as under SIGKILL: no
//          destructor runs, no lock is given back but by the process's
//          end, nothing is flushed; a write of several bytes is cut in the
//          middle first (half of it reaches the file) unless tearing is
//          turned off (then none of it does).
//   kFail  step N answers "disk full" (or a disk error) and the run goes on.
//   kCount nothing fails; steps() tells how many there were, and, when
//          tracing, trace() what each one was.
//
// failCreatesIn: every create of a file whose path holds the text answers
// "disk full" (a directory that lets its files be read and replaced in
// place but takes no new one); with `full`, such a create succeeds but
// every write to the new file answers "disk full" (a full disk with inodes
// left).
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/testing/forwarding_env.h"

namespace testutil {

class FaultEnv : public ForwardingEnv {
 public:
  enum Mode { kCount, kKill, kFail };
  static constexpr int kKilledExit = 99;

  FaultEnv(Mode mode, long at, platform::Env* base = platform::Env::posix())
      : ForwardingEnv(base), mode_(mode), at_(at) {}

  void failCreatesIn(std::string text, bool full = false) {
    failIn_ = std::move(text);
    fullIn_ = full;
  }
  // A file system without unnamed files: createUnnamed answers 1, so the
  // writers take their other road (a temporary name and a rename).
  void withoutUnnamedFiles(bool on) { noUnnamed_ = on; }
  // Whether a killed write leaves its first half (default) or nothing.
  void tearWrites(bool on) { tear_ = on; }
  // Keeps a line per step ("write base.jhr 122 bytes"), for a test that
  // names the step a kill came before.
  void keepTrace(bool on) { tracing_ = on; }

  long steps() const { return steps_; }
  const std::vector<std::string>& trace() const { return trace_; }

  // True when this step is the one that fails. A kill ends the process here.
  bool step(std::string_view what, std::string_view path) {
    ++steps_;
    if (tracing_) trace_.push_back(std::string(what) + " " + std::string(lastName(path)));
    if (steps_ != at_ || mode_ == kCount) return false;
    if (mode_ == kKill) std::_Exit(kKilledExit);
    return true;
  }
  bool tearsNext() const { return tear_ && mode_ == kKill && steps_ + 1 == at_; }

  int16_t createFile(std::string_view path, uint8_t mode, bool exclusive,
                     std::unique_ptr<platform::File>* out) override {
    if (step("create", path)) return platform::kStatusDiskFull;
    if (refusesCreate(path)) return platform::kStatusDiskFull;
    return wrap(path, base_->createFile(path, mode, exclusive, out), out, fullIn(path));
  }
  int16_t openFile(std::string_view path, uint8_t mode,
                   std::unique_ptr<platform::File>* out) override {
    return wrap(path, base_->openFile(path, mode, out), out);
  }
  int16_t openRegular(std::string_view path, uint8_t mode,
                      std::unique_ptr<platform::File>* out) override {
    return wrap(path, base_->openRegular(path, mode, out), out);
  }
  int16_t openAppend(std::string_view path, std::unique_ptr<platform::File>* out) override {
    return wrap(path, base_->openAppend(path, out), out);
  }
  int16_t openExact(std::string_view native, uint8_t mode, std::unique_ptr<platform::File>* out,
                    int64_t* size) override {
    return wrap(native, base_->openExact(native, mode, out, size), out);
  }
  int16_t createExact(std::string_view native, std::unique_ptr<platform::File>* out) override {
    if (step("create", native)) return platform::kStatusDiskFull;
    if (refusesCreate(native)) return platform::kStatusDiskFull;
    return wrap(native, base_->createExact(native, out), out, fullIn(native));
  }
  // Traced as "create in DIR": the file has no name of its own yet.
  int16_t createUnnamed(std::string_view native, std::unique_ptr<platform::File>* out) override {
    if (noUnnamed_) return platform::Env::createUnnamed(native, out);
    std::string_view dir = native;
    while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
    if (step("create in", dir)) return platform::kStatusDiskFull;
    if (refusesCreate(native)) return platform::kStatusDiskFull;
    return wrap(native, base_->createUnnamed(native, out), out, fullIn(native));
  }
  int16_t removeFile(std::string_view path) override {
    return step("remove", path) ? platform::kStatusDiskError : base_->removeFile(path);
  }
  int16_t removeExact(std::string_view native) override {
    return step("remove", native) ? platform::kStatusDiskError : base_->removeExact(native);
  }
  int16_t renameNoReplace(std::string_view from, std::string_view to) override {
    return step("rename", to) ? platform::kStatusDiskError : base_->renameNoReplace(from, to);
  }
  int16_t renameExactNoReplace(std::string_view from, std::string_view to) override {
    return step("rename", to) ? platform::kStatusDiskError : base_->renameExactNoReplace(from, to);
  }
  int16_t renameReplace(std::string_view from, std::string_view to) override {
    return step("rename", to) ? platform::kStatusDiskError : base_->renameReplace(from, to);
  }
  int16_t makeDirectory(std::string_view path) override {
    return step("mkdir", path) ? platform::kStatusDiskError : base_->makeDirectory(path);
  }
  int16_t clearAttributes(std::string_view path) override {
    return step("chmod", path) ? platform::kStatusDiskError : base_->clearAttributes(path);
  }
  int16_t setFileAccessExact(std::string_view native, const platform::FileAccess& access) override {
    return step("chmod", native) ? platform::kStatusDiskError
                                 : base_->setFileAccessExact(native, access);
  }
  int16_t syncDirectory(std::string_view path) override {
    return step("syncdir", path) ? platform::kStatusDiskError : base_->syncDirectory(path);
  }

 private:
  // A file whose changes are steps.
  class FaultFile final : public ForwardingFile {
   public:
    FaultFile(FaultEnv* env, std::string name, std::unique_ptr<platform::File> f, bool full)
        : ForwardingFile(std::move(f)), env_(env), name_(std::move(name)), full_(full) {}
    int16_t write(const uint8_t* b, std::size_t n) override {
      if (env_->tearsNext() && n > 1) file_->write(b, n / 2);
      return env_->step(what("write", n), name_) || full_ ? platform::kStatusDiskFull
                                                          : file_->write(b, n);
    }
    int16_t writeAt(int64_t pos, const uint8_t* b, std::size_t n) override {
      if (env_->tearsNext() && n > 1) file_->writeAt(pos, b, n / 2);
      return env_->step(what("write", n), name_) || full_ ? platform::kStatusDiskFull
                                                          : file_->writeAt(pos, b, n);
    }
    int16_t truncate(int64_t size) override {
      return env_->step("truncate", name_) ? platform::kStatusDiskError : file_->truncate(size);
    }
    int16_t sync() override {
      return env_->step("sync", name_) ? platform::kStatusDiskError : file_->sync();
    }
    int16_t linkAs(std::string_view native) override {
      return env_->step("link", native) ? platform::kStatusDiskError : file_->linkAs(native);
    }

   private:
    static std::string what(const char* verb, std::size_t n) {
      return std::string(verb) + " " + std::to_string(n) + " bytes of";
    }
    FaultEnv* env_;
    std::string name_;
    bool full_;  // every write fails, as on a full disk
  };

  static std::string_view lastName(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
  }
  bool matches(std::string_view path) const {
    return !failIn_.empty() && path.find(failIn_) != std::string_view::npos;
  }
  bool refusesCreate(std::string_view path) const { return matches(path) && !fullIn_; }
  bool fullIn(std::string_view path) const { return matches(path) && fullIn_; }
  int16_t wrap(std::string_view path, int16_t status, std::unique_ptr<platform::File>* out,
               bool full = false) {
    if (status == platform::kStatusOk) {
      *out = std::make_unique<FaultFile>(this, std::string(path), std::move(*out), full);
    }
    return status;
  }

  Mode mode_;
  long at_;
  std::string failIn_;
  bool fullIn_ = false;
  bool tracing_ = false;
  bool tear_ = true;
  bool noUnnamed_ = false;
  long steps_ = 0;
  std::vector<std::string> trace_;
};

}  // namespace testutil
