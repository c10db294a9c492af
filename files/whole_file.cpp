/*
 * Reads a file into a string chunk by chunk, and replaces one by way of a TempFile written beside
 * it. Both replace functions share one path and differ only in whether the replacement is synced.
 */
#include "files/whole_file.h"

#include "files/shared_file.h"
#include "files/temp_file.h"

namespace files {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

}  // namespace

int16_t readWholeFile(std::string_view path, std::string* out) {
  out->clear();
  SharedFile file;
  file.bindFile(path);
  if (!file.openRegularRetry(platform::kModeReadShared)) return lastIoError();
  for (;;) {
    std::size_t old = out->size();
    out->resize(old + kReadChunk);
    std::size_t got = 0;
    bool ok = file.blockReadRetry(reinterpret_cast<uint8_t*>(out->data()) + old, kReadChunk, &got);
    // Cuts off the unfilled tail before ok is looked at, so a failed read leaves only the bytes
    // reported in got.
    out->resize(old + got);
    if (!ok) return lastIoErrorOr(platform::kStatusDiskError);
    // A short read is the end. A file of exactly 65536 bytes takes a second read that gets 0.
    if (got < kReadChunk) return platform::kStatusOk;
  }
}

namespace {

int16_t replaceWhole(std::string_view target, std::string_view bytes, std::string_view tempSuffix,
                     bool durable) {
  TempFile temp;
  int16_t status = temp.createBeside(target, tempSuffix);
  if (status != platform::kStatusOk) return status;
  status = temp.file()->write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // Leaving early destroys temp, which removes its file; target has not been touched yet.
  if (status != platform::kStatusOk) return status;
  return durable ? temp.replace(target) : temp.replaceUnsynced(target);
}

}  // namespace

int16_t replaceFileAtomically(std::string_view target, std::string_view bytes,
                              std::string_view tempSuffix) {
  return replaceWhole(target, bytes, tempSuffix, true);
}

int16_t replaceFileUnsynced(std::string_view target, std::string_view bytes,
                            std::string_view tempSuffix) {
  return replaceWhole(target, bytes, tempSuffix, false);
}

}  // namespace files
