#include "app/subscriber_list.h"

#include <algorithm>

#include "app/report.h"
#include "app/station_files.h"
#include "files/shared_file.h"
#include "files/text_file.h"
#include "files/whole_file.h"
#include "support/strings.h"

namespace app {
namespace {

uint8_t rotateRight(uint8_t b) { return static_cast<uint8_t>((b >> 1) | (b << 7)); }
uint8_t rotateLeft(uint8_t b) { return static_cast<uint8_t>((b << 1) | (b >> 7)); }

// Replaces the leftmost occurrence again and again. The replacement byte is
// no escape character, so no new occurrence forms across it and the search
// can go on behind it.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

}  // namespace

std::string scrambleSubscriberLine(std::string_view entry, uint16_t key) {
  std::string out;
  out.reserve(entry.size() + 8);
  for (std::size_t i = 0; i < entry.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(entry[i]) ^ static_cast<uint8_t>(key & 0xFF);
    out.push_back(static_cast<char>(rotateRight(b)));
    key = static_cast<uint16_t>(key + (i + 1));
  }
  std::string escaped;
  escaped.reserve(out.size() + 8);
  // One pass gives the same text as replacing the leftmost byte again and
  // again: the escapes hold none of the three bytes.
  for (char c : out) {
    if (c == '\r') {
      escaped += "~~~";
    } else if (c == '\n') {
      escaped += "###";
    } else if (c == '\x1A') {
      escaped += "^^^";
    } else {
      escaped.push_back(c);
    }
  }
  return escaped;
}

std::string decodeSubscriberLine(std::string_view line, uint16_t key) {
  std::string text(line);
  replaceAll(text, "~~~", "\r");
  replaceAll(text, "###", "\n");
  replaceAll(text, "^^^", "\x1A");
  for (std::size_t i = 0; i < text.size(); ++i) {
    uint8_t b = rotateLeft(static_cast<uint8_t>(text[i]));
    text[i] = static_cast<char>(b ^ static_cast<uint8_t>(key & 0xFF));
    key = static_cast<uint16_t>(key + (i + 1));
  }
  return text;
}

std::string encodeSubscriberLine(std::string_view name, std::string_view addressText,
                                 uint16_t key) {
  std::string safeName(name);
  std::replace(safeName.begin(), safeName.end(), kEntrySeparator, ' ');
  // The key at a position depends on the position alone, so a blank put in
  // front of the name moves every byte of the entry under another key: a
  // few blanks give a line that decodes back exactly and does not begin
  // with 0xFF. A blank behind the name would leave an ambiguity inside the
  // name, or a first byte of 0xFF, as it was.
  for (std::string entry = safeName + kEntrySeparator + std::string(addressText);
       entry.size() <= support::kMaxString; entry.insert(entry.begin(), ' ')) {
    std::string line = scrambleSubscriberLine(entry, key);
    if (line.size() <= support::kMaxString && line[0] != kEntrySeparator &&
        decodeSubscriberLine(line, key) == entry) {
      return line;
    }
  }
  return std::string();
}

bool decodeSubscriberEntry(std::string_view line, uint16_t key, std::string* name,
                           std::string* addressText) {
  if (line.empty() || line == kRemovedMark) return false;
  std::string entry = decodeSubscriberLine(line, key);
  std::size_t sep = entry.find(kEntrySeparator);
  if (sep == std::string::npos) return false;
  *name = support::trimBoth(entry.substr(0, sep), ' ');
  *addressText = entry.substr(sep + 1);
  return true;
}

SubscriberList::SubscriberList(uint16_t key) : key_(key), rows_(kSubscriberRows) {}

SubscriberList::ReadResult SubscriberList::read(std::string_view path) {
  rows_.assign(kSubscriberRows, std::string());
  extra_.clear();
  if (!files::fileExists(path)) {
    // A name that exists as something else than a file is not "missing":
    // creating the list there would fail anyway.
    return files::dirExists(path) ? ReadResult::kUnreadable : ReadResult::kMissing;
  }
  // A read that broke off is not the end of the list: rewriting what came
  // before would drop every subscriber after it.
  std::vector<std::string> lines;
  int16_t status = platform::kStatusOk;
  if (!files::readTextLines(path, &lines, &status)) {
    return status == platform::kStatusNotRegular ? ReadResult::kNotAFile : ReadResult::kUnreadable;
  }
  for (std::size_t n = 0; n < lines.size(); ++n) {
    if (n < rows_.size()) {
      rows_[n] = std::move(lines[n]);
    } else {
      extra_.push_back(std::move(lines[n]));
    }
  }
  return ReadResult::kOk;
}

bool SubscriberList::write(std::string_view path) { return writeAside(path) && commitAside(path); }

bool SubscriberList::writeAside(std::string_view path) {
  std::vector<std::string> sorted = rows_;
  for (auto& r : sorted) {
    if (r.empty()) r = std::string(kRemovedMark);
  }
  // Unsigned byte order, a prefix first: the free rows (now the mark) go
  // behind every entry that does not begin with 0xFF.
  std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<uint8_t>(x) < static_cast<uint8_t>(y);
    });
  });
  std::string bytes;
  for (const auto& r : sorted) {
    if (r != kRemovedMark) bytes += r;
    bytes += "\r\n";
  }
  for (const auto& r : extra_) {
    bytes += r;
    bytes += "\r\n";
  }
  // The table itself stays as it is: a removed row is not reused within the
  // run, however often the file is written.
  // Closed once synced: the rename then has nothing left to sync, and a
  // confirmation that waits for it waits for as few steps as can be.
  bool ok =
      aside_.createBeside(path, kTempSuffix) == 0 &&
      aside_.file()->write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) == 0 &&
      aside_.file()->sync() == 0 && aside_.close() == 0;
  if (!ok) aside_.discard();
  return ok;
}

bool SubscriberList::commitAside(std::string_view path) {
  bool ok = aside_.active() && aside_.replace(path) == 0;
  aside_.discard();
  return ok;
}

void SubscriberList::dropAside() { aside_.discard(); }

int SubscriberList::find(std::string_view addressText) const {
  for (int i = 0; i < kSubscriberRows; ++i) {
    if (rows_[i].empty()) break;
    std::string name, address;
    if (decodeSubscriberEntry(rows_[i], key_, &name, &address) && address == addressText) {
      return i;
    }
  }
  return -1;
}

bool SubscriberList::add(std::string_view name, std::string_view addressText, int* at) {
  for (int i = 0; i < kSubscriberRows; ++i) {
    if (rows_[i].empty()) {
      std::string line = encodeSubscriberLine(name, addressText, key_);
      if (line.empty()) return false;
      rows_[i] = line;
      if (at) *at = i;
      return true;
    }
  }
  return false;
}

void SubscriberList::remove(int row) {
  if (row >= 0 && row < kSubscriberRows) rows_[row] = std::string(kRemovedMark);
}

void SubscriberList::restoreRow(int row, std::string line) {
  if (row >= 0 && row < kSubscriberRows) rows_[row] = std::move(line);
}

bool SubscriberList::full() const {
  return std::none_of(rows_.begin(), rows_.end(), [](const std::string& r) { return r.empty(); });
}

void reportListFull(const SubscriberList& list) {
  if (list.extraLines().empty()) return;
  reportLine(cp866("Список подписчиков полон: строки файла после 200-й сохранены, но не "
                   "обслуживаются!"),
             kColorError);
}

}  // namespace app
