// A small JSON reader for the tests that compare our reading of a fixture
// with the independent reader's dump of it. Objects, arrays, strings (with
// \u escapes, turned into UTF-8), numbers, true, false and null; no more.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fixturejson {

// One node of the parsed tree. kind tells which of the other fields carries data; the rest keep
// their defaults. Members are held in key order, not in the order of the text.
struct Value {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Value> items;
  std::map<std::string, Value> members;

  // A missing key, or a value that is not an object, gives a shared null, so chained lookups end
  // in null instead of throwing and the map does not grow.
  const Value& operator[](const std::string& key) const {
    static const Value none;
    auto it = members.find(key);
    return it == members.end() ? none : it->second;
  }
  // Unlike the lookup by key, an index out of range throws.
  const Value& operator[](std::size_t i) const { return items.at(i); }
  bool has(const std::string& key) const { return members.count(key) != 0; }
  // Drops the fraction, so 2.9 gives 2; a value that is not a number gives 0.
  int64_t integer() const { return static_cast<int64_t>(number); }
};

// Recursive descent over one cursor, i_, which each step moves past what it has consumed. The text
// is only viewed, so it must outlive the parser. After a failure the output may be partly filled.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}
  bool parse(Value* out) {
    bool ok = value(out);
    skip();
    // Only white space may follow the value, so "1 2" is refused.
    return ok && i_ == s_.size();
  }

 private:
  void skip() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  bool literal(std::string_view word) {
    // Near the end substr returns fewer characters and the comparison simply fails. The cursor
    // stays put on a mismatch, so the caller can try the next word.
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }
  // Four hex digits reach 0xFFFF at most, so three bytes are enough. For example 0x416 takes the
  // middle branch: 0xC0 | 0x10 and 0x80 | 0x16 give D0 96.
  static void appendUtf8(std::string* out, uint32_t cp) {
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  bool string(std::string* out) {
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    ++i_;
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_++];
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (i_ >= s_.size()) return false;
      // The character after a backslash is consumed in the same turn, so an escaped quote does not
      // end the string; the default case stores it as it stands.
      char e = s_[i_++];
      switch (e) {
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'u': {
          if (i_ + 4 > s_.size()) return false;
          uint32_t cp = static_cast<uint32_t>(std::stoul(std::string(s_.substr(i_, 4)), nullptr, 16));
          i_ += 4;
          appendUtf8(out, cp);
          break;
        }
        default: out->push_back(e); break;
      }
    }
    if (i_ >= s_.size()) return false;
    ++i_;
    return true;
  }
  // The first character after white space picks the kind; objects and arrays call back in here for
  // their contents.
  bool value(Value* v) {
    skip();
    if (i_ >= s_.size()) return false;
    char c = s_[i_];
    if (c == '{') {
      v->kind = Value::kObject;
      ++i_;
      skip();
      // The empty object needs its own exit because the loop insists on a key. After a comma there
      // is no such exit, so a trailing comma is refused.
      if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
      for (;;) {
        skip();
        std::string key;
        if (!string(&key)) return false;
        skip();
        if (i_ >= s_.size() || s_[i_++] != ':') return false;
        if (!value(&v->members[key])) return false;
        skip();
        if (i_ < s_.size() && s_[i_] == ',') { ++i_; continue; }
        if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
        return false;
      }
    }
    if (c == '[') {
      v->kind = Value::kArray;
      ++i_;
      skip();
      if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
      for (;;) {
        // The element is added first and parsed in place. Nested values go into the element's own
        // containers, so this vector does not grow while the pointer is in use.
        v->items.emplace_back();
        if (!value(&v->items.back())) return false;
        skip();
        if (i_ < s_.size() && s_[i_] == ',') { ++i_; continue; }
        if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
        return false;
      }
    }
    if (c == '"') {
      v->kind = Value::kString;
      return string(&v->text);
    }
    if (literal("true")) { v->kind = Value::kBool; v->boolean = true; return true; }
    if (literal("false")) { v->kind = Value::kBool; return true; }
    if (literal("null")) { v->kind = Value::kNull; return true; }
    std::size_t start = i_;
    while (i_ < s_.size() && (std::string_view("+-.eE0123456789").find(s_[i_]) != std::string_view::npos)) ++i_;
    // An empty run means that the character starts no value at all.
    if (start == i_) return false;
    v->kind = Value::kNumber;
    v->number = std::stod(std::string(s_.substr(start, i_ - start)));
    return true;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// Pass a fresh Value: strings and arrays are appended to, and nothing is cleared first.
inline bool parse(std::string_view text, Value* out) { return Parser(text).parse(out); }

// The byte strings of the peer's dump: "\\" is a backslash, "\xNN" a byte.
inline std::string unescapeBytes(std::string_view s) {
  std::string out;
  // Works from left to right and consumes a doubled backslash as a pair, so \\x41 becomes a
  // backslash followed by the text x41, while \x41 becomes the letter A. A backslash that starts
  // neither form is copied as it is.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
      out.push_back('\\');
      ++i;
    } else if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 2, 2)), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace fixturejson
