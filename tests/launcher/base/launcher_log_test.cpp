/*
 * Drives the launcher's log against real files in a temporary home and checks entry layout,
 * archiving at start, rotation by size, pruning and the sharing of one log between processes. The
 * first launcher_log_write after a reset acts as a launcher start: before its entry goes in, a
 * non-empty latest.log is archived and an older launcher.log is moved in. Tests that need a second
 * start in one process therefore call launcher_log_reset_for_tests again. Results are read back
 * from disk: latest.log through lines_of, archives through list_log_archives and gunzip_bytes.
 */
#include "launcher/base/launcher_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "core/archive.h"
#include "core/timefmt.h"
#include "launcher/base/storage.h"
#include "platform/platform.h"
#include "support/cmd_runner.h"
#include "support/deadline.h"
#include "support/fake_app.h"
#include "support/temp_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;
using test::read_text;
using test::TempHome;
using test::write_text;

// Each test gets its own home, built before SetUp runs and destroyed after TearDown, so the logs
// path worked out in SetUp holds for the whole test body.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both resets come before logs_dir(), so that neither a data root nor a started log left by an
    // earlier test in this process carries over.
    reset_data_root_for_tests();
    launcher_log_reset_for_tests();
    logs = *logs_dir();
  }
  void TearDown() override {
    reset_data_root_for_tests();
    launcher_log_reset_for_tests();
  }
  // Sorted by name, so that callers can index the result without relying on the order
  // list_log_archives returns.
  std::vector<std::string> archive_names() {
    std::vector<std::string> out;
    for (const auto& a : list_log_archives(logs)) out.push_back(a.name);
    std::sort(out.begin(), out.end());
    return out;
  }
  // Local time to the second, then a number that tells apart archives of the same second: n = 2
  // gives a name like "2026-03-01_18-04-05-2.log.gz".
  static std::string archive_name(Clock::time_point t, int n) {
    return core::format_local(t, "%Y-%m-%d_%H-%M-%S") + "-" + std::to_string(n) + ".log.gz";
  }
  TempHome home;
  fs::path logs;
};

// The bracketed stamp takes 25 characters and a space follows, so the text starts at index 26. The
// substr(0, 25) and substr(26) calls below rest on these widths. Group 1 is the text.
const std::regex kLine(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] (.*)$)");

// Expects a newline after every line, the last one included: "a\n\nb\n" gives "a", "" and "b", so
// blank lines count.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    out.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return out;
}

TEST(LogEntryFormat, LineSplitting) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // A newline ends a line and takes the carriage return before it along, while a carriage return
  // with no newline after it stays in the text. Blank lines in the middle still get a stamp, a
  // final newline adds no extra line, and empty text gives no output at all.
  const Case cases[] = {
      {"a\r\nb\n", "[T] a\n[T] b\n"},
      {"a\n\nb", "[T] a\n[T] \n[T] b\n"},
      {"", ""},
      {"x\r", "[T] x\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_log_entry(c.text, "T"), c.expected);
  }
  // The third argument goes between stamp and text on every line of the entry, not just the first;
  // the process mark of a second launcher has this form.
  EXPECT_EQ(format_log_entry("a\nb", "T", "[процесс 7] "),
            "[T] [процесс 7] a\n[T] [процесс 7] b\n");
}

TEST_F(LogTest, EntryLinesShareOneStamp) {
  launcher_log_write("first\nsecond");
  auto lines = lines_of(read_text(logs / "latest.log"));
  ASSERT_EQ(lines.size(), 2u);
  std::smatch m0, m1;
  ASSERT_TRUE(std::regex_match(lines[0], m0, kLine));
  ASSERT_TRUE(std::regex_match(lines[1], m1, kLine));
  // Compares the stamps down to the millisecond, which lines stamped one by one could fail.
  EXPECT_EQ(lines[0].substr(0, 25), lines[1].substr(0, 25));
  EXPECT_EQ(m0[1], "first");
  EXPECT_EQ(m1[1], "second");
}

TEST_F(LogTest, StartArchivesThePreviousRunAndKeepsAnEmptyLog) {
  write_text(logs / "latest.log", "old run\n");
  // The first write since SetUp counts as the start, so "old run" goes to an archive before "new
  // run" is written.
  launcher_log_write("new run");
  ASSERT_EQ(archive_names().size(), 1u);
  EXPECT_EQ(*core::gunzip_bytes(read_text(logs / archive_names()[0])), "old run\n");
  EXPECT_EQ(lines_of(read_text(logs / "latest.log")).size(), 1u);

  // Makes the next write a start again. The earlier archive is removed as well, so an empty list
  // afterwards proves that the empty latest.log was not archived.
  launcher_log_reset_for_tests();
  fs::remove(logs / archive_names()[0]);
  write_text(logs / "latest.log", "");
  launcher_log_write("appended");
  EXPECT_TRUE(archive_names().empty());
}

TEST_F(LogTest, ArchiveIsOneGzipMemberWithoutNameOrTime) {
  std::string content(100000, 'a');
  write_text(logs / "x.log", content);
  auto first = archive_log_file(logs / "x.log");
  auto second = archive_log_file(logs / "x.log");
  ASSERT_TRUE(first && second);
  std::string gz = read_text(*first);
  ASSERT_GE(gz.size(), 10u);
  EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(gz[3]), 0);  // no name
  // Bytes 4 to 7 of a gzip header hold the modification time, zero when none is given; byte 9
  // names the operating system, and 0xff means unknown. With these fixed, the header does not
  // depend on when or where the archive was made.
  EXPECT_EQ(gz.substr(4, 4), std::string(4, '\0'));
  EXPECT_EQ(static_cast<unsigned char>(gz[9]), 0xff);
  EXPECT_EQ(*core::gunzip_bytes(gz), content);
  // Archiving only copies: the source is still there with its content, which is also why the
  // second call above could archive it again.
  EXPECT_EQ(read_text(logs / "x.log"), content);
  // Two archives of the same second are numbered 1 and 2 (unless the clock ticked between).
  std::string a = first->filename().string(), b = second->filename().string();
  if (a.substr(0, 19) == b.substr(0, 19)) {
    EXPECT_TRUE(a.ends_with("-1.log.gz"));
    EXPECT_TRUE(b.ends_with("-2.log.gz"));
  }
  // A bare file name has no parent folder to put the archive in, so the call returns an error.
  EXPECT_EQ(archive_log_file("x.log").error().text(), "log: нет каталога");
}

TEST_F(LogTest, RotatesAtEightMebibytes) {
  // Uses up the start, so that the archives counted below come from the size limit and not from
  // the archiving at start.
  launcher_log_write("start");
  write_text(logs / "latest.log", std::string(kLogRotationBytes - 1, 'a'));
  launcher_log_write("b");  // one below the limit: appended, then over it: archived right after
  EXPECT_FALSE(fs::exists(logs / "latest.log"));
  ASSERT_EQ(archive_names().size(), 1u);

  // The entry adds 28 bytes (25 of stamp, a space, "c" and a newline), which leaves the file 12
  // bytes under the limit, so nothing is archived.
  write_text(logs / "latest.log", std::string(kLogRotationBytes - 40, 'a'));
  launcher_log_write("c");
  EXPECT_TRUE(fs::exists(logs / "latest.log"));
  EXPECT_EQ(archive_names().size(), 1u);

  // Already at the limit before the write: the old content is archived first and "next" opens a
  // new log.
  write_text(logs / "latest.log", std::string(kLogRotationBytes, 'a'));
  launcher_log_write("next");
  EXPECT_EQ(archive_names().size(), 2u);
  auto lines = lines_of(read_text(logs / "latest.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("] next"));
}

TEST_F(LogTest, PruningTable) {
  auto now = Clock::now();
  // All these files are written just now and hold no gzip data, so the age can only come from the
  // name; the content matters only by its size.
  auto make = [&](Clock::time_point t, int n, std::size_t size) {
    write_text(logs / archive_name(t, n), std::string(size, 'z'));
  };
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::size_t kept;
  };
  using std::chrono::seconds;
  const Case cases[] = {
      {"three old big ones stay",
       [&] {
         for (int i = 1; i <= 3; ++i) make(now - seconds(30 * 86400), i, 1000);
       },
       3},
      {"twelve fresh: 11th and 12th go",
       [&] {
         for (int i = 1; i <= 12; ++i) make(now - seconds(i * 60), 1, 10);
       },
       10},
      {"fourth exactly seven days old goes",
       [&] {
         for (int i = 1; i <= 3; ++i) make(now - seconds(i), 1, 10);
         // Seven days are 604800 s. The name drops the fraction of a second, so the age read back
         // is never below that limit.
         make(now - seconds(604800), 1, 10);
       },
       3},
      {"fourth one second younger stays",
       [&] {
         for (int i = 1; i <= 3; ++i) make(now - seconds(i), 1, 10);
         // Ten seconds short of seven days, more than the fraction lost in the name can make up.
         make(now - seconds(604790), 1, 10);
       },
       4},
      {"budget of 64 MiB",
       [&] {
         // Sizes add up to 30, 60, 90 and 120 MiB from the newest on. The third already breaks the
         // 64 MiB budget but stays, as the newest three are kept whatever their age or size; only
         // the fourth goes.
         for (int i = 1; i <= 4; ++i) make(now - seconds(i * 10), 1, 30u << 20);
       },
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(logs);
    fs::create_directories(logs);
    c.setup();
    // Names that are too short, have month 13, lack a numeric suffix or follow another pattern are
    // neither counted as archives nor deleted.
    write_text(logs / "short.log.gz", "");
    write_text(logs / "2026-13-01_00-00-00-1.log.gz", "");
    write_text(logs / "2020-03-01_00-00-00-x.log.gz", "");
    write_text(logs / "imported-launcher-root.log", "");
    prune_log_archives_at(logs, now);
    EXPECT_EQ(list_log_archives(logs).size(), c.kept);
    for (auto junk : {"short.log.gz", "2026-13-01_00-00-00-1.log.gz",
                      "2020-03-01_00-00-00-x.log.gz", "imported-launcher-root.log"})
      EXPECT_TRUE(fs::exists(logs / junk)) << junk;
  }
}

TEST_F(LogTest, SameSecondOrderPutsNineBeforeTen) {
  auto t = Clock::now() - std::chrono::seconds(3600);
  // One hour is well inside the age limit, so only the limit of ten applies. In the names '.'
  // sorts before '0', which puts "-1.log.gz" below "-10.log.gz" and makes it the last in line.
  for (int n = 1; n <= 11; ++n) write_text(logs / archive_name(t, n), "z");
  prune_log_archives_at(logs, Clock::now());
  auto names = archive_names();
  ASSERT_EQ(names.size(), 10u);
  // By name, greater first: 9, 8, ..., 2, 11, 10, 1 - so "1" is the one that went.
  EXPECT_FALSE(fs::exists(logs / archive_name(t, 1)));
}

TEST_F(LogTest, OlderLogMovesOnceAndNeverOverwrites) {
  fs::path launcher = *launcher_dir();
  write_text(launcher / "launcher.log", "older");
  launcher_log_write("x");
  EXPECT_EQ(read_text(logs / "imported-launcher-root.log"), "older");
  EXPECT_FALSE(fs::exists(launcher / "launcher.log"));

  // The second start finds the import target taken, so the new launcher.log stays where it is and
  // the first import keeps its content.
  launcher_log_reset_for_tests();
  write_text(launcher / "launcher.log", "another");
  launcher_log_write("y");
  EXPECT_EQ(read_text(logs / "imported-launcher-root.log"), "older");
  EXPECT_TRUE(fs::exists(launcher / "launcher.log"));
}

TEST_F(LogTest, ConcurrentWritersKeepEntriesWhole) {
  // An entry is a little over 6000 bytes, so 2400 of them pass the rotation limit while the
  // threads are still writing, and the test covers rotation under contention too.
  constexpr int kThreads = 8, kEntries = 300;
  const std::string filler(3000, 'q');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int e = 0; e < kEntries; ++e) {
        std::string id = std::to_string(t) + ":" + std::to_string(e);
        launcher_log_write(id + " one " + filler + "\n" + id + " two " + filler + "\n" + id +
                           " three");
      }
    });
  for (auto& th : threads) th.join();
  std::string all;
  // The order of the archives does not matter: an entry is never split between files, so each file
  // holds whole groups of three lines.
  for (const auto& a : list_log_archives(logs)) all += *core::gunzip_bytes(read_text(a.path));
  all += read_text(logs / "latest.log");
  auto lines = lines_of(all);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEntries * 3));
  EXPECT_GE(list_log_archives(logs).size(), 1u);
  for (std::size_t i = 0; i < lines.size(); i += 3) {
    std::string id = lines[i].substr(26, lines[i].find(' ', 26) - 26);
    ASSERT_EQ(lines[i].substr(26), id + " one " + filler);
    ASSERT_EQ(lines[i + 1].substr(26), id + " two " + filler);
    ASSERT_EQ(lines[i + 2].substr(26), id + " three");
    ASSERT_EQ(lines[i].substr(0, 25), lines[i + 2].substr(0, 25));
  }
}

// Two launchers on one data root: the second start leaves the first one's live log where it is
// and appends to it, every line of its own marked with its process; the next lone start
// archives everything both wrote.
TEST_F(LogTest, SecondLauncherAppendsToTheLiveLogWithItsLinesMarked) {
  using namespace std::chrono_literals;
  write_text(logs / "latest.log", "[2026-03-01 18:04:05.042] previous run\n");
  const fs::path script = home.root() / "first-launcher.steps";
  // Opening a pipe for writing blocks until a reader opens it, so the steps stream below also
  // waits for the first launcher to come up; the deadline bounds that wait.
  ASSERT_EQ(::mkfifo(script.c_str(), 0600), 0);
  platform::ProcessSpec spec;
  spec.program = test::vorn_cmd_path();
  spec.args = {"--script", script.string()};
  auto first = platform::start_process(spec);
  ASSERT_TRUE(first) << first.error();
  test::FakeApp app;
  {
    test::Deadline deadline("two launchers writing one log", 120s);
    // The first launcher reads its steps from the pipe, so it runs until the pipe closes.
    std::ofstream steps(script);
    // std::endl flushes, so the step reaches the launcher now and not when the stream closes.
    steps << R"(call launcher_log_ui {"message": "first: one"})" << std::endl;
    // Waiting for the answer fixes the order: the first launcher has the log open and has written
    // before the second one starts.
    ASSERT_EQ(first->read_line(false), "ok null");
    auto second = test::run_command(test::Through::Harness, app, test::vorn_cmd_path(),
                                    "launcher_log_ui", R"({"message": "second"})");
    EXPECT_TRUE(second.ok) << second.text;
    steps << R"(call launcher_log_ui {"message": "first: two"})" << std::endl;
    // Closing the pipe ends the script, which lets the first launcher exit and wait() return.
    steps.close();
    ASSERT_EQ(first->read_line(false), "ok null");
    EXPECT_EQ(first->wait(), 0);
  }

  // Only the first launcher's start archived something; a second archive would mean the second
  // launcher had moved the live log away.
  ASSERT_EQ(archive_names().size(), 1u);
  EXPECT_EQ(*core::gunzip_bytes(read_text(logs / archive_names()[0])),
            "[2026-03-01 18:04:05.042] previous run\n");
  const std::string both = read_text(logs / "latest.log");
  std::vector<std::string> texts;
  for (const auto& line : lines_of(both)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
    texts.push_back(m[1]);
  }
  // Two lines from the first launcher and two from the second, whose notice about sharing the log
  // comes right after its own first entry.
  ASSERT_EQ(texts.size(), 4u) << both;
  EXPECT_EQ(texts[0], "[окно] first: one");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(texts[1], m, std::regex(R"(^\[процесс (\d+)\] \[окно\] second$)")))
      << texts[1];
  const std::string mark = "[процесс " + m[1].str() + "]";
  EXPECT_NE(m[1].str(), std::to_string(first->pid()));
  EXPECT_EQ(texts[2], mark +
                          " Журнал: его уже пишет другой запущенный лаунчер — дописываю, "
                          "мои строки помечены «" +
                          mark + "»");
  EXPECT_EQ(texts[3], "[окно] first: two");

  // Alone again: the start archives the log of both.
  auto third = test::run_command(test::Through::Harness, app, test::vorn_cmd_path(),
                                 "launcher_log_ui", R"({"message": "third"})");
  EXPECT_TRUE(third.ok) << third.text;
  ASSERT_EQ(archive_names().size(), 2u);
  // Each archive is unpacked whole, so the shared log shows up as one unbroken piece in whatever
  // order the archives are joined.
  std::string archived;
  for (const auto& name : archive_names()) archived += *core::gunzip_bytes(read_text(logs / name));
  EXPECT_NE(archived.find(both), std::string::npos);
  auto lines = lines_of(read_text(logs / "latest.log"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("] [окно] third")) << lines[0];
}

TEST_F(LogTest, PanicHookWritesTheFailureAndChains) {
  // The fast style forks and runs the statement straight in the child, which so writes to the same
  // logs folder that this process reads afterwards.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_DEATH(
      {
        install_panic_hook();
        std::thread([] { throw std::runtime_error("boom"); }).join();
      },
      "");
  std::string text = read_text(logs / "latest.log");
  // The thread has no name and is reported as «без имени»; the exception's text follows on a
  // stamped line of its own.
  EXPECT_NE(text.find("] Сбой лаунчера в потоке «без имени»: "), std::string::npos) << text;
  EXPECT_NE(text.find("] boom\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorn
