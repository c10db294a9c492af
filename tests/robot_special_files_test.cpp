// A FIFO where the station has a file: the robot never waits on it. A news
// file that is none is left in place and not posted, the other news goes
// out; a subscriber file or a reply text that is none stops the run with a
// message and exit status 1, and what was answered before stays answered.
// POSIX only: the FIFOs are made with mkfifo; the Windows build leaves the
// file's tests out.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/subscriber_list.h"
#include "tests/robot_station.h"

namespace {

namespace fs = std::filesystem;
using robottest::cp;
using robottest::kAttrLocal;
using robottest::kAttrReceived;
using robottest::Request;
using robottest::Station;

constexpr uint16_t kKey = 0x5A3C;

// A run that would wait on a FIFO forever is killed (exit 137) instead.
testutil::RunResult runBounded(Station& st, const std::string& mode) {
  return st.run(mode, "news", std::chrono::seconds(10));
}

void makeFifo(const fs::path& p) {
  fs::remove(p);
  ASSERT_EQ(mkfifo(p.c_str(), 0644), 0) << p;
}

std::size_t robotMessages(const Station& st) {
  std::size_t n = 0;
  for (const auto& [number, m] : st.messages()) n += (m.attr & kAttrLocal) != 0;
  return n;
}

TEST(SpecialFiles, ANewsFileThatIsNoFileIsLeftAndTheOthersPosted) {
  Station st;
  testutil::writeFile(st / "users.lst",
                      app::encodeSubscriberLine("One", "2:5020/1", kKey) + "\r\n");
  st.writeText("news/a.txt", {"SUBJ: First", "News."});
  makeFifo(st / "news/b.txt");
  st.writeText("news/c.txt", {"SUBJ: Third", "More news."});
  testutil::RunResult r = runBounded(st, "/NEWS");
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find(cp("Не могу прочитать файл новостей [news\\b.txt]: это не обычный файл!")),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(cp("Файл оставлен на месте и не разослан.")), std::string::npos) << r.out;
  EXPECT_EQ(robotMessages(st), 2u);
  EXPECT_FALSE(fs::exists(st / "news/a.txt"));
  EXPECT_FALSE(fs::exists(st / "news/c.txt"));
  EXPECT_TRUE(fs::is_fifo(st / "news/b.txt"));
}

// The FIFO stays as it is: it is neither emptied nor replaced by a list.
TEST(SpecialFiles, ASubscriberFileThatIsNoFileStopsEitherMode) {
  for (const char* mode : {"/TRACK", "/NEWS"}) {
    SCOPED_TRACE(mode);
    Station st;
    makeFifo(st / "users.lst");
    st.writeText("news/a.txt", {"SUBJ: First", "News."});
    st.putRequest(1, Request());
    testutil::RunResult r = runBounded(st, mode);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find(cp("Не могу прочитать файл со списком подписчиков [users.lst]: это не "
                            "обычный файл, работа прервана!")),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(fs::is_fifo(st / "users.lst"));
    EXPECT_EQ(robotMessages(st), 0u);
    EXPECT_EQ(st.messages().at(1).attr & kAttrReceived, 0);
    EXPECT_TRUE(fs::exists(st / "news/a.txt"));
  }
}

// The requests before the one that needs the text are answered and keep
// their change; the rest wait for the next run.
TEST(SpecialFiles, AReplyTextThatIsNoFileStopsTheRun) {
  Station st;
  Request subscribe;
  subscribe.from = "First Comer";
  subscribe.kludges = {"INTL 2:5020/9999 2:5020/1234"};
  st.putRequest(1, subscribe);
  Request help;
  help.subject = "HELP";
  help.origNode = 77;
  st.putRequest(2, help);
  Request later;
  later.from = "Late Comer";
  later.origNode = 78;
  st.putRequest(3, later);
  makeFifo(st / "help.txt");
  testutil::RunResult r = runBounded(st, "/TRACK");
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find(cp("Не могу прочитать файл [help.txt]: это не обычный файл, работа "
                          "прервана!")),
            std::string::npos)
      << r.out;
  auto m = st.messages();
  EXPECT_NE(m.at(1).attr & kAttrReceived, 0);
  EXPECT_EQ(m.at(2).attr & kAttrReceived, 0);
  EXPECT_EQ(m.at(3).attr & kAttrReceived, 0);
  EXPECT_EQ(robotMessages(st), 1u);
  std::string name, address;
  const std::string list = testutil::readFile(st / "users.lst");
  ASSERT_TRUE(app::decodeSubscriberEntry(list.substr(0, list.find("\r\n")), kKey, &name, &address));
  EXPECT_EQ(address, "2:5020/1234");
  EXPECT_TRUE(fs::is_fifo(st / "help.txt"));
}

}  // namespace
#endif
