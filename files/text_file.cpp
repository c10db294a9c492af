// Line files in code page 866.
//
// Files come from DOS editors (CR LF, often a Ctrl-Z at the end) and from
// Linux ones (LF alone); both read the same. What we write is CR LF, the
// form every FidoNet program expects.
#include "files/text_file.h"

#include <cstring>

namespace files {

namespace {

constexpr std::size_t kReadChunk = 16384;
constexpr std::size_t kWriteChunk = 8192;
constexpr char kCtrlZ = '\x1a';

}  // namespace

bool TextReader::open(std::string_view path) {
  close();
  openStatus_ = platform::Env::current()->openRegular(path, platform::kModeReadShared, &file_);
  if (openStatus_ != platform::kStatusOk) file_.reset();
  return openStatus_ == platform::kStatusOk;
}

bool TextReader::fill() {
  if (eof_ || !file_) return false;
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  std::size_t old = buf_.size();
  buf_.resize(old + kReadChunk);
  std::size_t got = 0;
  int16_t status = file_->read(reinterpret_cast<uint8_t*>(buf_.data() + old), kReadChunk, &got);
  buf_.resize(old + (status == platform::kStatusOk ? got : 0));
  if (status != platform::kStatusOk) failed_ = true;
  if (status != platform::kStatusOk || got == 0) eof_ = true;
  return got > 0;
}

bool TextReader::readLine(std::string* line) {
  line->clear();
  if (!file_) return false;
  std::size_t scanned = pos_;
  for (;;) {
    std::size_t end = scanned;
    while (end < buf_.size() && buf_[end] != '\n' && buf_[end] != kCtrlZ) ++end;
    if (end < buf_.size()) {
      bool ctrlZ = buf_[end] == kCtrlZ;
      std::size_t len = end - pos_;
      // A CR right before the end mark is the end of that line too.
      if (len > 0 && buf_[end - 1] == '\r') --len;
      line->assign(buf_, pos_, len);
      if (ctrlZ) {
        // Nothing after the end mark is text; the bytes before it on the
        // same line still are.
        buf_.clear();
        pos_ = 0;
        eof_ = true;
        file_.reset();
        return !line->empty();
      }
      pos_ = end + 1;
      return true;
    }
    scanned = end;
    std::size_t before = pos_;
    if (!fill()) {
      // The last line without a line end.
      if (pos_ >= buf_.size()) return false;
      std::size_t len = buf_.size() - pos_;
      if (buf_.back() == '\r') --len;  // a CR LF cut after its CR
      line->assign(buf_, pos_, len);
      pos_ = buf_.size();
      return true;
    }
    scanned -= before - pos_;  // fill() moved the unread bytes to the front
  }
}

void TextReader::close() {
  file_.reset();
  buf_.clear();
  pos_ = 0;
  eof_ = false;
  failed_ = false;
}

bool readTextLines(std::string_view path, std::vector<std::string>* lines, int16_t* status) {
  lines->clear();
  TextReader reader;
  if (!reader.open(path)) {
    if (status) *status = reader.openStatus();
    return false;
  }
  std::string line;
  while (reader.readLine(&line)) lines->push_back(line);
  bool broken = reader.failed();
  reader.close();
  if (status) *status = broken ? platform::kStatusDiskError : platform::kStatusOk;
  return !broken;
}

bool TextWriter::openAppend(std::string_view path) {
  close();
  failed_ = false;
  if (platform::Env::current()->openAppend(path, &file_) != platform::kStatusOk) {
    file_.reset();
    return false;
  }
  int64_t size = 0;
  if (file_->size(&size) != platform::kStatusOk) {
    file_.reset();
    return false;
  }
  // A DOS editor's end mark would hide everything appended behind it.
  if (size > 0) {
    uint8_t last = 0;
    std::size_t got = 0;
    if (file_->seek(size - 1) == platform::kStatusOk &&
        file_->read(&last, 1, &got) == platform::kStatusOk && got == 1 &&
        last == static_cast<uint8_t>(kCtrlZ)) {
      --size;
      file_->truncate(size);
    }
  }
  if (file_->seek(size) != platform::kStatusOk) {
    file_.reset();
    return false;
  }
  return true;
}

bool TextWriter::create(std::string_view path) {
  close();
  failed_ = false;
  if (platform::Env::current()->createFile(path, platform::kModeReadWriteShared, false, &file_) !=
      platform::kStatusOk) {
    file_.reset();
    return false;
  }
  return true;
}

bool TextWriter::write(std::string_view bytes) {
  if (!file_) return false;
  pending_.append(bytes);
  if (pending_.size() >= kWriteChunk) return flush();
  return !failed_;
}

bool TextWriter::writeLine(std::string_view line) {
  if (!file_) return false;
  pending_.append(line);
  pending_.append("\r\n");
  if (pending_.size() >= kWriteChunk) return flush();
  return !failed_;
}

bool TextWriter::flush() {
  if (!file_) return false;
  if (!pending_.empty()) {
    if (file_->write(reinterpret_cast<const uint8_t*>(pending_.data()), pending_.size()) !=
        platform::kStatusOk) {
      failed_ = true;
    }
    pending_.clear();
  }
  return !failed_;
}

bool TextWriter::sync() {
  if (!flush()) return false;
  if (file_->sync() != platform::kStatusOk) failed_ = true;
  return !failed_;
}

bool TextWriter::close() {
  if (!file_) {
    pending_.clear();
    return true;
  }
  bool ok = flush();
  if (file_->close() != platform::kStatusOk) ok = false;
  file_.reset();
  failed_ = false;
  return ok;
}

}  // namespace files
