#include "tests/testing/process_runner.h"

#include <cstddef>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <thread>
#else
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

extern char** environ;
#endif

namespace testutil {
namespace {

using Clock = std::chrono::steady_clock;

// Windows keeps entries such as "=C:=C:\dir" (the current directory of each
// drive) whose name starts with '='; the search for the '=' after the name
// skips the first byte for them.
std::string nameOf(const std::string& entry) { return entry.substr(0, entry.find('=', 1)); }

bool sameName(const std::string& a, const std::string& b) {
#ifdef _WIN32
  // Windows finds variables in any case.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
#else
  return a == b;
#endif
}

// "NAME=value" entries: `base` with the changes applied in order.
std::vector<std::string> withChanges(std::vector<std::string> base, const RunOptions& options) {
  for (const auto& [name, value] : options.env) {
    std::vector<std::string> kept;
    for (std::string& entry : base) {
      if (!sameName(nameOf(entry), name)) kept.push_back(std::move(entry));
    }
    if (value) kept.push_back(name + "=" + *value);
    base = std::move(kept);
  }
  return base;
}

#ifdef _WIN32

// What the timeout's kill leaves as the exit code: SIGKILL's number after
// 128, as a shell on POSIX shows it.
constexpr int kKilledExitCode = 128 + 9;

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}

std::string narrow(const std::wstring& w) {
  if (w.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

// One argument as the child's C runtime (CommandLineToArgvW's rules) reads
// it back: inside quotes, backslashes are literal unless a quote follows
// them, so the run of backslashes before a quote (or before the closing
// quote) is doubled and the quote itself escaped.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring q = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      q.append(2 * backslashes + 1, L'\\');
    } else {
      q.append(backslashes, L'\\');
    }
    backslashes = 0;
    q.push_back(c);
  }
  q.append(2 * backslashes, L'\\');
  return q + L"\"";
}

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> entries;
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return entries;
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1) entries.push_back(narrow(p));
  FreeEnvironmentStringsW(block);
  return entries;
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }
  HANDLE get() const { return h_; }
  HANDLE* out() { return &h_; }
  void close() {
    if (h_ && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// A pipe whose child end is inherited and whose parent end is not.
bool makePipe(Handle* read, Handle* write, bool childReads) {
  SECURITY_ATTRIBUTES sa = {};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = TRUE;
  if (!CreatePipe(read->out(), write->out(), &sa, 0)) return false;
  return SetHandleInformation(childReads ? write->get() : read->get(), HANDLE_FLAG_INHERIT, 0);
}

void drain(HANDLE from, std::string* to) {
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(from, buf, sizeof buf, &n, nullptr) && n > 0) to->append(buf, n);
}

#else

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) entries.emplace_back(*e);
  return entries;
}

bool makePipe(int fds[2]) {
  if (pipe(fds) != 0) return false;
  for (int i = 0; i < 2; ++i) fcntl(fds[i], F_SETFD, FD_CLOEXEC);
  return true;
}

void closeFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// Waits up to `left` for one of `fds` (a zero left: only what is ready now).
int pollFor(pollfd* fds, nfds_t n, Clock::duration left) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
#ifdef __linux__
  // ppoll: the random kill tests need the timeout finer than milliseconds.
  timespec ts = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  return ppoll(fds, n, &ts, nullptr);
#else
  return poll(fds, n, static_cast<int>((ns + 999999) / 1000000));
#endif
}

// Reads what is ready on *fd into *to; closes *fd at end of file.
void readSome(int* fd, std::string* to) {
  char buf[65536];
  ssize_t n = read(*fd, buf, sizeof buf);
  if (n > 0) {
    to->append(buf, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    closeFd(fd);
  }
}

#endif

}  // namespace

#ifdef _WIN32

RunResult runProcess(const std::vector<std::string>& argv, const RunOptions& options) {
  RunResult r;
  // argv[0] is read up to the next quote, without the backslash rules;
  // program paths hold no quotes.
  std::wstring line = L"\"" + wide(argv[0]) + L"\"";
  for (std::size_t i = 1; i < argv.size(); ++i) line += L" " + quoted(wide(argv[i]));
  std::wstring block;
  for (const std::string& e : withChanges(currentEnvironment(), options)) {
    block += wide(e);
    block.push_back(L'\0');
  }
  block.push_back(L'\0');

  Handle inRead, inWrite, outRead, outWrite, errRead, errWrite;
  if (!makePipe(&inRead, &inWrite, true) || !makePipe(&outRead, &outWrite, false) ||
      (options.separateErr && !makePipe(&errRead, &errWrite, false))) {
    r.err = "no pipe";
    return r;
  }
  // A job holds the child and whatever it starts, so that the timeout's
  // kill also ends grandchildren that would keep the pipes open.
  Handle job(CreateJobObjectW(nullptr, nullptr));
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = inRead.get();
  si.hStdOutput = outWrite.get();
  si.hStdError = options.separateErr ? errWrite.get() : outWrite.get();
  PROCESS_INFORMATION pi = {};
  std::wstring program = wide(argv[0]);
  std::wstring cwd = wide(options.cwd);
  // wine now and then refuses a start that the next attempt makes (seen
  // with many tests starting programs at once); a program that is not
  // there is told at once.
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, block.data(),
                       cwd.empty() ? nullptr : cwd.c_str(), &si, &pi)) {
      break;
    }
    const DWORD error = GetLastError();
    if (attempt == 10 || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      r.err = "cannot start " + argv[0] + ": error " + std::to_string(error);
      return r;
    }
    Sleep(200);
  }
  Handle process(pi.hProcess), thread(pi.hThread);
  if (job.get()) AssignProcessToJobObject(job.get(), process.get());
  ResumeThread(thread.get());
  // The child's ends belong to the child now; ours would hold the pipes
  // open past its exit.
  inRead.close();
  outWrite.close();
  errWrite.close();

  // Anonymous pipes have no overlapped reads: one thread per stream.
  std::thread feeder([&] {
    const char* p = options.input.data();
    std::size_t left = options.input.size();
    DWORD n = 0;
    while (left > 0 && WriteFile(inWrite.get(), p, static_cast<DWORD>(left < 65536 ? left : 65536),
                                 &n, nullptr)) {
      p += n;
      left -= n;
    }
    inWrite.close();
  });
  std::thread outReader([&] { drain(outRead.get(), &r.out); });
  std::thread errReader([&] {
    if (options.separateErr) drain(errRead.get(), &r.err);
  });
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(options.timeout).count();
  if (WaitForSingleObject(process.get(), static_cast<DWORD>(ms)) == WAIT_TIMEOUT) {
    r.timedOut = true;
    if (job.get()) TerminateJobObject(job.get(), kKilledExitCode);
    TerminateProcess(process.get(), kKilledExitCode);
    WaitForSingleObject(process.get(), INFINITE);
  }
  // Whatever the child left running goes with it.
  if (job.get()) TerminateJobObject(job.get(), kKilledExitCode);
  feeder.join();
  outReader.join();
  errReader.join();
  DWORD code = 0;
  r.exitCode = GetExitCodeProcess(process.get(), &code) ? static_cast<int>(code) : -1;
  return r;
}

#else

RunResult runProcess(const std::vector<std::string>& argv, const RunOptions& options) {
  RunResult r;
  // Everything the child needs is made before the fork: between fork and
  // exec it may only make the async-signal-safe calls.
  std::vector<std::string> env = withChanges(currentEnvironment(), options);
  std::vector<char*> argp, envp;
  for (const std::string& a : argv) argp.push_back(const_cast<char*>(a.c_str()));
  argp.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, failed[2] = {-1, -1};
  auto closeAll = [&] {
    for (int* fds : {in, out, err, failed}) {
      closeFd(&fds[0]);
      closeFd(&fds[1]);
    }
  };
  if (!makePipe(in) || !makePipe(out) || (options.separateErr && !makePipe(err)) ||
      !makePipe(failed)) {
    r.err = std::string("no pipe: ") + std::strerror(errno);
    closeAll();
    return r;
  }
  // A child that stops reading its input must not kill the test with
  // SIGPIPE; the child itself gets the default back before its exec (an
  // ignored signal would stay ignored in the program).
  struct sigaction ignore = {}, before = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);

  const Clock::time_point deadline = Clock::now() + options.timeout;
  const pid_t pid = fork();
  if (pid == 0) {
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, nullptr);
    // dup2 leaves the copies without FD_CLOEXEC; the originals close on exec.
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(options.separateErr ? err[1] : out[1], 2);
    if (options.cwd.empty() || chdir(options.cwd.c_str()) == 0) {
      execve(argp[0], argp.data(), envp.data());
    }
    const int e = errno;
    if (write(failed[1], &e, sizeof e) < 0) _exit(127);
    _exit(127);
  }
  closeFd(&in[0]);
  closeFd(&out[1]);
  closeFd(&err[1]);
  closeFd(&failed[1]);
  if (pid < 0) {
    r.err = std::string("fork: ") + std::strerror(errno);
    closeAll();
    sigaction(SIGPIPE, &before, nullptr);
    return r;
  }
  // The exec closes this pipe, or the child writes why it failed.
  int startError = 0;
  const bool notStarted = read(failed[0], &startError, sizeof startError) == sizeof startError;
  closeFd(&failed[0]);

  for (int fd : {in[1], out[0], err[0]}) {
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  std::size_t fed = 0;
  if (options.input.empty()) closeFd(&in[1]);
  // Feed and drain together: a child blocked on a full output pipe reads
  // no more input, and one blocked on input writes no more output.
  while (out[0] >= 0 || err[0] >= 0) {
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero() && !r.timedOut) {
      r.timedOut = true;
      kill(pid, SIGKILL);
    }
    pollfd fds[3];
    nfds_t n = 0;
    for (int fd : {out[0], err[0]}) {
      if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
    }
    if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
    // After the kill, only what the child wrote before it is still read.
    const int ready = pollFor(fds, n, r.timedOut ? Clock::duration::zero() : left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 && r.timedOut) break;
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in[1]) {
        const ssize_t w = write(in[1], options.input.data() + fed, options.input.size() - fed);
        if (w > 0) fed += static_cast<std::size_t>(w);
        if (fed == options.input.size() || (w < 0 && errno != EAGAIN && errno != EINTR)) {
          closeFd(&in[1]);
        }
      } else {
        readSome(fds[i].fd == out[0] ? &out[0] : &err[0], fds[i].fd == out[0] ? &r.out : &r.err);
      }
    }
  }
  closeAll();
  sigaction(SIGPIPE, &before, nullptr);

  // A child may close its output and go on; the timeout holds for it too.
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (!r.timedOut && Clock::now() >= deadline) {
      r.timedOut = true;
      kill(pid, SIGKILL);
    }
    usleep(1000);
  }
  if (notStarted) {
    r.err = "cannot start " + argv[0] + ": " + std::strerror(startError);
  } else if (WIFEXITED(status)) {
    r.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.exitCode = 128 + WTERMSIG(status);
  }
  return r;
}

#endif

}  // namespace testutil
