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
//   BM_TrackRequests the 10,000 netmails and 200 requests in a netmail area
//                    of each format, side by side: what a request costs in
//                    each, against *.MSG.
//   BM_TrackVsScan   that /TRACK and `crashmail SCAN` over the same
//                    directory, one after the other in every round (the
//                    order alternates): both times per netmail and their
//                    ratio.
//   BM_NewsVsToss/N  /NEWS with 1,000 postings into a directory of N
//                    messages, and `crashmail TOSS` of a packet of 1,000
//                    netmails of the same size into another directory of
//                    N, side by side in every round: both times per
//                    message and their ratio.
//
// Each timed run is one start of the program; between runs (not timed) the
// station is put back: postings and replies removed, news files, requests
// and the subscriber file written again.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/control_file.h"
#include "app/subscriber_list.h"
#include "bench/bench_fixture.h"
#include "formats/area_factory.h"
#include "msgarea/area_contract.h"
#include "tests/testing/crashmail_peer.h"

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

// Runs a program with its arguments in `dir`, its output thrown away (no
// shell in between, so both programs compared pay the same start); its
// exit code, or -1 when it did not run.
int runIn(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int devNull = ::open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
      dup2(devNull, 1);
      dup2(devNull, 2);
    }
    if (chdir(dir.c_str()) != 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program built with the benchmark, or another build of it named by
// $NEWS_BENCH_PROGRAM (the code before a change, for figures before and
// after from the same benchmark).
std::string newsProgram() {
  const char* other = std::getenv("NEWS_BENCH_PROGRAM");
  return other != nullptr && *other != '\0' ? other : NEWS_PROGRAM;
}

int runNews(const fs::path& dir, const char* mode) { return runIn(dir, {newsProgram(), mode}); }

// Seconds that `run` takes; its exit code in *code.
template <typename Run>
double secondsOf(Run run, int* code) {
  const auto start = std::chrono::steady_clock::now();
  *code = run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Station {
  std::unique_ptr<benchfix::ScratchDir> scratch;
  fs::path dir;
  fs::path netmail;
  int highest = 1;                                        // the highest message number before a run
  std::vector<std::pair<fs::path, std::string>> restore;  // files a run changes
  std::string userList;

  // In a scratch directory removed at exit, or (plain commands) in `at`.
  explicit Station(const fs::path& at = {}) {
    if (at.empty()) {
      scratch = std::make_unique<benchfix::ScratchDir>();
      dir = scratch->path();
    } else {
      dir = at;
    }
    netmail = dir / "netmail";
    for (const char* d : {"netmail", "news", "oldnews"}) fs::create_directories(dir / d);
    writeLines(dir / "help.txt", {"SUBJ: Help on the news", "Write SUBSCRIBE or UNSUBSCRIBE."});
    writeLines(dir / "news.txt", {"SUBJ: Subscribed", "You are subscribed."});
    writeLines(dir / "remove.txt", {"SUBJ: Unsubscribed", "You are unsubscribed."});
    writeControl("NEWS.Ctl", {});
  }

  // A control file; the lines of `first` stand ahead of the usual ones, and
  // the first line of a keyword counts.
  void writeControl(const char* name, std::vector<std::string> first) const {
    for (const char* l :
         {"Robot News Robot", "NetMail netmail", "News news", "OldNews oldnews", "DeleteMsg No",
          "DeleteNews Yes", "UserList users.lst", "HelpAlias HELP", "RemoveAlias UNSUBSCRIBE",
          "NewsAlias SUBSCRIBE", "HelpFile help.txt", "RemoveFile remove.txt", "NewsFile news.txt",
          "Address01 2:5020/9999", "Address02 1:234/1", "Origin Bench station", "Log news.log"}) {
      first.emplace_back(l);
    }
    writeLines(dir / name, first);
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

// Request r of the 200, from its own node: the first 20 unsubscribe
// addresses of the list (some in zone 1, some points), the others
// subscribe, every 9th asks for help.
constexpr int kUnsubscribers = kRequests / 10;

benchfix::Netmail requestNetmail(int r) {
  benchfix::Netmail m;
  m.to = "News Robot";
  m.from = "Requester " + std::to_string(r);
  int who = r < kUnsubscribers ? r : 1000 + r;  // the first ones are on the list
  m.subject = r < kUnsubscribers ? "UNSUBSCRIBE" : r % 9 == 0 ? "HELP" : "SUBSCRIBE";
  m.origZone = 2;
  m.origNet = 5020;
  m.origNode = static_cast<uint16_t>(100 + who);
  if (r < kUnsubscribers) {
    support::NetAddress a = app::parseAddressText(subscriberAddress(who));
    m.origZone = a.zone;
    m.origNet = a.net;
    m.origNode = a.node;
    m.origPoint = a.point;
  }
  m.destNode = 9999;
  m.body = {"Please.", "--- editor"};
  return m;
}

// The place (from 0) of request r among the 10,000 netmails.
constexpr int requestPlace(int r) { return r * kRequestStride + kRequestStride / 2; }

// 10,000 netmails to the sysop; with requests, every 50th is one to the
// robot instead.
Station& trackStation(bool withRequests) {
  static std::map<bool, std::unique_ptr<Station>> made;
  std::unique_ptr<Station>& st = made[withRequests];
  if (!st) {
    st = std::make_unique<Station>();
    benchfix::fillNetmailDir(st->netmail, kTrackMessages);
    st->highest = kTrackMessages + 1;
    st->setSubscribers(withRequests ? kUnsubscribers : 0);
    if (withRequests) {
      for (int r = 0; r < kRequests; ++r) {
        st->restore.emplace_back(st->netmail / (std::to_string(2 + requestPlace(r)) + ".msg"),
                                 benchfix::netmailBytes(requestNetmail(r)));
      }
    }
    st->reset(0);
  }
  return *st;
}

void setPerMessage(benchmark::State& state, int64_t messages) {
  state.SetItemsProcessed(messages);
  state.counters["time/msg"] = benchmark::Counter(
      static_cast<double>(messages), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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

// The same 10,000 netmails and 200 requests in a netmail area of each
// format (NetMailArea), stored through the format's own writer as a tosser
// would store them. A second control file names another robot, so that the
// same run over the same base is the walk alone: what a request costs is
// the difference, over 200.
struct FormatStation {
  const msgarea::contract::Format* format = nullptr;
  Station st;
  std::string areaId;
  fs::path base;                                           // the directory the base lies in
  benchfix::ScratchDir kept;                               // the base as filled (not *.MSG)
  std::vector<std::pair<fs::path, std::string>> requests;  // *.MSG: the request files

  bool isMsg() const { return format->letter == 'F'; }

  // Back to the base as filled, the list as it was.
  void reset() {
    if (isMsg()) {
      benchfix::removeMessagesAbove(base / "netmail", kTrackMessages + 1,
                                    kTrackMessages + 1 + kRequests);
      for (const auto& [path, bytes] : requests) benchfix::writeWhole(path, bytes);
    } else {
      std::error_code ec;
      fs::remove_all(base, ec);
      fs::copy(kept.path(), base, fs::copy_options::recursive, ec);
    }
    st.reset(0);
  }
};

int16_t storeNetmail(msgarea::MessageArea& area, const benchfix::Netmail& m) {
  area.startMessage();
  area.setDateText("03-05-24");
  area.setTimeText("14:07:30");
  area.setPrivate(true);
  area.setSent(true);
  const support::NetAddress orig{m.origZone, m.origNet, m.origNode, m.origPoint};
  area.setOrigAddress(orig);
  area.setDestAddress({m.destZone, m.destNet, m.destNode, m.destPoint});
  area.setFromName(m.from);
  area.setToName(m.to);
  area.setSubject(m.subject);
  area.writeKludge("\x01MSGID: " + support::formatNetAddress(orig) + " 1a2b3c4d");
  area.writeKludge("\x01PID: GoldED+ 1.1.5");
  for (const std::string& l : m.body) area.writeLine(l);
  area.writeLine("--- GoldED+/LNX 1.1.5");
  area.writeLine(" * Origin: Somewhere in the net (" + support::formatNetAddress(orig) + ")");
  return area.writeMessage();
}

// Messages of the area `areaId`, -1 when it does not open.
int32_t messagesIn(const std::string& areaId) {
  msgarea::AreaPtr area;
  if (!msgarea::openArea(area, areaId)) return -1;
  const int32_t n = area->getMsgCount();
  msgarea::closeArea(area);
  return n;
}

// The station of `format`, made on first use; null when its base could
// not be filled.
FormatStation* formatStation(const msgarea::contract::Format& format) {
  static std::map<char, std::unique_ptr<FormatStation>> made;
  std::unique_ptr<FormatStation>& fst = made[format.letter];
  if (fst) return fst.get();
  auto f = std::make_unique<FormatStation>();
  f->format = &format;
  f->base = f->st.dir / "mail";
  fs::create_directories(f->base);
  f->areaId = format.areaIdIn(f->base.string());
  {
    msgarea::AreaPtr area;
    if (!msgarea::openArea(area, f->areaId)) return nullptr;
    area->setAreaKind(msgarea::kAreaNetmail);
    const bool locks = !f->isMsg();  // *.MSG has no base lock
    bool ok = !locks || area->lockBase();
    for (int i = 0, r = 0; i < kTrackMessages && ok; ++i) {
      const bool request = r < kRequests && i == requestPlace(r);
      ok = storeNetmail(*area, request ? requestNetmail(r++) : benchfix::fixtureNetmail(i)) == 0;
    }
    if (locks) ok = area->unlockBase() && ok;
    if (!msgarea::closeArea(area) || !ok) return nullptr;
  }
  if (messagesIn(f->areaId) != kTrackMessages) return nullptr;
  if (f->isMsg()) {
    for (int r = 0; r < kRequests; ++r) {
      const fs::path p = f->base / "netmail" / (std::to_string(2 + requestPlace(r)) + ".msg");
      f->requests.emplace_back(p, benchfix::readWhole(p));
    }
  } else {
    std::error_code ec;
    fs::copy(f->base, f->kept.path(), fs::copy_options::recursive, ec);
    if (ec) return nullptr;
  }
  f->st.writeControl("NEWS.Ctl", {"NetMailArea " + f->areaId});
  f->st.writeControl("NEWS-walk.Ctl", {"NetMailArea " + f->areaId, "Robot Nobody Here",
                                       "UserList walk.lst", "Log walk.log"});
  f->st.setSubscribers(kUnsubscribers);
  f->reset();
  fst = std::move(f);
  return fst.get();
}

// In each of 5 rounds, every format in turn (the order turns by one each
// round): the walk alone, then the run that answers the 200 requests, then
// the base put back. Counters per format: <name>_us, what a request costs
// (microseconds, the two runs' difference over 200); <name>_walk_ms, the
// walk alone; <name>_x, a request against one of *.MSG.
void BM_TrackRequests(benchmark::State& state) {
  const std::vector<msgarea::contract::Format>& formats = msgarea::contract::formats();
  std::vector<FormatStation*> stations;
  for (const msgarea::contract::Format& f : formats) {
    FormatStation* fst = formatStation(f);
    if (fst == nullptr) {
      state.SkipWithError((std::string("the base of ") + f.name + " could not be filled").c_str());
      return;
    }
    stations.push_back(fst);
  }
  std::vector<double> walk(stations.size()), track(stations.size());
  std::size_t round = 0;
  for (auto _ : state) {
    for (std::size_t k = 0; k < stations.size(); ++k) {
      const std::size_t i = (k + round) % stations.size();
      FormatStation& f = *stations[i];
      int walkCode = 0, trackCode = 0;
      walk[i] += secondsOf(
          [&] {
            return runIn(f.st.dir, {newsProgram(), "/TRACK", "-CNEWS-walk.Ctl"});
          },
          &walkCode);
      track[i] += secondsOf([&] { return runNews(f.st.dir, "/TRACK"); }, &trackCode);
      state.PauseTiming();
      const int32_t after = messagesIn(f.areaId);
      f.reset();
      state.ResumeTiming();
      if (walkCode != 0 || trackCode != 0 || after != kTrackMessages + kRequests) {
        state.SkipWithError((std::string(f.format->name) + ": the walk exited with " +
                             std::to_string(walkCode) + ", /TRACK with " +
                             std::to_string(trackCode) + ", " + std::to_string(after) +
                             " messages after it")
                                .c_str());
        return;
      }
    }
    ++round;
  }
  const double rounds = static_cast<double>(state.iterations());
  auto perRequest = [&](std::size_t i) { return (track[i] - walk[i]) / rounds / kRequests * 1e6; };
  double msgUs = 0;
  for (std::size_t i = 0; i < stations.size(); ++i) {
    if (stations[i]->isMsg()) msgUs = perRequest(i);
  }
  for (std::size_t i = 0; i < stations.size(); ++i) {
    std::string name = formats[i].name;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    state.counters[name + "_us"] = perRequest(i);
    state.counters[name + "_walk_ms"] = walk[i] / rounds * 1e3;
    if (!stations[i]->isMsg()) state.counters[name + "_x"] = msgUs > 0 ? perRequest(i) / msgUs : 0;
  }
}
BENCHMARK(BM_TrackRequests)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// crashmail with its netmail area in `netmail`, logging only what it must
// (our robot logs a line per run and per news file).
struct Peer {
  benchfix::ScratchDir scratch;
  std::unique_ptr<crashpeer::Station> station;

  explicit Peer(const fs::path& netmail) {
    crashpeer::Config config;
    config.netmail = netmail;
    station = std::make_unique<crashpeer::Station>(scratch.path(), config);
    std::string prefs = benchfix::readWhole(station->prefs());
    const std::size_t at = prefs.find("LOGLEVEL 6");
    if (at != std::string::npos) prefs.replace(at, 10, "LOGLEVEL 1");
    benchfix::writeWhole(station->prefs(), prefs);
  }
  int run(const char* command) const {
    return runIn(station->dir(),
                 {crashpeer::kCrashmail, "SETTINGS", station->prefs().string(), command});
  }
};

void setSideBySide(benchmark::State& state, double ours, double theirs, int64_t messages,
                   const char* ourName, const char* theirName) {
  const double n = static_cast<double>(messages);
  state.counters[ourName] = benchmark::Counter(ours / n * 1e6);
  state.counters[theirName] = benchmark::Counter(theirs / n * 1e6);
  state.counters["ratio"] = benchmark::Counter(theirs > 0 ? ours / theirs : 0);
}

// Both read the same 10,000 netmails, all of them sent already and none to
// the robot, so neither changes a file. Figures: microseconds per netmail.
void BM_TrackVsScan(benchmark::State& state) {
  if (!crashpeer::installed()) {
    state.SkipWithError(crashpeer::kMissing);
    return;
  }
  Station& st = trackStation(false);
  static Peer peer(st.netmail);
  double track = 0, scan = 0;
  int round = 0;
  for (auto _ : state) {
    int trackCode = 0, scanCode = 0;
    auto runTrack = [&] {
      track += secondsOf([&] { return runNews(st.dir, "/TRACK"); }, &trackCode);
    };
    auto runScan = [&] { scan += secondsOf([&] { return peer.run("SCAN"); }, &scanCode); };
    if (round++ % 2 == 0) {
      runTrack();
      runScan();
    } else {
      runScan();
      runTrack();
    }
    state.PauseTiming();
    st.reset(0);
    state.ResumeTiming();
    if (trackCode != 0 || scanCode != 0) {
      state.SkipWithError(("news /TRACK exited with " + std::to_string(trackCode) +
                           ", crashmail SCAN with " + std::to_string(scanCode))
                              .c_str());
      return;
    }
  }
  setSideBySide(state, track, scan, state.iterations() * kTrackMessages, "track_us", "scan_us");
}
BENCHMARK(BM_TrackVsScan)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// A packet of `count` netmails to the robot's node, each of the size of a
// posting (a 4 KiB text), from different senders.
std::string tossPacket(int count) {
  std::vector<crashpeer::OutMessage> messages;
  const std::vector<std::string> body = benchfix::proseBody(300, 200);
  for (int i = 0; i < count; ++i) {
    crashpeer::OutMessage m;
    m.origNet = 5020;
    m.origNode = static_cast<uint16_t>(100 + i % 900);
    m.destNet = 5020;
    m.destNode = 9999;
    m.from = "Sender " + std::to_string(i);
    m.to = "Sysop";
    m.subject = "News of the week";
    m.kludges = {
        "INTL 2:5020/9999 2:5020/" + std::to_string(m.origNode),
        "MSGID: 2:5020/" + std::to_string(m.origNode) + " " + std::to_string(0x10000000 + i)};
    std::size_t bytes = 0;
    for (std::size_t l = 0; l < body.size() && bytes < 4096; ++l) {
      m.lines.push_back(body[l]);
      bytes += body[l].size() + 1;
    }
    messages.push_back(std::move(m));
  }
  return crashpeer::makePacket(crashpeer::addr("2:5020/1"), crashpeer::addr("2:5020/9999"),
                               messages);
}

// /NEWS stores 1,000 postings (5 news files of 4 KiB to 200 subscribers);
// crashmail tosses 1,000 netmails of 4 KiB; each into a directory that held
// N messages before. Figures: microseconds per message stored.
void BM_NewsVsToss(benchmark::State& state) {
  if (!crashpeer::installed()) {
    state.SkipWithError(crashpeer::kMissing);
    return;
  }
  const int existing = static_cast<int>(state.range(0));
  const int count = kSubscribers * kNewsFiles;
  Station& st = newsStation(existing);
  static std::map<int, std::unique_ptr<Peer>> peers;
  static std::map<int, std::unique_ptr<benchfix::ScratchDir>> tossDirs;
  std::unique_ptr<Peer>& peer = peers[existing];
  if (!peer) {
    tossDirs[existing] = std::make_unique<benchfix::ScratchDir>();
    const fs::path netmail = tossDirs[existing]->path() / "netmail";
    benchfix::fillNetmailDir(netmail, existing);
    peer = std::make_unique<Peer>(netmail);
  }
  static const std::string packet = tossPacket(count);
  const fs::path tossNetmail = tossDirs[existing]->path() / "netmail";
  double news = 0, toss = 0;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    peer->station->putPacket(packet);
    state.ResumeTiming();
    int newsCode = 0, tossCode = 0;
    auto runNewsOnce = [&] {
      news += secondsOf([&] { return runNews(st.dir, "/NEWS"); }, &newsCode);
    };
    auto runToss = [&] { toss += secondsOf([&] { return peer->run("TOSS"); }, &tossCode); };
    if (round++ % 2 == 0) {
      runNewsOnce();
      runToss();
    } else {
      runToss();
      runNewsOnce();
    }
    state.PauseTiming();
    int stored = 0, tossed = 0;
    for (int n = st.highest + 1; n <= st.highest + count; ++n) {
      stored += fs::exists(st.netmail / (std::to_string(n) + ".msg")) ? 1 : 0;
      tossed += fs::exists(tossNetmail / (std::to_string(n) + ".msg")) ? 1 : 0;
    }
    st.reset(count);
    benchfix::removeMessagesAbove(tossNetmail, st.highest, st.highest + count);
    std::error_code ec;
    fs::remove(peer->station->dir() / "crashmail.dupes", ec);
    state.ResumeTiming();
    if (newsCode != 0 || tossCode != 0 || stored != count || tossed != count) {
      state.SkipWithError(("news /NEWS exited with " + std::to_string(newsCode) + " and stored " +
                           std::to_string(stored) + ", crashmail TOSS exited with " +
                           std::to_string(tossCode) + " and stored " + std::to_string(tossed))
                              .c_str());
      return;
    }
  }
  setSideBySide(state, news, toss, state.iterations() * count, "news_us", "toss_us");
}
BENCHMARK(BM_NewsVsToss)
    ->Arg(0)
    ->Arg(5000)
    ->Arg(20000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Stations left in place for strace and perf:
//   robot_bench --news-station DIR N [SUBSCRIBERS]   the station of BM_News/N
//     in DIR: one `news /NEWS` there is one round of it
//   robot_bench --track-station DIR N   N netmails, none to the robot: one
//     `news /TRACK` there is one round of BM_TrackWalk (with N 10000)
//   robot_bench --station FORMAT: makes the station of BM_TrackRequests for
//     FORMAT (Msg, Jam, Hudson, Ezycom, Squish) under $TMPDIR, says where,
//     and leaves it there, for strace and callgrind of one run:
//       cd DIR && news /TRACK                   the 200 requests
//       cd DIR && news /TRACK -CNEWS-walk.Ctl   the walk alone
//     (put the base back for another run: copy mail/ from a second station).
int plainCommand(int argc, char** argv) {
  const std::string mode = argv[1];
  const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::path();
  const int n = argc > 3 ? std::atoi(argv[3]) : 0;
  if (mode == "--news-station" && (argc == 4 || argc == 5)) {
    Station st(dir);
    benchfix::fillNetmailDir(st.netmail, n);
    st.setSubscribers(argc == 5 ? std::atoi(argv[4]) : kSubscribers);
    addNewsFiles(st);
    st.reset(0);
    return 0;
  }
  if (mode == "--track-station" && argc == 4) {
    Station st(dir);
    benchfix::fillNetmailDir(st.netmail, n);
    st.setSubscribers(0);
    st.reset(0);
    return 0;
  }
  if (argc == 3 && mode == "--station") {
    for (const msgarea::contract::Format& f : msgarea::contract::formats()) {
      if (std::string(f.name) != argv[2]) continue;
      FormatStation* fst = formatStation(f);
      if (fst == nullptr) {
        std::fprintf(stderr, "the base could not be filled\n");
        return 1;
      }
      fst->st.scratch->keep();
      std::printf("%s\n", fst->st.dir.c_str());
      return 0;
    }
  }
  std::fprintf(stderr,
               "usage: robot_bench [benchmark flags] | --news-station DIR N [SUBSCRIBERS] | "
               "--track-station DIR N | --station Msg|Jam|Hudson|Ezycom|Squish\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) { return benchfix::benchmarkOrCommand(argc, argv, plainCommand); }
