// Fixtures of the benchmarks: a scratch directory under $TMPDIR and netmail
// directories filled with *.MSG files as a tosser would have stored them.
// The files are written here byte by byte, not through the area under
// measurement, so that its own writer takes no part in the fixture.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/coding.h"

namespace benchfix {

namespace fs = std::filesystem;

// A fresh directory under the temporary directory, removed with everything
// in it when the object goes.
class ScratchDir {
 public:
  ScratchDir() {
    std::string templ = (fs::temp_directory_path() / "news-bench-XXXXXX").string();
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) != nullptr) path_ = fs::path(buf.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const fs::path& path() const { return path_; }
  bool ok() const { return !path_.empty(); }
  // Leaves the directory where it is when the object goes.
  void keep() { path_.clear(); }

 private:
  fs::path path_;
};

inline bool writeWhole(const fs::path& p, const std::string& bytes) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t k = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (k <= 0) break;
    done += static_cast<std::size_t>(k);
  }
  return ::close(fd) == 0 && done == bytes.size();
}

inline std::string readWhole(const fs::path& p) {
  std::string bytes;
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buf[65536];
  for (ssize_t k; (k = ::read(fd, buf, sizeof buf)) > 0;)
    bytes.append(buf, static_cast<std::size_t>(k));
  ::close(fd);
  return bytes;
}

// One stored netmail, as it stands in its file.
struct Netmail {
  std::string from = "Ivan Petrov";
  std::string to = "Sysop";
  std::string subject = "Re: weekly echo statistics";
  uint16_t origZone = 2, origNet = 463, origNode = 68, origPoint = 0;
  uint16_t destZone = 2, destNet = 5020, destNode = 9999, destPoint = 0;
  uint16_t attr = 0x0001 | 0x0008;  // private, sent
  std::vector<std::string> body;
};

inline std::string netmailBytes(const Netmail& m) {
  std::string b(190, '\0');
  auto put = [&](std::size_t at, const std::string& s) { b.replace(at, s.size(), s); };
  auto putWord = [&](std::size_t at, uint16_t v) {
    uint8_t w[2];
    support::encodeFixed16(w, v);
    b[at] = static_cast<char>(w[0]);
    b[at + 1] = static_cast<char>(w[1]);
  };
  put(0, m.from.substr(0, 35));
  put(36, m.to.substr(0, 35));
  put(72, m.subject.substr(0, 71));
  put(144, "05 Mar 24  14:07:30");
  putWord(166, m.destNode);
  putWord(168, m.origNode);
  putWord(172, m.origNet);
  putWord(174, m.destNet);
  putWord(186, m.attr);
  auto addr3 = [](uint16_t z, uint16_t n, uint16_t f) {
    return std::to_string(z) + ":" + std::to_string(n) + "/" + std::to_string(f);
  };
  b += "\x01INTL " + addr3(m.destZone, m.destNet, m.destNode) + " " +
       addr3(m.origZone, m.origNet, m.origNode) + "\r";
  if (m.destPoint != 0) b += "\x01TOPT " + std::to_string(m.destPoint) + "\r";
  if (m.origPoint != 0)
    b += "\x01"
         "FMPT " +
         std::to_string(m.origPoint) + "\r";
  std::string orig = addr3(m.origZone, m.origNet, m.origNode);
  if (m.origPoint != 0) orig += "." + std::to_string(m.origPoint);
  b += "\x01MSGID: " + orig + " 1a2b3c4d\r";
  b += "\x01PID: GoldED+ 1.1.5\r";
  for (const std::string& l : m.body) b += l + "\r";
  b += "--- GoldED+/LNX 1.1.5\r * Origin: Somewhere in the net (" + orig + ")\r";
  b += '\0';
  return b;
}

// A body of `lines` lines of ordinary prose, 20 to 76 bytes each, the same
// for the same seed.
inline std::vector<std::string> proseBody(uint32_t seed, int lines) {
  static const char* const kWords[] = {"the",    "node",       "echo", "mail", "packet", "tosser",
                                       "weekly", "statistics", "of",   "and",  "a",      "zone",
                                       "point",  "link",       "is",   "down", "again",  "today"};
  std::vector<std::string> out;
  uint32_t x = seed * 2654435761u + 1;
  for (int i = 0; i < lines; ++i) {
    x = x * 1103515245u + 12345u;
    std::size_t want = 20 + (x >> 16) % 57;
    std::string l;
    while (l.size() < want) {
      x = x * 1103515245u + 12345u;
      if (!l.empty()) l += ' ';
      l += kWords[(x >> 16) % (sizeof kWords / sizeof kWords[0])];
    }
    out.push_back(l.substr(0, 76));
  }
  return out;
}

// Netmail i of a fixture (from 0), stored as message i + 2: of mixed
// length, mostly 5 to 40 lines, every 25th a long one of 150 lines that
// does not fit one read window.
inline Netmail fixtureNetmail(int i) {
  Netmail m;
  m.origNode = static_cast<uint16_t>(1 + i % 500);
  m.origPoint = static_cast<uint16_t>(i % 3 == 0 ? 1 + i % 7 : 0);
  m.body = proseBody(static_cast<uint32_t>(i + 2), i % 25 == 24 ? 150 : 5 + (i * 7) % 36);
  return m;
}

// Fills `dir` with messages 2..count+1 (1.msg is the tossers' high-water
// mark), fixtureNetmail 0 to count - 1. Returns the paths written.
inline std::vector<std::string> fillNetmailDir(const fs::path& dir, int count) {
  std::vector<std::string> paths;
  fs::create_directories(dir);
  for (int i = 0; i < count; ++i) {
    fs::path p = dir / (std::to_string(i + 2) + ".msg");
    writeWhole(p, netmailBytes(fixtureNetmail(i)));
    paths.push_back(p.string());
  }
  return paths;
}

// Removes messages highest+1..upTo (what a timed run added), by name: a
// walk of a directory of 20,000 entries would cost more than the run.
inline void removeMessagesAbove(const fs::path& dir, int highest, int upTo) {
  std::error_code ec;
  for (int n = highest + 1; n <= upTo; ++n) fs::remove(dir / (std::to_string(n) + ".msg"), ec);
}

// The main of a benchmark program that also answers plain commands (for
// strace and perf, which want one run of one thing): any first argument that
// is not a benchmark flag goes to `plain`.
inline int benchmarkOrCommand(int argc, char** argv, int (*plain)(int, char**)) {
  if (argc > 1 && std::string(argv[1]).rfind("--benchmark", 0) != 0 &&
      std::string(argv[1]) != "--help") {
    return plain(argc, argv);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchfix
