/*
 * Checks how folders, links and files are handed to the desktop. With VORN_OPENER set, a recording
 * script receives the call and its output can be read at once. Without it the tests put a fake
 * xdg-open on PATH, which runs detached, so they have to poll for its output. Both scripts append
 * to the same opened.txt in the temporary home, which is what the tests compare.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "support/temp_home.h"

using namespace vorn;
namespace fs = std::filesystem;

namespace {

// An opener that writes each argument on its own line, so the test sees the argument vector.
fs::path recorder(const test::TempHome& home) {
  // Appending with >> lets several calls in one test add up in the order they were made.
  auto script = test::write_text(home.root() / "opener.sh",
                                 "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                                     (home.root() / "opened.txt").string() + "'\n");
  // The script is started directly as a program, so it needs the execute bit.
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

std::string opened(const test::TempHome& home) {
  return test::read_text(home.root() / "opened.txt");
}

}  // namespace

TEST(Open, TheOpenerReceivesTheArgumentVector) {
  test::TempHome home;
  home.set_env("VORN_OPENER", recorder(home).string());
  // The name holds a space, a semicolon and a command, which a shell would split and run. The
  // folder is not created, and the calls still succeed.
  const fs::path folder = home.root() / "my folder; rm -rf ~";
  ASSERT_TRUE(platform::open_path(folder));
  ASSERT_TRUE(platform::open_url("https://example.org/a?b=c&d='e'"));
  ASSERT_TRUE(platform::reveal_file(folder / "file $(x).txt"));
  EXPECT_EQ(opened(home), "open\n" + folder.string() + "\n" +
                              "url\nhttps://example.org/a?b=c&d='e'\n" + "reveal\n" +
                              (folder / "file $(x).txt").string() + "\n");
}

TEST(Open, RelativePathsAreMadeAbsolute) {
  test::TempHome home;
  home.set_env("VORN_OPENER", recorder(home).string());
  // Passed on as it is, "-rf" would look like an option; an absolute path starts with a slash
  // instead.
  ASSERT_TRUE(platform::open_path("-rf"));
  EXPECT_EQ(opened(home), "open\n" + (fs::current_path() / "-rf").string() + "\n");
}

TEST(Open, OnlyPlainHttpAndHttpsLinksAreOpened) {
  test::TempHome home;
  home.set_env("VORN_OPENER", recorder(home).string());
  // The scheme must be lower case, and spaces, quotes and control characters are refused. The
  // bytes c2 85 are U+0085, a control character outside ASCII, so a check of single ASCII bytes
  // would miss it.
  const char* refused[] = {
      "file:///etc/passwd", "javascript:alert(1)", "http://a b",        "HTTPS://example.org",
      "ftp://example.org",  "mailto:x@y",          "https://a\tb",      "https://a\"b",
      "https://a\nb",       "https://a\x7f",       "https://a\xc2\x85", "",
  };
  for (const char* url : refused) {
    SCOPED_TRACE(url);
    auto r = platform::open_url(url);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Эту ссылку открыть нельзя");
  }
  // No record at all means the link was refused before the opener was started.
  EXPECT_FALSE(fs::exists(home.root() / "opened.txt"));
  const char* accepted[] = {"http://", "https://ru.wikipedia.org/wiki/Майнкрафт",
                            "https://a\xc2\xa0z"};
  for (const char* url : accepted) {
    SCOPED_TRACE(url);
    EXPECT_TRUE(platform::open_url(url));
  }
}

TEST(Open, AMissingOpenerIsAnOsError) {
  test::TempHome home;
  home.set_env("VORN_OPENER", (home.root() / "no-opener").string());
  auto r = platform::open_path(home.home());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "No such file or directory (os error 2)");
}

namespace {

// A stand-in xdg-open first on PATH: the default (detached) road, recorded like the opener.
void fake_xdg_open(test::TempHome& home) {
  auto bin = home.root() / "bin";
  auto script =
      test::write_text(bin / "xdg-open", "#!/bin/sh\nprintf 'xdg-open %s\\n' \"$@\" >> '" +
                                             (home.root() / "opened.txt").string() + "'\n");
  fs::permissions(script, fs::perms::owner_all);
  // The old PATH stays behind the fake, so other programs are still found.
  home.set_env("PATH", bin.string() + ":" + platform::env("PATH").value_or("/usr/bin:/bin"));
}

// The detached opener runs on its own: wait for its line to appear.
std::string wait_opened(const test::TempHome& home, size_t lines) {
  std::string text;
  // Waits for up to 1000 steps of 10 ms, about ten seconds. On a time-out the text so far is
  // returned, so the caller's comparison shows what was missing.
  for (int i = 0; i < 1000; ++i) {
    text = opened(home);
    if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return text;
}

}  // namespace

TEST(Open, WithoutAnOpenerXdgOpenIsStartedDetached) {
  test::TempHome home;
  fake_xdg_open(home);
  ASSERT_TRUE(platform::open_path(home.home()));
  EXPECT_EQ(wait_opened(home, 1), "xdg-open " + home.home().string() + "\n");
  ASSERT_TRUE(platform::open_url("https://example.org/"));
  EXPECT_EQ(wait_opened(home, 2),
            "xdg-open " + home.home().string() + "\nxdg-open https://example.org/\n");
}

TEST(Open, RevealWithoutAFileManagerOpensTheFolder) {
  test::TempHome home;
  fake_xdg_open(home);
  // Nothing listens at this address, so no file manager can be asked and the parent folder of
  // latest.log is opened.
  home.set_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.root() / "no-bus").string());
  ASSERT_TRUE(platform::reveal_file(home.home() / "latest.log"));
  EXPECT_EQ(wait_opened(home, 1), "xdg-open " + home.home().string() + "\n");
}

TEST(Open, AMissingXdgOpenIsAnOsError) {
  test::TempHome home;
  // The folder is not created, so the lookup finds nothing. Even a detached start has to report
  // that to the caller.
  home.set_env("PATH", (home.root() / "empty-bin").string());
  auto r = platform::open_url("https://example.org/");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "No such file or directory (os error 2)");
}
