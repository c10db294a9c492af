// A small strict JSON reader for the tests: the dumps that independent tools
// wrote beside their fixtures, and what news-area --json prints for scripts.
// Strings come back as UTF-8.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testutil {

// Parses JSON text by recursive descent into a tree of plain structs that tests then index like
// nested maps and arrays. A single cursor runs forward through the text and each parsing step
// moves it past what it accepted, so a caller goes on from where its callee stopped. Any failure
// passes up as false without rewinding, and the tree may then be half filled. Apart from the
// parser, a helper turns escaped byte dumps back into raw bytes.
struct Json {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> members;

  // A missing key gives one shared null value instead of an exception, so a chained lookup such as
  // j["a"]["b"] works when "a" is absent. Use has() to tell an absent key from an explicit null.
  const Json& operator[](const std::string& key) const {
    static const Json none;
    auto it = members.find(key);
    return it == members.end() ? none : it->second;
  }
  // Unlike a missing key, an index out of range throws std::out_of_range.
  const Json& operator[](std::size_t i) const { return items.at(i); }
  bool has(const std::string& key) const { return members.count(key) != 0; }
  bool isNull() const { return kind == kNull; }
  // For anything but an array this counts members, so a string or a number gives 0.
  std::size_t size() const { return kind == kArray ? items.size() : members.size(); }
  int64_t integer() const { return static_cast<int64_t>(number); }
  // "0x..." texts as numbers.
  uint32_t hex() const { return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16)); }
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view s) : s_(s) {}

  // False unless the whole input (blanks around it allowed) is one value.
  bool read(Json* out) {
    if (!value(out, 0)) return false;
    blanks();
    return pos_ == s_.size();
  }

 private:
  void blanks() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t')) {
      ++pos_;
    }
  }
  // Moves the cursor only on a match, so several words can be tried in turn at the same place.
  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  // Picks the length by the size of the code point: 0x20AC takes the three-byte branch and becomes
  // E2 82 AC.
  static void appendUtf8(std::string* out, uint32_t cp) {
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  bool hex4(uint32_t* cp) {
    if (pos_ + 4 > s_.size()) return false;
    *cp = 0;
    for (int i = 0; i < 4; ++i) {
      char h = s_[pos_++];
      *cp <<= 4;
      if (h >= '0' && h <= '9')
        *cp |= static_cast<uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f')
        *cp |= static_cast<uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        *cp |= static_cast<uint32_t>(h - 'A' + 10);
      else
        return false;
    }
    return true;
  }
  bool string(std::string* out) {
    if (pos_ >= s_.size() || s_[pos_] != '"') return false;
    ++pos_;
    while (pos_ < s_.size()) {
      // Unsigned, because where char is signed the bytes of UTF-8 text would be negative and fail
      // the control character test below.
      unsigned char c = static_cast<unsigned char>(s_[pos_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;  // raw control characters are not JSON
      if (c != '\\') {
        out->push_back(static_cast<char>(c));
        continue;
      }
      if (pos_ >= s_.size()) return false;
      char e = s_[pos_++];
      switch (e) {
        case '"':
        case '\\':
        case '/': out->push_back(e); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'u': {
          uint32_t cp = 0;
          if (!hex4(&cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {  // a surrogate pair
            uint32_t low = 0;
            if (!literal("\\u") || !hex4(&low) || low < 0xDC00 || low >= 0xE000) return false;
            // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          appendUtf8(out, cp);
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  // Fills `out` in place without clearing it first, so it must be a fresh Json; text and items
  // would otherwise add to the old ones.
  bool value(Json* out, int depth) {
    // Bounds the recursion: the outermost value has depth 0, so 41 nested arrays pass and a 42nd
    // fails.
    if (depth > 40) return false;
    blanks();
    if (pos_ >= s_.size()) return false;
    char c = s_[pos_];
    if (c == '"') {
      out->kind = Json::kString;
      return string(&out->text);
    }
    if (c == '[') {
      out->kind = Json::kArray;
      ++pos_;
      blanks();
      // The empty array is settled before the loop, where a value must follow; this is also why
      // "[1,]" fails.
      if (pos_ < s_.size() && s_[pos_] == ']') return ++pos_, true;
      for (;;) {
        out->items.emplace_back();
        if (!value(&out->items.back(), depth + 1)) return false;
        blanks();
        if (pos_ < s_.size() && s_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (pos_ < s_.size() && s_[pos_] == ']') return ++pos_, true;
        return false;
      }
    }
    if (c == '{') {
      out->kind = Json::kObject;
      ++pos_;
      blanks();
      if (pos_ < s_.size() && s_[pos_] == '}') return ++pos_, true;
      for (;;) {
        blanks();
        std::string key;
        if (!string(&key)) return false;
        blanks();
        if (pos_ >= s_.size() || s_[pos_++] != ':') return false;
        // Must come before members[key], which creates the entry.
        if (out->members.count(key)) return false;  // a duplicate key is a writer's bug
        if (!value(&out->members[key], depth + 1)) return false;
        blanks();
        if (pos_ < s_.size() && s_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (pos_ < s_.size() && s_[pos_] == '}') return ++pos_, true;
        return false;
      }
    }
    if (literal("true")) return out->kind = Json::kBool, out->boolean = true, true;
    if (literal("false")) return out->kind = Json::kBool, true;
    // Nothing to set: a fresh Json is already null.
    if (literal("null")) return true;
    std::size_t start = pos_;
    if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
    while (pos_ < s_.size() &&
           ((s_[pos_] >= '0' && s_[pos_] <= '9') || s_[pos_] == '.' || s_[pos_] == 'e' ||
            s_[pos_] == 'E' || s_[pos_] == '+' || s_[pos_] == '-')) {
      ++pos_;
    }
    if (pos_ == start) return false;
    // strtod needs a terminating zero, which a string_view doesn't promise.
    std::string digits(s_.substr(start, pos_ - start));
    char* end = nullptr;
    out->kind = Json::kNumber;
    out->number = std::strtod(digits.c_str(), &end);
    // The scan above takes any mix of number characters; strtod must use them all, so "1-2" fails
    // because it stops after the 1.
    return end == digits.c_str() + digits.size();
  }

  // A view, not a copy: the text must outlive the reader.
  std::string_view s_;
  std::size_t pos_ = 0;
};

inline bool readJson(std::string_view text, Json* out) { return JsonReader(text).read(out); }

// The byte strings of the independent tools' dumps: a printable ASCII
// character stands for itself, "\\" for a backslash, "\xNN" for any other
// byte.
inline std::string unescapeBytes(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Tested before \x, so an escaped backslash followed by x41 stays a backslash and the text
    // "x41".
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
      out.push_back('\\');
      ++i;
    } else if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      out.push_back(
          static_cast<char>(std::strtoul(std::string(s.substr(i + 2, 2)).c_str(), nullptr, 16)));
      // Three here and one from the loop step over the four characters of \xNN.
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace testutil
