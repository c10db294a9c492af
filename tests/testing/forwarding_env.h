// An Env and a File that pass every call to the ones underneath, for tests
// that change a few answers (the clock, a failing read or write) or stop the
// process at a chosen file-system step; and a scope that installs an Env.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace testutil {

// openRegular and the exact doors (openExact, createExact,
// renameExactNoReplace, removeExact, existsExact, modificationTimeExact)
// are left to Env's
// defaults, which go through this Env's openFile, createFile and the rest:
// a fake that changes openFile changes what the exact doors do too.
// createUnnamed is left to its default as well (no unnamed files), so a
// fake that changes createFile sees every new message through it.
class ForwardingEnv : public platform::Env {
 public:
  // The pointer is neither checked nor owned: it must be non-null and stay valid as long as calls
  // are made through this object.
  explicit ForwardingEnv(platform::Env* base) : base_(base) {}

  std::string resolvePath(std::string_view path) override { return base_->resolvePath(path); }
  int16_t openFile(std::string_view path, uint8_t mode,
                   std::unique_ptr<platform::File>* out) override {
    return base_->openFile(path, mode, out);
  }
  int16_t openAppend(std::string_view path, std::unique_ptr<platform::File>* out) override {
    return base_->openAppend(path, out);
  }
  int16_t createFile(std::string_view path, uint8_t mode, bool exclusive,
                     std::unique_ptr<platform::File>* out) override {
    return base_->createFile(path, mode, exclusive, out);
  }
  int16_t findFiles(std::string_view pattern, uint8_t attrMask, bool wantSize,
                    std::vector<platform::DirEntry>* out) override {
    return base_->findFiles(pattern, attrMask, wantSize, out);
  }
  int16_t listRegularFiles(std::string_view native,
                           const std::function<void(std::string_view)>& each) override {
    return base_->listRegularFiles(native, each);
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
  int16_t clearAttributes(std::string_view path) override { return base_->clearAttributes(path); }
  int64_t modificationTime(std::string_view path) override { return base_->modificationTime(path); }
  int16_t syncDirectory(std::string_view path) override { return base_->syncDirectory(path); }
  bool sameEntryExact(std::string_view a, std::string_view b) override {
    return base_->sameEntryExact(a, b);
  }
  int16_t fileAccessExact(std::string_view native, platform::FileAccess* out) override {
    return base_->fileAccessExact(native, out);
  }
  int16_t setFileAccessExact(std::string_view native, const platform::FileAccess& access) override {
    return base_->setFileAccessExact(native, access);
  }
  int64_t fileClockNow() override { return base_->fileClockNow(); }
  int64_t fileChangedExact(std::string_view native) override {
    return base_->fileChangedExact(native);
  }
  platform::LocalTime localTime() override { return base_->localTime(); }
  bool environmentValue(std::string_view name, std::string* value) override {
    return base_->environmentValue(name, value);
  }
  uint32_t millisecondsSinceMidnight() override { return base_->millisecondsSinceMidnight(); }
  void sleepMs(uint32_t ms) override { base_->sleepMs(ms); }
  void seedRandom(uint32_t seed) override { base_->seedRandom(seed); }
  uint32_t randomBelow(uint32_t n) override { return base_->randomBelow(n); }
  int16_t randomBytes(uint8_t* buf, std::size_t n) override { return base_->randomBytes(buf, n); }

 protected:
  // Protected so that an override can do its own work and still reach the real call, as
  // WrappingOpenEnv::openFile does.
  platform::Env* base_;
};

class ForwardingFile : public platform::File {
 public:
  // Takes over the file, which must not be null because the methods use it unchecked.
  explicit ForwardingFile(std::unique_ptr<platform::File> file) : file_(std::move(file)) {}

  int16_t read(uint8_t* buf, std::size_t n, std::size_t* got) override {
    return file_->read(buf, n, got);
  }
  int16_t write(const uint8_t* buf, std::size_t n) override { return file_->write(buf, n); }
  int16_t seek(int64_t pos) override { return file_->seek(pos); }
  int16_t readAt(int64_t pos, uint8_t* buf, std::size_t n, std::size_t* got) override {
    return file_->readAt(pos, buf, n, got);
  }
  int16_t readAtOnce(int64_t pos, uint8_t* buf, std::size_t n, std::size_t* got) override {
    return file_->readAtOnce(pos, buf, n, got);
  }
  int16_t writeAt(int64_t pos, const uint8_t* buf, std::size_t n) override {
    return file_->writeAt(pos, buf, n);
  }
  int16_t size(int64_t* out) override { return file_->size(out); }
  int16_t truncate(int64_t size) override { return file_->truncate(size); }
  int16_t lockRegion(int64_t offset, int64_t length) override {
    return file_->lockRegion(offset, length);
  }
  int16_t unlockRegion(int64_t offset, int64_t length) override {
    return file_->unlockRegion(offset, length);
  }
  int16_t sync() override { return file_->sync(); }
  int16_t linkAs(std::string_view native) override { return file_->linkAs(native); }
  int16_t close() override { return file_->close(); }

 protected:
  std::unique_ptr<platform::File> file_;
};

// An Env whose opened files (openFile) come wrapped in `WrappedFile`, a
// ForwardingFile that changes a few answers.
template <typename WrappedFile>
class WrappingOpenEnv : public ForwardingEnv {
 public:
  explicit WrappingOpenEnv(platform::Env* base) : ForwardingEnv(base) {}
  int16_t openFile(std::string_view path, uint8_t mode,
                   std::unique_ptr<platform::File>* out) override {
    std::unique_ptr<platform::File> real;
    int16_t st = base_->openFile(path, mode, &real);
    if (st == 0) *out = std::make_unique<WrappedFile>(std::move(real));
    return st;
  }
};

// Installs an Env for the life of the object.
class ScopedEnv {
 public:
  // The install call returns the Env it replaces, which is kept for the destructor. Nested scopes
  // must therefore end in reverse order, or an outer Env would be put back too early.
  explicit ScopedEnv(platform::Env* env) : previous_(platform::Env::install(env)) {}
  ~ScopedEnv() { platform::Env::install(previous_); }
  // A copy would put the previous Env back a second time, when its own life ended.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  platform::Env* previous_;
};

}  // namespace testutil
