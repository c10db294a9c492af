// The robot under load: the real `news` program, run in a scratch station
// as cron and the mail batch run it.
//
//   BM_News/N        /NEWS: 5 news files of 4 KiB to 200 subscribers (1,000
//                    postings) into a netmail directory already holding N
//                    messages. The time per posting must stay flat in N.
//   BM_Track         /TRACK over 10,000 netmails of which 200 are requests
//                    (160 subscribe, 20 unsubscribe, 20 help): 200 replies
//                    and 180 rewrites of the subscriber file.
//   BM_TrackWalk     /TRACK over the same 10,000 netmails with no request:
//                    the walk alone, to hold against BM_MsgWalk's floor.
//
// Each timed run is one start of the program; between runs (not timed) the
// station is put back: postings and replies removed, news files, requests
// and the subscriber file written again.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/control_file.h"
#include "app/subscriber_list.h"
#include "bench/bench_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSubscribers = 200;
constexpr int kNewsFiles = 5;
constexpr int kTrackMessages = 10000;
constexpr int kRequests = 200;
constexpr int kRequestStride = kTrackMessages / kRequests;

void writeLines(const fs::path& p, const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& l : lines) bytes += l + "\r\n";
  benchfix::writeWhole(p, bytes);
}

std::string subscriberAddress(int i) {
  if (i % 10 == 9) return "1:234/" + std::to_string(100 + i);
  std::string a = "2:5020/" + std::to_string(100 + i);
  if (i % 4 == 3) a += "." + std::to_string(1 + i % 9);
  return a;
}

// Runs `news MODE` in `dir` with its output thrown away; its exit code, or
// -1 when it did not run.
int runNews(const fs::path& dir, const char* mode) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int devNull = ::open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
      dup2(devNull, 1);
      dup2(devNull, 2);
    }
    if (chdir(dir.c_str()) != 0) _exit(127);
    execl(NEWS_PROGRAM, NEWS_PROGRAM, mode, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Station {
  benchfix::ScratchDir scratch;
  fs::path dir;
  fs::path netmail;
  int highest = 1;  // the highest message number before a run
  std::vector<std::pair<fs::path, std::string>> restore;  // files a run changes
  std::string userList;

  Station() {
    dir = scratch.path();
    netmail = dir / "netmail";
    for (const char* d : {"netmail", "news", "oldnews"}) fs::create_directories(dir / d);
    writeLines(dir / "help.txt", {"SUBJ: Help on the news", "Write SUBSCRIBE or UNSUBSCRIBE."});
    writeLines(dir / "news.txt", {"SUBJ: Subscribed", "You are subscribed."});
    writeLines(dir / "remove.txt", {"SUBJ: Unsubscribed", "You are unsubscribed."});
    writeLines(dir / "NEWS.Ctl",
               {"Robot News Robot", "NetMail netmail", "News news", "OldNews oldnews",
                "DeleteMsg No", "DeleteNews Yes", "UserList users.lst", "HelpAlias HELP",
                "RemoveAlias UNSUBSCRIBE", "NewsAlias SUBSCRIBE", "HelpFile help.txt",
                "RemoveFile remove.txt", "NewsFile news.txt", "Address01 2:5020/9999",
                "Address02 1:234/1", "Origin Bench station", "Log news.log"});
  }

  void setSubscribers(int count) {
    userList.clear();
    for (int i = 0; i < count; ++i) {
      userList += app::encodeSubscriberLine("Subscriber " + std::to_string(i), subscriberAddress(i),
                                            app::kDefaultUserListKey) +
                  "\r\n";
    }
  }

  // Puts the station back as it was before a run.
  void reset(int added) {
    benchfix::removeMessagesAbove(netmail, highest, highest + added);
    for (const auto& [path, bytes] : restore) benchfix::writeWhole(path, bytes);
    benchfix::writeWhole(dir / "users.lst", userList);
    std::error_code ec;
    fs::remove(dir / "news.log", ec);
  }
};

// 5 news files of 4 KiB each.
void addNewsFiles(Station& st) {
  for (int f = 0; f < kNewsFiles; ++f) {
    std::string bytes = "SUBJ: News of week " + std::to_string(f + 1) + "\r\n";
    std::vector<std::string> body = benchfix::proseBody(static_cast<uint32_t>(100 + f), 200);
    for (std::size_t i = 0; bytes.size() < 4096 && i < body.size(); ++i) bytes += body[i] + "\r\n";
    bytes.resize(4094);
    bytes += "\r\n";
    st.restore.emplace_back(st.dir / "news" / ("news" + std::to_string(f + 1) + ".txt"), bytes);
  }
}

Station& newsStation(int existing) {
  static std::map<int, std::unique_ptr<Station>> made;
  std::unique_ptr<Station>& st = made[existing];
  if (!st) {
    st = std::make_unique<Station>();
    benchfix::fillNetmailDir(st->netmail, existing);
    st->highest = existing + 1;
    st->setSubscribers(kSubscribers);
    addNewsFiles(*st);
    st->reset(0);
  }
  return *st;
}

// 10,000 netmails to the sysop; with requests, every 50th is one to the
// robot instead, from its own node.
Station& trackStation(bool withRequests) {
  static std::map<bool, std::unique_ptr<Station>> made;
  std::unique_ptr<Station>& st = made[withRequests];
  if (!st) {
    st = std::make_unique<Station>();
    benchfix::fillNetmailDir(st->netmail, kTrackMessages);
    st->highest = kTrackMessages + 1;
    const int unsubscribers = kRequests / 10;
    st->setSubscribers(withRequests ? unsubscribers : 0);
    if (withRequests) {
      for (int r = 0; r < kRequests; ++r) {
        benchfix::Netmail m;
        m.to = "News Robot";
        m.from = "Requester " + std::to_string(r);
        int who = r < unsubscribers ? r : 1000 + r;  // the first ones are on the list
        m.subject = r < unsubscribers ? "UNSUBSCRIBE" : r % 9 == 0 ? "HELP" : "SUBSCRIBE";
        m.origZone = 2;
        m.origNet = 5020;
        m.origNode = static_cast<uint16_t>(100 + who);
        if (r < unsubscribers) {
          // As the list has it: some in zone 1, some points.
          support::NetAddress a = app::parseAddressText(subscriberAddress(who));
          m.origZone = a.zone;
          m.origNet = a.net;
          m.origNode = a.node;
          m.origPoint = a.point;
        }
        m.destNode = 9999;
        m.body = {"Please.", "--- editor"};
        st->restore.emplace_back(
            st->netmail / (std::to_string(2 + r * kRequestStride + kRequestStride / 2) + ".msg"),
            benchfix::netmailBytes(m));
      }
    }
    st->reset(0);
  }
  return *st;
}

void setPerMessage(benchmark::State& state, int64_t messages) {
  state.SetItemsProcessed(messages);
  state.counters["time/msg"] = benchmark::Counter(static_cast<double>(messages),
                                                  benchmark::Counter::kIsRate |
                                                      benchmark::Counter::kInvert);
}

void runAndReset(benchmark::State& state, Station& st, const char* mode, int added) {
  for (auto _ : state) {
    int code = runNews(st.dir, mode);
    state.PauseTiming();
    int count = 0;
    for (int n = st.highest + 1; n <= st.highest + added; ++n) {
      count += fs::exists(st.netmail / (std::to_string(n) + ".msg")) ? 1 : 0;
    }
    st.reset(added);
    state.ResumeTiming();
    if (code != 0 || count != added) {
      state.SkipWithError(("news " + std::string(mode) + " exited with " + std::to_string(code) +
                           " and wrote " + std::to_string(count) + " messages")
                              .c_str());
      break;
    }
  }
}

void BM_News(benchmark::State& state) {
  Station& st = newsStation(static_cast<int>(state.range(0)));
  runAndReset(state, st, "/NEWS", kSubscribers * kNewsFiles);
  setPerMessage(state, state.iterations() * kSubscribers * kNewsFiles);
}
BENCHMARK(BM_News)->Arg(0)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// time/msg here is per netmail scanned.
void BM_Track(benchmark::State& state) {
  Station& st = trackStation(true);
  runAndReset(state, st, "/TRACK", kRequests);
  setPerMessage(state, state.iterations() * kTrackMessages);
  state.counters["requests"] = kRequests;
}
BENCHMARK(BM_Track)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TrackWalk(benchmark::State& state) {
  Station& st = trackStation(false);
  runAndReset(state, st, "/TRACK", 0);
  setPerMessage(state, state.iterations() * kTrackMessages);
}
BENCHMARK(BM_TrackWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
