/*
 * Runs small shell scripts through start_process and run_process and checks what comes back. The
 * first gives a handle for reading lines, waiting and killing; the second collects both streams
 * and the exit code under a time limit. Failures to start are expected as OS errors from either
 * call, not as exit codes. The tests also cover the child's surroundings: folder, environment,
 * session, and detached starts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "platform/platform.h"
#include "support/temp_home.h"

using namespace vorn;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The script travels as one argument after -c, so only this sh interprets it.
platform::ProcessSpec sh(std::string script) {
  platform::ProcessSpec spec;
  spec.program = "sh";
  spec.args = {"-c", std::move(script)};
  return spec;
}

}  // namespace

TEST(Process, ReadsLinesFromBothStreamsAndTheExitCode) {
  auto p = platform::start_process(sh("echo one; echo two >&2; printf 'three\\r\\nlast'; exit 3"));
  ASSERT_TRUE(p) << p.error();
  // Line ends are stripped, "\r\n" included, and a last line without a newline is still delivered.
  // After that nullopt marks the end of the stream.
  EXPECT_EQ(p->read_line(false), "one");
  EXPECT_EQ(p->read_line(false), "three");
  EXPECT_EQ(p->read_line(false), "last");
  EXPECT_EQ(p->read_line(false), std::nullopt);
  EXPECT_EQ(p->read_line(true), "two");
  EXPECT_EQ(p->read_line(true), std::nullopt);
  EXPECT_EQ(p->wait(), 3);
  // The exit code is kept, so a second wait gives the same answer.
  EXPECT_EQ(p->wait(), 3);
}

// A child that never ends its line cannot fill the launcher's memory: the line comes in pieces.
TEST(Process, AnEndlessLineComesInPieces) {
  const size_t piece = platform::Process::kMaxLineBytes;
  // The lengths sit around the limit: piece - 1 comes in one read, piece + 1 in two (the second a
  // single byte), and 3 * piece + 1 in four.
  for (size_t length : {piece - 1, piece + 1, piece + 4097, 3 * piece + 1}) {
    SCOPED_TRACE(length);
    auto p = platform::start_process(
        sh("head -c " + std::to_string(length) + " /dev/zero | tr '\\0' x; echo; echo end"));
    ASSERT_TRUE(p) << p.error();
    for (size_t left = length; left > 0;) {
      auto line = p->read_line(false);
      ASSERT_TRUE(line);
      ASSERT_EQ(*line, std::string(std::min(left, piece), 'x'));
      left -= line->size();
    }
    // The newline that closes the long line belongs to its last piece, so no empty line appears
    // before "end".
    EXPECT_EQ(p->read_line(false), "end");
    EXPECT_EQ(p->read_line(false), std::nullopt);
    EXPECT_EQ(p->wait(), 0);
  }
}

TEST(Process, RunCollectsOutputAndExitCodes) {
  struct Case {
    const char* script;
    int code;
    const char* out;
    const char* err;
  };
  // A child ended by a signal reports 128 plus the signal number, as shells do: SIGTERM is 15,
  // which gives 143.
  const Case cases[] = {
      {"exit 0", 0, "", ""},
      {"echo hi; exit 7", 7, "hi\n", ""},
      {"echo oops >&2; exit 1", 1, "", "oops\n"},
      {"kill -TERM $$", 128 + 15, "", ""},
      // Reads stdin: it is /dev/null, so this ends at once.
      {"cat; echo done", 0, "done\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto r = platform::run_process(sh(c.script), 10s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->exit_code, c.code);
    EXPECT_EQ(r->out, c.out);
    EXPECT_EQ(r->err, c.err);
  }
}

TEST(Process, LargeOutputOnBothStreamsDoesNotDeadlock) {
  auto r = platform::run_process(
      sh("i=0; while [ $i -lt 3000 ]; do echo xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx; "
         "echo yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy >&2; i=$((i+1)); done"),
      20s);
  ASSERT_TRUE(r) << r.error();
  // That is 138000 bytes here and 147000 on the other stream, both more than the 64 KiB a Linux
  // pipe holds by default. Draining one stream to its end before the other would leave the child
  // blocked.
  EXPECT_EQ(r->out.size(), 3000u * 46);
  EXPECT_EQ(r->err.size(), 3000u * 49);
}

TEST(Process, WorkingFolderAndEnvironment) {
  test::TempHome home;
  home.set_env("VORN_TEST_DROP", "present");
  home.set_env("VORN_TEST_KEEP", "kept");
  // The form ${NAME-unset} prints "unset" only for a variable that does not exist, so an emptied
  // variable would not pass for a removed one.
  auto spec = sh("pwd; echo \"$VORN_TEST_NEW|${VORN_TEST_DROP-unset}|$VORN_TEST_KEEP\"");
  spec.working_dir = home.home();
  spec.env_set = {{"VORN_TEST_NEW", "a b'c"}};
  spec.env_unset = {"VORN_TEST_DROP"};
  auto r = platform::run_process(spec, 10s);
  ASSERT_TRUE(r) << r.error();
  // The path is made canonical because pwd may print it with symbolic links resolved.
  EXPECT_EQ(r->out, fs::canonical(home.home()).string() + "\na b'c|unset|kept\n");
}

TEST(Process, ArgumentsAreNeverSeenByAShell) {
  platform::ProcessSpec spec;
  spec.program = "printf";
  // printf reuses its format for each further argument, so every one comes back followed by a bar,
  // exactly as it was passed.
  spec.args = {"%s|", "$HOME", "a;b", "`x`", "*"};
  auto r = platform::run_process(spec, 10s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->out, "$HOME|a;b|`x`|*|");
}

TEST(Process, StartFailuresAreOsErrors) {
  test::TempHome home;
  struct Case {
    const char* name;
    platform::ProcessSpec spec;
    const char* want;
  };
  platform::ProcessSpec missing;
  missing.program = "vorn-no-such-program";
  platform::ProcessSpec missing_abs;
  missing_abs.program = home.root() / "nothing";
  platform::ProcessSpec not_exec;
  not_exec.program = test::write_text(home.root() / "data.txt", "x");
  platform::ProcessSpec bad_dir = sh("true");
  // The program itself is fine here; the failed change of folder must surface as a start error
  // too.
  bad_dir.working_dir = home.root() / "no-folder";
  const Case cases[] = {
      {"missing on PATH", missing, "No such file or directory (os error 2)"},
      {"missing absolute", missing_abs, "No such file or directory (os error 2)"},
      {"not executable", not_exec, "Permission denied (os error 13)"},
      {"bad working dir", bad_dir, "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = platform::start_process(c.spec);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().text(), c.want);
    auto r = platform::run_process(c.spec, 5s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.want);
  }
}

TEST(Process, TimeOutKillsTheChildAndItsHelpers) {
  // The background sleep holds the pipes too: the group kill must take it down.
  auto r = platform::run_process(sh("sleep 30 & echo started; sleep 30"), 300ms);
  // A time-out is an error as a whole: the "started" already printed is not returned as a partial
  // result.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Время ожидания истекло");
}

TEST(Process, WaitForAndKill) {
  auto p = platform::start_process(sh("sleep 30"));
  ASSERT_TRUE(p) << p.error();
  EXPECT_GT(p->pid(), 0);
  // nullopt means the child is still running after the wait.
  EXPECT_EQ(p->wait_for(50ms), std::nullopt);
  p->kill();
  // SIGKILL is 9, so the code is 137, and a later wait repeats it.
  EXPECT_EQ(p->wait_for(10s), 128 + 9);
  EXPECT_EQ(p->wait(), 128 + 9);
}

TEST(Process, HasNoControllingTerminal) {
  // setsid made the child a session leader: its session id is its own pid.
  auto r = platform::run_process(sh("read -r pid comm st ppid pgrp sid rest < /proc/$$/stat; "
                                    "echo $sid $$"),
                                 10s);
  ASSERT_TRUE(r) << r.error();
  // The script prints the session id, the sixth field of its stat line, and then its own pid.
  std::istringstream lines(r->out);
  long sid = 0, pid = 0;
  lines >> sid >> pid;
  EXPECT_EQ(sid, pid);
}

TEST(Process, DetachedChildIsStartedAndForgotten) {
  test::TempHome home;
  auto marker = home.root() / "marker";
  auto spec = sh("echo ran > '" + marker.string() + "'");
  spec.detach = true;
  auto p = platform::start_process(spec);
  ASSERT_TRUE(p) << p.error();
  // For a detached child wait gives 0 without waiting for the script, so the marker is polled for
  // up to five seconds.
  EXPECT_EQ(p->wait(), 0);
  for (int i = 0; i < 500 && test::read_text(marker) != "ran\n"; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(test::read_text(marker), "ran\n");

  // Detaching does not hide a failed start.
  spec.program = "vorn-no-such-program";
  auto missing = platform::start_process(spec);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}
