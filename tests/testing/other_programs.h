// Other programs at work on a base while a test runs: a POSIX record lock
// held from another process, as the tossers of this platform lock, and
// writers in processes of their own.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace testutil {

// A write lock (fcntl F_SETLK, F_WRLCK) on byte 0 of a file, taken and held
// by a child process for a while, then dropped by its exit.
class ForeignByteLock {
 public:
  ForeignByteLock() = default;
  ForeignByteLock(const ForeignByteLock&) = delete;
  ForeignByteLock& operator=(const ForeignByteLock&) = delete;
  ~ForeignByteLock() { wait(); }

  // True once the child holds the lock; it lets go after `holdMs`.
  bool take(const std::string& path, int holdMs) {
    int ready[2];
    if (pipe(ready) != 0) return false;
    child_ = fork();
    if (child_ == 0) {
      int fd = open(path.c_str(), O_RDWR);
      struct flock fl = {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = 0;
      fl.l_len = 1;
      char c = fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0 ? 'y' : 'n';
      if (write(ready[1], &c, 1) != 1) _exit(2);
      usleep(static_cast<useconds_t>(holdMs) * 1000);
      _exit(0);
    }
    char c = 0;
    bool held = child_ > 0 && read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
    close(ready[1]);
    return held;
  }
  // Waits until the child has let go.
  void wait() {
    if (child_ <= 0) return;
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = -1;
  }

 private:
  pid_t child_ = -1;
};

// Runs writer(w) for w = 0..n-1, each in a process of its own, all at once;
// true when every one returned true.
inline bool runWriterProcesses(int n, const std::function<bool(int)>& writer) {
  std::vector<pid_t> children;
  for (int w = 0; w < n; ++w) {
    pid_t pid = fork();
    if (pid == 0) _exit(writer(w) ? 0 : 1);
    children.push_back(pid);
  }
  bool ok = true;
  for (pid_t pid : children) {
    int status = 0;
    ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  }
  return ok;
}

}  // namespace testutil
