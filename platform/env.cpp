// What Env is on every platform: the installed wrapper, and the defaults
// that need more than the header.
#include "platform/env.h"

namespace platform {

namespace {
Env* g_installed = nullptr;
}  // namespace

// For wrappers that do not forward it: open or create, then stand at the end.
int16_t Env::openAppend(std::string_view path, std::unique_ptr<File>* out) {
  int16_t st = openFile(path, kModeReadWriteShared, out);
  if (st == kStatusFileNotFound) st = createFile(path, kModeReadWriteShared, true, out);
  if (st != kStatusOk) return st;
  int64_t size = 0;
  st = (*out)->size(&size);
  if (st == kStatusOk) st = (*out)->seek(size);
  if (st != kStatusOk) out->reset();
  return st;
}

Env* Env::current() { return g_installed ? g_installed : posix(); }

Env* Env::install(Env* env) {
  Env* previous = current();
  g_installed = env;
  return previous;
}

}  // namespace platform
