// Runs the built `news` as an operator would, in a scratch directory, and
// compares what it prints (standard output is a pipe here, so the console
// writes plain lines, code page 866 in the C locale) and what it logs, byte
// for byte.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/version.h"
#include "tests/testing/test_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::TempDir;

std::string cp(const std::string& utf8) { return testutil::cp866Of(utf8); }

const std::string kEol = "\n";  // a plain console line end

std::string lines(const std::vector<std::string>& utf8Lines) {
  std::string out;
  for (const std::string& l : utf8Lines) out += cp(l) + kEol;
  return out;
}

std::string news() { return testutil::program("news"); }

// In the C locale, where the console writes the code page 866 bytes.
testutil::RunResult runArgs(const std::vector<std::string>& args, const fs::path& cwd,
                            const std::string& locale = "C") {
  std::vector<std::string> argv = {news()};
  argv.insert(argv.end(), args.begin(), args.end());
  testutil::RunOptions options;
  options.env = {{"LC_ALL", locale}};
  options.cwd = cwd.string();
  return testutil::runProcess(argv, options);
}

// `args`: words between blanks.
testutil::RunResult run(const std::string& args, const fs::path& cwd) {
  return runArgs(testutil::words(args), cwd);
}

const std::vector<std::string> kBanner = {
    "[lNX] QUILLMERE " NEWS_VERSION_TEXT,
    "Постит новости подписчикам, принимает подписки на новости"};

std::string banner() { return lines(kBanner); }

std::string usage() {
  return lines({"Использование:", news() + " /ПАРАМЕТР [-C]", "",
                "ПАРАМЕТР:", "TRACK   - Поиск сообщений к [lNX] QUILLMERE'у",
                "NEWS    - Постинг новостей", "VERSION - Вывести версию программы", "",
                "Это нужно, если Вы используете QUILLMERE'а для разных новостей:",
                "-C      - Имя и путь к альтернативному файлу конфигурации", "",
                "Пример:", "QUILLW32.EXE /TRACK -CD:\\Net_Soft\\Mail\\News\\Corvanet.Ctl", ""});
}

const std::string kVersionLine = "Текущая версия программы: [lNX] QUILLMERE" NEWS_VERSION_TEXT;

// A station whose control file passes every check.
struct Station {
  TempDir dir;
  Station() {
    for (const char* d : {"netmail", "news", "oldnews"}) fs::create_directories(dir / d);
  }
  void control(const std::string& utf8Text, const std::string& name = "NEWS.Ctl") {
    testutil::writeFile(dir / name, cp(utf8Text));
  }
  testutil::RunResult run(const std::string& args) { return ::run(args, dir.path()); }
  testutil::RunResult runArgs(const std::vector<std::string>& args) {
    return ::runArgs(args, dir.path());
  }
};

const std::string kGoodControl =
    "; the example station\r\n"
    "News news\\\r\n"
    "UserList users.lst\r\n"
    "HelpAlias HELP\r\n"
    "RemoveAlias REMOVE\r\n"
    "NewsAlias SUBSCRIBE\r\n"
    "HelpFile help.txt\r\n"
    "RemoveFile remove.txt\r\n"
    "NewsFile news.txt\r\n"
    "NetMail netmail\r\n"
    "Robot News Robot\r\n"
    "DeleteMsg Yes\r\n"
    "DeleteNews no\r\n"
    "OldNews oldnews/\r\n"
    "Address01 2:5020/1042.1@fidonet\r\n"
    "Address02 2:5020/0\r\n"
    "Origin Новостная станция\r\n";

TEST(Entry, NoArgumentShowsUsageWithoutReadingTheControlFile) {
  Station s;
  s.control(kGoodControl + "Log run.log\r\n");
  testutil::RunResult r = s.run("");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, banner() + usage() + kEol);
  EXPECT_FALSE(fs::exists(s.dir / "run.log"));
  // The bytes are code page 866 itself, not UTF-8 and not converted twice.
  EXPECT_NE(r.out.find("\x88\xe1\xaf\xae\xab\xec\xa7\xae\xa2\xa0\xad\xa8\xa5:\n"),
            std::string::npos);
  EXPECT_EQ(r.out.find("\x1b"), std::string::npos);
}

TEST(Entry, ModeArgument) {
  Station s;
  s.control(kGoodControl);
  struct Case {
    const char* args;
    int exitCode;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"/VERSION", 1, banner() + lines({kVersionLine}) + kEol},
      {"/VERSIONX", 1, banner() + lines({kVersionLine}) + kEol},
      {"/TRACKING", 1, banner() + usage() + kEol},
      {"/HELP", 1, banner() + usage() + kEol},
      {"NEWS", 1, banner() + usage() + kEol},
  };
  for (const Case& c : cases) {
    testutil::RunResult r = s.run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
  // The working modes run to their end on a station with no subscribers and
  // no requests; what they show is theirs, but it is never the usage text.
  for (const char* args : {"/news", "/NEWS", "/Track", "/TRACK"}) {
    testutil::RunResult r = s.run(args);
    EXPECT_EQ(r.exitCode, 0) << args << "\n" << r.out;
    EXPECT_EQ(r.out.substr(0, banner().size()), banner()) << args;
    EXPECT_EQ(r.out.find(cp("Использование:")), std::string::npos) << args;
  }
}

TEST(Entry, VersionWithMissingControlFile) {
  TempDir dir;
  testutil::RunResult r = run("/VERSION", dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, banner() + lines({"Ошибка при открытии файла конфигурации!"}) + kEol);
}

#ifndef _WIN32  // POSIX only: script(1) gives the program a terminal.
// On a terminal the screen is cleared, every text has its colour, and the
// texts are UTF-8 on a UTF-8 locale, code page 866 on any other. `script`
// gives the program a pseudo-terminal.
TEST(Entry, TerminalGetsColoursAndTheLocalesCharacters) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "script(1) (util-linux) is not installed";
  Station st;
  st.control(kGoodControl);
  struct Case {
    const char* locale;
    bool utf8;
  } const kCases[] = {{"C.UTF-8", true}, {"C", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.locale);
    testutil::RunResult r =
        testutil::runCommand("LC_ALL=" + std::string(c.locale) + " TERM=xterm script -qec " +
                                 testutil::shellQuote(news() + " /VERSION") + " /dev/null",
                             st.dir.path());
    EXPECT_EQ(r.exitCode, 1);
    const std::string version = c.utf8 ? std::string(kVersionLine) : cp(kVersionLine);
    const std::string slogan = c.utf8 ? kBanner[1] : cp(kBanner[1]);
    // The tty turns each line end into CR LF.
    const std::string want = "\x1b[2J\x1b[H\x1b[0;97m" + kBanner[0] + "\r\r\n\x1b[0;96m" + slogan +
                             "\r\r\n\x1b[0;37m\x1b[0;92m" + version + "\r\r\n";
    EXPECT_NE(r.out.find(want), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 4), "\x1b[0m") << "colours are reset at exit";
  }
}
#endif

TEST(Entry, OtherControlFile) {
  Station s;
  // The program upper-cases its second argument; the file is found in the
  // case it has on disk. No NEWS.Ctl exists.
  s.control(kGoodControl + "Log my.log\r\n", "my.ctl");
  fs::create_directories(s.dir / "Services" / "Second Service");
  s.control(kGoodControl + "Log second.log\r\n", "Services/Second Service/corvanet-news.ctl");

  testutil::RunResult r = s.run("/VERSION -cmy.ctl");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, banner() + lines({kVersionLine}) + kEol);
  EXPECT_TRUE(fs::exists(s.dir / "my.log"));

  // The first two characters go whatever they are.
  r = s.run("/VERSION XYmy.ctl");
  EXPECT_EQ(r.out, banner() + lines({kVersionLine}) + kEol);

  // A whole absolute path in lower case (the program sees it upper-cased),
  // longer than a DOS name, with a blank and backslashes.
  std::string path = (s.dir / "services" / "second service" / "corvanet-news.ctl").string();
  for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  r = s.runArgs({"/VERSION", "-c" + path});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, banner() + lines({kVersionLine}) + kEol);
  EXPECT_TRUE(fs::exists(s.dir / "second.log"));

  r = s.runArgs({"/VERSION", "-CServices\\Second Service\\CORVANET-NEWS.CTL"});
  EXPECT_EQ(r.out, banner() + lines({kVersionLine}) + kEol);

  // The name in the messages is the name as the program holds it.
  s.control("DeleteMsg maybe\r\n", "bad.ctl");
  r = s.run("/NEWS -cbad.ctl");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out,
            banner() +
                lines({"Неправильно указан параметр DeleteMsg, в нем должно быть или Yes, "
                       "или No!",
                       "У вас написано: \"maybe\".", "Проверьте файл конфигурации BAD.CTL!"}) +
                kEol);

  r = s.run("/NEWS -cabsent.ctl");
  EXPECT_EQ(r.out, banner() + lines({"Ошибка при открытии файла конфигурации!"}) + kEol);
  r = s.run("/NEWS -C");  // nothing after the switch names no file
  EXPECT_EQ(r.out, banner() + lines({"Ошибка при открытии файла конфигурации!"}) + kEol);
}

TEST(Entry, ControlFileErrors) {
  struct Case {
    const char* name;
    std::string control;
    std::vector<std::string> messages;
  };
  const std::string check = "Проверьте файл конфигурации NEWS.Ctl!";
  auto dirError = [&](const std::string& keyword) {
    return std::vector<std::string>{
        "Не могу войти в директорию, указанную в параметре " + keyword + "!", check};
  };
  auto yesNoError = [&](const std::string& asWritten, const std::string& value) {
    return std::vector<std::string>{
        "Неправильно указан параметр " + asWritten + ", в нем должно быть или Yes, или No!",
        "У вас написано: \"" + value + "\".", check};
  };
  const std::string address = "Параметр Address не задан или задан неправильно!";
  const std::vector<Case> cases = {
      {"missing news directory", "News absent\r\n", dirError("News")},
      {"two blanks before the value", "News  news\r\n", dirError("News")},
      {"a lone backslash is not the root", "News \\\r\n", dirError("News")},
      {"the keyword as looked up", "NETMAIL nowhere\r\n", dirError("NetMail")},
      {"a file is no directory", "OldNews NEWS.Ctl\r\n", dirError("OldNews")},
      {"yes/no as written", "deletemsg Ja\r\n", yesNoError("deletemsg", "Ja")},
      {"DeleteNews", "DeleteNews 1\r\n", yesNoError("DeleteNews", "1")},
      {"zone 0", "Address01 234/56\r\n", {address}},
      {"net 0", "Address07 2:0/56\r\n", {address}},
      {"Address10 counts too", "Address01 2:5020/1\r\nAddress10 junk\r\n", {address}},
      {"first error in keyword order wins: News before DeleteMsg",
       "DeleteMsg Ja\r\nNews absent\r\n", dirError("News")},
      {"NetMail before DeleteMsg", "DeleteMsg Ja\r\nNetMail absent\r\n", dirError("NetMail")},
      {"DeleteMsg before DeleteNews", "DeleteNews x\r\nDeleteMsg y\r\n",
       yesNoError("DeleteMsg", "y")},
      {"DeleteNews before OldNews", "OldNews absent\r\nDeleteNews x\r\n",
       yesNoError("DeleteNews", "x")},
      {"OldNews before the addresses", "Address01 0:1/2\r\nOldNews absent\r\n",
       dirError("OldNews")},
      {"the first of two lines counts",
       "DeleteMsg No\r\nDeleteMsg Ja\r\nAddress02 1:/2\r\n",
       {address}},
      {"scrambling key",
       "UserListKey 70000\r\n",
       {"Неправильно указан параметр UserListKey, в нем должно быть число от 0 до 65535 или от $0 "
        "до $FFFF!",
        "У вас написано: \"70000\".", check}},
      {"addresses before the key", "UserListKey x\r\nAddress03 1:0/0\r\n", {address}},
      {"lock wait",
       "LockWait -1\r\n",
       {"Неправильно указан параметр LockWait, в нем должно быть число секунд от 0 до 65535!",
        "У вас написано: \"-1\".", check}},
  };
  for (const Case& c : cases) {
    Station s;
    s.control(c.control + "Log run.log\r\n");
    testutil::RunResult r = s.run("/TRACK");
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_EQ(r.out, banner() + lines(c.messages) + kEol) << c.name;
    EXPECT_FALSE(fs::exists(s.dir / "run.log"))
        << c.name << ": errors are found before the log opens";
  }
}

TEST(Entry, AcceptedControlFiles) {
  const std::vector<std::string> good = {
      "",
      kGoodControl,
      "News news\r\nNetMail C:\r\nOldNews C:\\\r\n",  // a bare drive is a directory
      "Log\r\n",
      "Log ; no log either\r\n",
      "UserListKey $A5A5\r\nAddress02 1:234/0\r\nDeleteMsg NO\r\n",
  };
  for (std::size_t i = 0; i < good.size(); ++i) {
    Station s;
    s.control(good[i]);
    testutil::RunResult r = s.run("/VERSION");
    EXPECT_EQ(r.exitCode, 1) << good[i];
    EXPECT_EQ(r.out, banner() + lines({kVersionLine}) + kEol) << good[i];
    std::size_t entries = 0;
    for (auto& e : fs::directory_iterator(s.dir.path())) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1u) << good[i] << ": only the control file, no log";
  }
  // A bad value after the 200th stored line is never read.
  Station s;
  std::string text;
  for (int i = 0; i < 200; ++i) text += "Flag " + std::to_string(i) + "\r\n\r\n";
  s.control(text + "News absent\r\n");
  testutil::RunResult r = s.run("/VERSION");
  EXPECT_EQ(r.out, banner() + lines({kVersionLine}) + kEol);
}

// The text as a regular expression that matches it literally (the title
// holds brackets, the version a dot).
std::string literal(const std::string& text) {
  static const std::string special = "\\^$.|?*+()[]{}";
  std::string out;
  for (char c : text) {
    if (special.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// In a pipe (cron, `news /TRACK | grep`) the console follows the locale:
// UTF-8 text in a UTF-8 locale, code page 866 bytes in the C/POSIX locale or
// with --cp866 (which may stand anywhere); never an escape sequence. The
// log stays code page 866.
TEST(Entry, PlainOutputFollowsTheLocale) {
  Station st;
  st.control(kGoodControl + "Log news.log\r\n");
  struct Case {
    const char* locale;
    const char* args;
    bool utf8;
  } const kCases[] = {{"C.UTF-8", "/VERSION", true},
                      {"C", "/VERSION", false},
                      {"POSIX", "/VERSION", false},
                      {"C.UTF-8", "/VERSION --cp866", false},
                      {"C.UTF-8", "--cp866 /VERSION -CNEWS.Ctl", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.args);
    fs::remove(st.dir / "news.log");
    testutil::RunResult r = runArgs(testutil::words(c.args), st.dir.path(), c.locale);
    EXPECT_EQ(r.exitCode, 1);
    std::string want;
    for (const std::string& l : {kBanner[0], kBanner[1], kVersionLine}) {
      want += (c.utf8 ? l : cp(l)) + kEol;
    }
    EXPECT_EQ(r.out, want + kEol);
    const std::string log = testutil::readFile(st.dir / "news.log");
    EXPECT_NE(log.find(" " + cp(kVersionLine) + "\r\n"), std::string::npos) << log;
  }
}

// hh:mm:ss, the stamp of every log entry.
const std::string kStamp = "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]";

TEST(Entry, ActivityLog) {
  Station s;
  fs::create_directories(s.dir / "logs");
  s.control(kGoodControl + "Log logs\\News.log\r\n");
  ASSERT_EQ(s.run("/VERSION").exitCode, 1);
  ASSERT_EQ(s.run("/NOPE").exitCode, 1);  // stops before the control file: no block
  ASSERT_EQ(s.run("/VERSIONX").exitCode, 1);
  const std::string log = testutil::readFile(s.dir / "logs" / "News.log");

  const std::string open =
      "[0-3][0-9]/[01][0-9]/[0-9][0-9]" + literal(cp(" Открыт лог-файл в ")) + kStamp + "\r\n";
  const std::string block = open + kStamp + " " + literal(cp(kVersionLine)) + "\r\n\r\n";
  const std::regex expected(block + block);
  EXPECT_TRUE(std::regex_match(log, expected)) << log;

  // The opening line carries today's date with a two-digit year.
  std::time_t now = std::time(nullptr);
  std::tm tm = *std::localtime(&now);
  char today[16];
  std::strftime(today, sizeof today, "%d/%m/%y", &tm);
  EXPECT_EQ(log.substr(0, 8), today);
}

TEST(Entry, UnopenableLog) {
  Station s;
  s.control(kGoodControl + "Log nodir\\news.log\r\n");
  testutil::RunResult r = s.run("/VERSION");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, banner() + lines({"Не могу открыть лог-файл [nodir\\news.log]!"}) + kEol);
  EXPECT_FALSE(fs::exists(s.dir / "nodir"));

  // A directory of that name cannot be a log either.
  s.control(kGoodControl + "Log news\r\n");
  r = s.run("/NEWS");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, banner() + lines({"Не могу открыть лог-файл [news]!"}) + kEol);
}

}  // namespace
