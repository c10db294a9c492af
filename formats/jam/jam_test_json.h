// A small JSON reader for the tests: the expected.json files that the
// independent tools wrote beside their bases. Strings come out as UTF-8.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace jamtest {

// One node of a parsed JSON tree: JsonParser fills it in place, and the tests read it through the
// index operators and converters. The member that matches kind holds the data, and the others keep
// their defaults. Children are held by value, so a node owns its whole subtree and references
// handed out last only as long as the root does.
struct Json {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool b = false;
  double num = 0;
  std::string str;
  std::vector<Json> items;
  std::map<std::string, Json> fields;

  // An absent key, or a node that is no object, gives one shared null node, so chained lookups
  // such as j["a"]["b"] need no checks in between.
  const Json& operator[](const std::string& key) const {
    static const Json none;
    auto it = fields.find(key);
    return it == fields.end() ? none : it->second;
  }
  // Unlike the lookup by key, an index past the end throws std::out_of_range.
  const Json& operator[](std::size_t i) const { return items.at(i); }
  // A scalar has no fields, so its size is 0.
  std::size_t size() const { return kind == kArray ? items.size() : fields.size(); }
  // Cuts the fraction off; whole numbers are exact up to 2^53, the range of a double.
  int64_t integer() const { return static_cast<int64_t>(num); }
  bool isNull() const { return kind == kNull; }
  // "0x..." texts as numbers.
  uint32_t hex() const { return static_cast<uint32_t>(std::strtoul(str.c_str(), nullptr, 16)); }
};

// Recursive descent over one shared position, p_: a step that succeeds leaves it just past what it
// read. The parser keeps only a view, so the text must outlive it.
class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : t_(text) {}
  bool parse(Json* out) {
    ok_ = true;
    value(out);
    return ok_;
  }

 private:
  void ws() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\n' || t_[p_] == '\r' || t_[p_] == '\t')) ++p_;
  }
  // The '\0' given at the end matches no token, so callers reach their failure branch without a
  // bounds check of their own.
  char peek() { ws(); return p_ < t_.size() ? t_[p_] : '\0'; }
  // Going to the end makes each enclosing loop see '\0' or a false ok_, so the recursion unwinds
  // without reading on.
  void fail() { ok_ = false; p_ = t_.size(); }
  // For example, 0xE9 takes two bytes: 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
  static void putUtf8(std::string* s, uint32_t cp) {
    if (cp < 0x80) {
      s->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      s->push_back(static_cast<char>(0xC0 | (cp >> 6)));
      s->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      s->push_back(static_cast<char>(0xE0 | (cp >> 12)));
      s->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      s->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      s->push_back(static_cast<char>(0xF0 | (cp >> 18)));
      s->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      s->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      s->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  std::string string() {
    std::string s;
    ++p_;  // opening quote
    while (p_ < t_.size() && t_[p_] != '"') {
      char c = t_[p_++];
      if (c != '\\') {
        s.push_back(c);
        continue;
      }
      if (p_ >= t_.size()) break;
      char e = t_[p_++];
      switch (e) {
        case 'n': s.push_back('\n'); break;
        case 'r': s.push_back('\r'); break;
        case 't': s.push_back('\t'); break;
        case 'b': s.push_back('\b'); break;
        case 'f': s.push_back('\f'); break;
        case 'u': {
          uint32_t cp = static_cast<uint32_t>(std::strtoul(std::string(t_.substr(p_, 4)).c_str(), nullptr, 16));
          p_ += 4;
          // Characters above 0xFFFF come as two escapes: D83D DE00 gives 0x10000 + 0xF400 + 0x200
          // = 0x1F600.
          if (cp >= 0xD800 && cp < 0xDC00 && t_.substr(p_, 2) == "\\u") {
            uint32_t lo = static_cast<uint32_t>(std::strtoul(std::string(t_.substr(p_ + 2, 4)).c_str(), nullptr, 16));
            p_ += 6;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          putUtf8(&s, cp);
          break;
        }
        // The quote, the backslash and the slash stand for themselves.
        default: s.push_back(e); break;
      }
    }
    ++p_;  // closing quote
    return s;
  }
  void value(Json* v) {
    char c = peek();
    if (c == '{') {
      v->kind = Json::kObject;
      ++p_;
      // Tested before the loop, which demands a member each time round; a comma right before the
      // closing brace therefore fails.
      if (peek() == '}') { ++p_; return; }
      while (ok_) {
        if (peek() != '"') return fail();
        std::string key = string();
        if (peek() != ':') return fail();
        ++p_;
        value(&v->fields[key]);
        char d = peek();
        ++p_;
        if (d == '}') return;
        if (d != ',') return fail();
      }
    } else if (c == '[') {
      v->kind = Json::kArray;
      ++p_;
      if (peek() == ']') { ++p_; return; }
      while (ok_) {
        v->items.emplace_back();
        // The reference stays good during the recursion, which adds only to the child's own items.
        value(&v->items.back());
        char d = peek();
        ++p_;
        if (d == ']') return;
        if (d != ',') return fail();
      }
    } else if (c == '"') {
      v->kind = Json::kString;
      v->str = string();
    } else if (t_.substr(p_, 4) == "true") {
      v->kind = Json::kBool; v->b = true; p_ += 4;
    } else if (t_.substr(p_, 5) == "false") {
      v->kind = Json::kBool; p_ += 5;
    } else if (t_.substr(p_, 4) == "null") {
      p_ += 4;
    } else {
      v->kind = Json::kNumber;
      std::size_t start = p_;
      while (p_ < t_.size() && std::string_view("+-0123456789.eE").find(t_[p_]) != std::string_view::npos) ++p_;
      // Nothing consumed means an unknown token or the end of the text.
      if (start == p_) return fail();
      v->num = std::strtod(std::string(t_.substr(start, p_ - start)).c_str(), nullptr);
    }
  }

  std::string_view t_;
  std::size_t p_ = 0;
  bool ok_ = true;
};

// The byte strings of the peer's dumps: a printable ASCII character stands
// for itself, "\\" for a backslash, "\xNN" for any other byte.
inline std::string unescapeBytes(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Tested before "\x", so that an escaped backslash followed by x41 stays the text \x41 and
    // does not become 'A'.
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
      out.push_back('\\');
      ++i;
    } else if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      out.push_back(static_cast<char>(std::strtoul(std::string(s.substr(i + 2, 2)).c_str(), nullptr, 16)));
      i += 3;
    } else {
      // An incomplete escape at the end is also copied as it stands.
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace jamtest
