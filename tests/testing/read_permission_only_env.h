// An Env of a user who may read a base but owns none of it, as the kernel
// answers such a user: every open for writing, every create, rename,
// delete or new directory is refused.
#pragma once

#include <memory>
#include <string_view>

#include "platform/env.h"
#include "tests/testing/forwarding_env.h"

namespace testutil {

// Sits in front of another Env, reached through base_, and decides each overridden call by itself
// before that Env sees it. The three opens that take a mode pass on when its low four bits are
// zero; the other overrides answer kStatusAccessDenied at once. It keeps no state of its own, and
// calls not overridden here behave as ForwardingEnv defines them.
class ReadPermissionOnly final : public ForwardingEnv {
 public:
  using ForwardingEnv::ForwardingEnv;
  int16_t openFile(std::string_view path, uint8_t mode,
                   std::unique_ptr<platform::File>* out) override {
    // Only the low four bits decide: 0x40 gives 0 and goes on to base_, 0x42 gives 2 and is
    // refused. A refusal leaves `out` untouched.
    if ((mode & 0x0F) != 0) return platform::kStatusAccessDenied;
    return base_->openFile(path, mode, out);
  }
  int16_t openRegular(std::string_view path, uint8_t mode,
                      std::unique_ptr<platform::File>* out) override {
    if ((mode & 0x0F) != 0) return platform::kStatusAccessDenied;
    return base_->openRegular(path, mode, out);
  }
  int16_t openExact(std::string_view native, uint8_t mode, std::unique_ptr<platform::File>* out,
                    int64_t* size) override {
    // A refusal sets neither `out` nor `size`, so callers must check the status first.
    if ((mode & 0x0F) != 0) return platform::kStatusAccessDenied;
    return base_->openExact(native, mode, out, size);
  }
  // No mode to test here, so the refusal is unconditional.
  int16_t openAppend(std::string_view, std::unique_ptr<platform::File>*) override {
    return platform::kStatusAccessDenied;
  }
  int16_t createFile(std::string_view, uint8_t, bool, std::unique_ptr<platform::File>*) override {
    return platform::kStatusAccessDenied;
  }
  int16_t createExact(std::string_view, std::unique_ptr<platform::File>*) override {
    return platform::kStatusAccessDenied;
  }
  // The path is not looked at, so a missing file also gives access denied.
  int16_t removeFile(std::string_view) override { return platform::kStatusAccessDenied; }
  int16_t removeExact(std::string_view) override { return platform::kStatusAccessDenied; }
  int16_t renameNoReplace(std::string_view, std::string_view) override {
    return platform::kStatusAccessDenied;
  }
  int16_t renameExactNoReplace(std::string_view, std::string_view) override {
    return platform::kStatusAccessDenied;
  }
  int16_t renameReplace(std::string_view, std::string_view) override {
    return platform::kStatusAccessDenied;
  }
  int16_t makeDirectory(std::string_view) override { return platform::kStatusAccessDenied; }
};

}  // namespace testutil
