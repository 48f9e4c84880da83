// The launcher replaces itself: a portable copy of the command harness (the launcher's back end
// with its real dispatcher) checks, downloads, verifies and installs a package signed at test
// time, and the new executable starts.
#include <gtest/gtest.h>

#include <thread>

#include "platform/platform.h"
#include "support/fixture_server.h"
#include "support/minisign_keys.h"
#include "support/temp_home.h"

using namespace vorn;
namespace fs = std::filesystem;

TEST(UpdateCommands, APortableCopyIsReplacedAndTheNewVersionStarts) {
  test::TempHome home;
  test::FixtureServer server;
  test::MinisignKeys keys(home.root() / "keys");
  server.rewrite_hosts({"https://update.deradarede.ru/"}, home);

  const fs::path e = home.root() / "E";
  fs::create_directories(e);
  fs::copy_file(fs::path(VORN_BINARY_DIR) / "vorn-cmd", e / "vorn-cmd");
  test::write_text(e / "portable.txt", "");
  test::write_text(e / "data/launcher/settings/update-public-key.txt", keys.public_key_base64());

  const std::string package =
      "#!/bin/sh\necho \"new launcher answers: $*\" > '" + (e / "marker").string() + "'\n";
  server.serve_json("/update.deradarede.ru/launcher/manifest.json",
                    {{"version", "1.0.4"},
                     {"url", "https://update.deradarede.ru/pkg/vorn-1.0.4"},
                     {"signature", test::base64_encode(keys.sign(package, "version:1.0.4"))}});
  server.serve("/update.deradarede.ru/pkg/vorn-1.0.4", package);
  const fs::path script = test::write_text(
      home.root() / "steps", "call launcher_update_check\ncall launcher_update_install\n");

  platform::ProcessSpec spec;
  spec.program = e / "vorn-cmd";
  spec.args = {"--script", script.string()};
  auto run = platform::run_process(spec, std::chrono::seconds(60));
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->exit_code, 0) << run->out << run->err;
  EXPECT_NE(run->out.find("\"update\":{\"version\":\"1.0.4\""), std::string::npos) << run->out;
  EXPECT_TRUE(run->out.ends_with("ok null\n")) << run->out;

  EXPECT_EQ(test::read_text(e / "vorn-cmd"), package);
  for (int i = 0; i < 500 && !fs::exists(e / "marker"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(e / "marker"));
  EXPECT_EQ(test::read_text(e / "marker"), "new launcher answers: \n");
  // Only what was there, the data root and what the new version wrote.
  std::vector<std::string> names;
  for (auto& entry : fs::directory_iterator(e)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"data", "marker", "portable.txt", "vorn-cmd"}));
}
