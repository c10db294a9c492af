// Whole files: read in one go, and replaced so that a reader (or a crash)
// sees the old contents or the new ones, never a mixture. For the robot's
// own files (the subscriber list, news files moved to the archive).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace files {

// Every byte of the file at the DOS path `path` into *out, opened shared for
// reading with the sharing retries. Only a regular file is read, and its
// open never waits (a FIFO answers kStatusNotRegular). 0, or the status of
// the open or the first read that failed (2 for a missing file); *out then
// holds what was read before the failure and must not be taken for the
// file.
int16_t readWholeFile(std::string_view path, std::string* out);

// Makes `bytes` the contents of the file at the DOS path `target`: written
// to a TempFile beside it, synced, renamed over it, the directory synced
// (TempFile::replace). The new file keeps the permission bits, owner and
// group of the old one where the process may set them. On any failure the
// old file stays as it was and no temporary file is left. The temporary
// file's name ends in `tempSuffix` (see TempFile, removeStaleTempFiles).
int16_t replaceFileAtomically(std::string_view target, std::string_view bytes,
                              std::string_view tempSuffix = {});
// The same without the syncs (TempFile::replaceUnsynced).
int16_t replaceFileUnsynced(std::string_view target, std::string_view bytes,
                            std::string_view tempSuffix = {});

}  // namespace files
