// Text files: code page 866 lines. Lines are read when ended by CR LF or by
// LF alone (a lone CR stays in the line); a Ctrl-Z ends the file. Lines are
// written with CR LF.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace files {

class TextReader {
 public:
  // Opens for reading (shared); false when the file cannot be opened.
  // Only a regular file is taken, without waiting (Env::openRegular): a
  // FIFO in a text's place fails the open (status kStatusNotRegular).
  bool open(std::string_view path);
  // The status of the last open: 0 when it opened.
  int16_t openStatus() const { return openStatus_; }
  // The next line without its line end, however long it is (callers that
  // keep 255 characters cut it themselves); false at the end of the file.
  bool readLine(std::string* line);
  // True when a read error, not the end of the file, stopped readLine.
  bool failed() const { return failed_; }
  void close();

 private:
  bool fill();
  std::unique_ptr<platform::File> file_;
  std::string buf_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  bool failed_ = false;
  int16_t openStatus_ = platform::kStatusOk;
};

// Every line of a text file. False when it cannot be opened or a read breaks
// off: half a file read as a whole one would lose what came after the break.
// *status, when given, says why: the open's status, or kStatusDiskError for
// a read that broke off.
bool readTextLines(std::string_view path, std::vector<std::string>* lines,
                   int16_t* status = nullptr);

class TextWriter {
 public:
  // Appends to an existing file, or creates it; false when neither works.
  // Every write goes to the end of the file as it is then (another program
  // may append too); a final Ctrl-Z is removed first.
  bool openAppend(std::string_view path);
  // Creates the file new (replacing one of that name).
  bool create(std::string_view path);
  bool writeLine(std::string_view line);  // line + CR LF
  bool write(std::string_view bytes);     // raw, no line end
  bool flush();                           // to the operating system
  bool sync();                            // and to the disk
  bool close();
  bool isOpen() const { return file_ != nullptr; }

 private:
  std::unique_ptr<platform::File> file_;
  std::string pending_;
  bool failed_ = false;
};

}  // namespace files
