// An Env that passes every call to the one underneath, for tests that
// change a few answers (the clock, the random numbers) or stop the process
// at a chosen file-system step.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace robottest {

// A subclass overrides the calls it wants to change and reaches the real answer through base_,
// while ScopedEnv makes such an object the installed Env for one scope. Calls that base makes on
// itself do not come back through these overrides.
class ForwardingEnv : public platform::Env {
 public:
  // Keeps a plain pointer and never deletes it, so base must be non-null and outlive this object.
  explicit ForwardingEnv(platform::Env* base) : base_(base) {}

  std::string resolvePath(std::string_view path) override { return base_->resolvePath(path); }
  // The caller gets the File base made, so its reads and writes bypass this class unless an
  // override wraps it.
  int16_t openFile(std::string_view path, uint8_t mode,
                   std::unique_ptr<platform::File>* out) override {
    return base_->openFile(path, mode, out);
  }
  int16_t createFile(std::string_view path, uint8_t mode, bool exclusive,
                     std::unique_ptr<platform::File>* out) override {
    return base_->createFile(path, mode, exclusive, out);
  }
  int16_t findFiles(std::string_view pattern, uint8_t attrMask, bool wantSize,
                    std::vector<platform::DirEntry>* out) override {
    return base_->findFiles(pattern, attrMask, wantSize, out);
  }
  int16_t removeFile(std::string_view path) override { return base_->removeFile(path); }
  int16_t renameNoReplace(std::string_view from, std::string_view to) override {
    return base_->renameNoReplace(from, to);
  }
  int16_t renameReplace(std::string_view from, std::string_view to) override {
    return base_->renameReplace(from, to);
  }
  int16_t makeDirectory(std::string_view path) override { return base_->makeDirectory(path); }
  bool isDirectory(std::string_view path) override { return base_->isDirectory(path); }
  int16_t clearAttributes(std::string_view path) override {
    return base_->clearAttributes(path);
  }
  int64_t modificationTime(std::string_view path) override {
    return base_->modificationTime(path);
  }
  int16_t syncDirectory(std::string_view path) override { return base_->syncDirectory(path); }
  // The two clock calls forward separately: overriding one leaves the other on base's time.
  platform::LocalTime localTime() override { return base_->localTime(); }
  uint32_t millisecondsSinceMidnight() override { return base_->millisecondsSinceMidnight(); }
  void sleepMs(uint32_t ms) override { base_->sleepMs(ms); }
  void seedRandom(uint32_t seed) override { base_->seedRandom(seed); }
  uint32_t randomBelow(uint32_t n) override { return base_->randomBelow(n); }

 protected:
  platform::Env* base_;
};

// Installs an Env for the life of the object.
class ScopedEnv {
 public:
  // The Env that install() replaces is kept for the destructor to put back, so nested scopes must
  // end in reverse order; otherwise an outer Env already gone could be reinstalled.
  explicit ScopedEnv(platform::Env* env) : previous_(platform::Env::install(env)) {}
  ~ScopedEnv() { platform::Env::install(previous_); }
  // A copy would restore previous_ a second time, perhaps over a later install.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  platform::Env* previous_;
};

}  // namespace robottest
