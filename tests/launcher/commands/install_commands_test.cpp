// The install command: the id trimmed at the edge, a running version refused, the cancel.
#include <gtest/gtest.h>

#include "launcher/base/operation_cancel.h"
#include "launcher/base/running_games.h"
#include "launcher/commands/dispatch.h"
#include "support/commands.h"
#include "support/install_mirror.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::InstallMirror;

TEST(InstallCommands, InstallTrimsTheIdAndRefusesARunningVersion) {
  InstallMirror m;
  m.publish();
  cmd::register_all_commands();
  // The padded id must end up as plain 1.21 in the folder and jar names.
  auto ok = test::answer_of(m.app, "minecraft_install_vanilla", json{{"versionId", " 1.21 "}});
  EXPECT_TRUE(ok.ok) << ok.text;
  EXPECT_EQ(ok.text, "null");
  EXPECT_TRUE(fs::exists(m.games() / "versions/1.21/1.21.jar"));

  // An entry with the same version id is enough for the refusal. It is removed straight after the
  // answer, because the registry is shared by the whole process.
  RunningGame game;
  game.version_id = "1.21";
  game.pid = 4242;
  const auto id = running_games_add(game);
  auto refused = test::answer_of(m.app, "minecraft_install_vanilla", json{{"versionId", "1.21"}});
  running_games_remove(id);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, kGameRunningText);

  // Nothing is being installed here, yet the cancel succeeds, raises the flag and clears the
  // progress line. The flag is global, so it is lowered at the end to keep it from reaching later
  // tests.
  auto cancel = test::answer_of(m.app, "minecraft_operation_cancel", json::object());
  EXPECT_TRUE(cancel.ok);
  EXPECT_EQ(cancel.text, "null");
  EXPECT_TRUE(operation_cancel_requested.load());
  EXPECT_EQ(m.app.events().back().name, "console-progress-clear");
  operation_cancel_requested.store(false);
}

}  // namespace
}  // namespace vorn
