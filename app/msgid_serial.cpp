/*
 * Turns the clock into a number, raises it above the last one issued and prints it as hex. The
 * last serial lives in file-scope variables shared by the whole process, so restoring must come
 * before the first serial of a run and saving after the last.
 */
#include "app/msgid_serial.h"

#include "app/station_files.h"
#include "files/current_time.h"
#include "files/random.h"
#include "files/whole_file.h"

namespace app {
namespace {

// Tells whether g_lastSerial holds a serial at all; g_issued instead marks one not yet saved.
bool g_haveSerial = false;
uint32_t g_lastSerial = 0;
bool g_issued = false;
std::string g_path;

std::string hex8(uint32_t v) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out(8, '0');
  for (int i = 7; i >= 0; --i) {
    out[i] = kDigits[v & 0xF];
    v >>= 4;
  }
  return out;
}

bool parseHex8(std::string_view text, uint32_t* value) {
  if (text.size() != 8) return false;
  uint32_t v = 0;
  for (char c : text) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  *value = v;
  return true;
}

}  // namespace

// With the month taken modulo 8 the largest result is 2090880002, which stays below 2^31.
uint32_t msgIdSerialValue(int month, int day, int hour, int minute, int second, int hundredths,
                          uint32_t random) {
  return static_cast<uint32_t>(month % 8) * 259200000u + static_cast<uint32_t>(day) * 8640000u +
         static_cast<uint32_t>(hour) * 360000u + static_cast<uint32_t>(minute) * 6000u +
         static_cast<uint32_t>(second) * 100u + static_cast<uint32_t>(hundredths) + random;
}

std::string makeMsgIdSerial() {
  platform::LocalTime t = files::localTime();
  uint32_t value = msgIdSerialValue(t.month, t.day, t.hour, t.minute, t.second, t.hundredths,
                                    files::randomBelow(4));
  // An equal value counts as a repeat. When the month count wraps, the clock value drops and
  // serials go on by ones.
  if (g_haveSerial && value <= g_lastSerial) value = g_lastSerial + 1;
  g_haveSerial = true;
  g_lastSerial = value;
  g_issued = true;
  return hex8(value);
}

void restoreMsgIdSerial(std::string_view path) {
  g_path = std::string(path);
  std::string bytes;
  uint32_t last = 0;
  // Eight characters are taken so that the line end written by saveMsgIdSerial is ignored.
  if (files::readWholeFile(path, &bytes) == 0 && parseHex8(bytes.substr(0, 8), &last)) {
    if (!g_haveSerial || last > g_lastSerial) g_lastSerial = last;
    g_haveSerial = true;
  }
}

bool saveMsgIdSerial() {
  if (!g_issued || g_path.empty()) return true;
  g_issued = false;
  return files::replaceFileAtomically(g_path, hex8(g_lastSerial) + "\r\n", kTempSuffix) == 0;
}

const std::string& msgIdSerialPath() { return g_path; }

}  // namespace app
