// MsgFileArea: the last-read file of a *.MSG directory, `LastRead`: one
// little-endian word a user, the user's number counting from 0.
#include <cstdint>
#include <string>

#include "files/shared_file.h"
#include "formats/msg/msg_file_area.h"
#include "support/coding.h"

namespace msgfmt {

// User 3 has bytes 6 and 7, so the file needs 8. The upper limit keeps that size, at most
// 0x7FFFFFFE, within 31 bits. A bad user, a short file and a failed read all give 0, just as a
// stored 0 does.
int32_t MsgFileArea::getLastRead(int32_t user) {
  if (user < 0 || user > 0x3FFFFFFE) return 0;
  std::string name = base_.lastReadPath();
  int64_t need = 2 * (static_cast<int64_t>(user) + 1);
  if (files::fileSizeByName(name) < need) return 0;
  uint8_t b[2] = {0, 0};
  std::size_t got = 0;
  if (files::readFileBlock(name, b, 2, 2 * static_cast<int64_t>(user), &got) != 0 || got != 2) {
    return 0;
  }
  return support::decodeFixed16(b);
}

void MsgFileArea::setLastRead(int32_t user, int32_t number) {
  if (base_.readOnly() || user < 0 || user > 0x3FFFFFFE || number < 0 || number > 0xFFFF) return;
  std::string name = base_.lastReadPath();
  int64_t need = 2 * (static_cast<int64_t>(user) + 1);
  // The file is grown first to reach the user's word; if that or the read below fails, nothing is
  // written and the caller is not told.
  if (files::fileSizeByName(name) < need && files::extendFile(name, need) != 0) return;
  uint8_t b[2];
  if (files::readFileBlock(name, b, 2, 2 * static_cast<int64_t>(user)) != 0) return;
  support::encodeFixed16(b, static_cast<uint16_t>(number));
  files::writeFileBlock(name, b, 2, 2 * static_cast<int64_t>(user));
}

}  // namespace msgfmt
