/*
 * Checks the Discord status on two levels. Version text and settings are first turned into
 * activity JSON by plain functions, which the table tests compare as text. The fixture tests then
 * send that JSON through the sync command and the game start and end calls to a fake Discord
 * listening in a temporary directory, and read back the frames it received. Game starts and ends
 * are handled on a background task, so a test has to wait until the presence is idle before it
 * looks at the frames.
 */
#include "launcher/app/discord_presence.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "launcher/base/launcher_log.h"
#include "launcher/base/running_games.h"
#include "launcher/base/storage.h"
#include "launcher/commands/dispatch.h"
#include "launcher/launch/game_watch.h"
#include "platform/platform.h"
#include "support/commands.h"
#include "support/fake_app.h"
#include "support/fake_discord.h"
#include "support/temp_home.h"

using namespace vorn;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The NeoForge row fixes the search order and the letter case: "1.21.1-NeoForge" also contains
// "Forge", so a search that tried Forge first without regard to case would name the wrong loader.
// The two Fabric rows show that the loader's place in the text does not matter. A version without
// a loader, and an empty one, give no name.
TEST(DiscordActivities, LoadersAreFoundNeoForgeFirst) {
  struct Case {
    const char* text;
    std::optional<std::string_view> name;
  };
  const Case cases[] = {
      {"1.20.1-fabric", "Fabric"},
      {"fabric-loader-0.16.9-1.21.1", "Fabric"},
      {"1.21.1-NeoForge", "NeoForge"},
      {"1.20.1-forge-47.2.0", "Forge"},
      {"1.21-quilt", "Quilt"},
      {"1.20.1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(loader_display_name(c.text), c.name);
  }
}

TEST(DiscordActivities, TheStatusesFollowTheSettings) {
  // Builds the same base settings for every row and then applies the row's change, so a row
  // differs from the others only in what its lambda touches.
  auto settings = [](auto change) {
    HomePersist s;
    s.selected_nick = "Steve";
    s.selected_version_id = "1.21.1-fabric";
    change(s);
    return s;
  };
  struct Case {
    const char* name;
    std::optional<std::string> game;  // nothing: the launcher status
    HomePersist settings;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"launcher, loader version", std::nullopt, settings([](HomePersist&) {}),
       R"({"details":"В лаунчере","state":"Версия: 1.21.1-fabric · Ник: Steve","assets":{"large_image":"launcher_icon","large_text":"DE Radarede","small_image":"fabric_icon","small_text":"Fabric"}})"},
      {"launcher, plain version", std::nullopt,
       settings([](HomePersist& s) { s.selected_version_id = " 1.21.1 "; }),
       R"({"details":"В лаунчере","state":"Версия: 1.21.1 · Ник: Steve","assets":{"large_image":"launcher_icon","large_text":"DE Radarede"}})"},
      {"launcher, no version, blank nick", std::nullopt, settings([](HomePersist& s) {
         // An empty version and a nick of blanks both count as unset. With neither part left the
         // state key is dropped altogether, instead of being sent empty or as a lone separator.
         s.selected_version_id = "";
         s.selected_nick = "  ";
       }),
       R"({"details":"В лаунчере","assets":{"large_image":"launcher_icon","large_text":"DE Radarede"}})"},
      {"launcher, switches off", std::nullopt, settings([](HomePersist& s) {
         // The version and the nick are both set here, yet the result is the same JSON as for the
         // row above, where they are blank.
         s.discord_show_launcher_version = false;
         s.discord_show_launcher_nick = false;
         // Switching the loader icons off removes small_image and small_text from the launcher
         // status, while a game status falls back to the Minecraft logo and the Vanilla icon.
         s.discord_show_modloader_icons = false;
       }),
       R"({"details":"В лаунчере","assets":{"large_image":"launcher_icon","large_text":"DE Radarede"}})"},
      {"game with the loader icon", " 1.21.1-neoforge ", settings([](HomePersist&) {}),
       R"({"details":"Играет в Minecraft","state":"Версия: 1.21.1-neoforge · Ник: Steve","assets":{"large_image":"neoforge_logo","large_text":"Minecraft 1.21.1-neoforge","small_image":"neoforge_icon","small_text":"NeoForge"}})"},
      {"game without the loader icon", "1.21.1-fabric",
       settings([](HomePersist& s) { s.discord_show_modloader_icons = false; }),
       R"({"details":"Играет в Minecraft","state":"Версия: 1.21.1-fabric · Ник: Steve","assets":{"large_image":"minecraft_logo","large_text":"Minecraft 1.21.1-fabric","small_image":"vanilla_icon","small_text":"Vanilla"}})"},
      {"plain game, nick switch off", "1.20.1",
       settings([](HomePersist& s) { s.discord_show_playing_nick = false; }),
       R"({"details":"Играет в Minecraft","state":"Версия: 1.20.1","assets":{"large_image":"minecraft_logo","large_text":"Minecraft 1.20.1","small_image":"vanilla_icon","small_text":"Vanilla"}})"},
      {"game, version switch off and no nick", "1.20.1", settings([](HomePersist& s) {
         // The switch covers only the state line: large_text still names version 1.20.1. The
         // nick's own switch stays on, so here it is the missing nick that empties the state.
         s.discord_show_playing_version = false;
         s.selected_nick.reset();
       }),
       R"({"details":"Играет в Minecraft","assets":{"large_image":"minecraft_logo","large_text":"Minecraft 1.20.1","small_image":"vanilla_icon","small_text":"Vanilla"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The version goes in as the row has it, blanks included, so the row with " 1.21.1-neoforge "
    // also proves that the function trims it.
    auto activity = c.game ? discord_activity_playing(*c.game, c.settings)
                           : discord_activity_launcher(c.settings);
    // Comparing the dumped text pins the key order as well as the values: details, state, assets.
    // A json object with sorted keys would put assets first and fail.
    EXPECT_EQ(discord_activity_to_json(activity).dump(), c.expected);
  }
}

namespace {

// The data root, the launcher log and the presence outlive a single test, so they are reset both
// before and after it. Each test creates its own FakeDiscord at socket(), which lets it choose
// when Discord appears and how it behaves.
class DiscordPresence : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_data_root_for_tests();
    launcher_log_reset_for_tests();
    discord_presence_reset_for_tests();
    cmd::register_all_commands();
    // Has to be set before the first sync, so that the connection is looked for in this test's
    // directory and not at a Discord running on the machine.
    home.set_env("VORN_DISCORD_IPC_DIR", ipc_dir.string());
    HomePersist s;
    s.nicks = {"Steve"};
    s.selected_nick = "Steve";
    s.selected_version_id = "1.21.1-fabric";
    save(s);
  }
  void TearDown() override {
    // A sync still running on the background task would otherwise overlap the resets below and
    // reach into the next test.
    wait_for_discord_presence_idle(10s);
    discord_presence_reset_for_tests();
    reset_data_root_for_tests();
    launcher_log_reset_for_tests();
  }
  // ASSERT_TRUE returns from this helper only. A failed save marks the test as failed, but the
  // caller carries on.
  void save(const HomePersist& s) { ASSERT_TRUE(save_launcher_settings(s)); }
  cmd::Answer sync() { return test::answer_of(app, "discord_presence_sync", json::object()); }
  // The activity of each SET_ACTIVITY the fake received (null for a clear).
  static std::vector<json> activities(const test::FakeDiscord& d) {
    std::vector<json> out;
    // A clear carries no activity key in its args, and value() then supplies the null default,
    // which is how the tests recognise it.
    for (auto& f : d.commands()) out.push_back(f.body["args"].value("activity", json()));
    return out;
  }
  fs::path socket() const { return ipc_dir / "discord-ipc-0"; }
  // A game registered as running, as the launch leaves it.
  std::uint64_t register_game(const std::string& version, int pid) {
    RunningGame g;
    g.version_id = version;
    g.pid = pid;
    return running_games_add(g);
  }

  test::TempHome home;
  // Its initialiser reads home.root(), so home must stay declared above it: members are
  // initialised in the order of declaration.
  fs::path ipc_dir = home.root() / "ipc";
  test::FakeApp app;
};

}  // namespace

TEST_F(DiscordPresence, HandshakeThenTheLauncherStatus) {
  test::FakeDiscord discord(socket());
  auto answer = sync();
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.text, "null");

  auto frames = discord.frames();
  // The first sync connects, and so sends two frames: the handshake with op 0, then the command
  // with op 1.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].op, 0u);
  EXPECT_EQ(frames[0].body["v"], 1);
  const std::string id = frames[0].body["client_id"];
  EXPECT_EQ(id.size(), 19u);
  // Only the form of the id is checked, 19 characters with no character other than a decimal
  // digit.
  EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(frames[1].op, 1u);
  EXPECT_EQ(frames[1].body["cmd"], "SET_ACTIVITY");
  EXPECT_EQ(frames[1].body["args"]["pid"], ::getpid());
  EXPECT_EQ(frames[1].body["args"]["activity"]["state"], "Версия: 1.21.1-fabric · Ник: Steve");
  EXPECT_EQ(frames[1].body["args"]["activity"]["assets"]["small_image"], "fabric_icon");

  // The connection stays open for the next sync.
  ASSERT_TRUE(sync().ok);
  EXPECT_EQ(discord.connections(), 1);
  // The second command repeats the status although no setting changed. It needs no new handshake,
  // as the connection count of 1 shows.
  EXPECT_EQ(discord.commands().size(), 2u);
}

TEST_F(DiscordPresence, WithoutDiscordTheSyncIsQuiet) {
  // No fake is listening yet, so the connection fails. The command must still answer as it does on
  // success, because a player without Discord is a normal case.
  auto answer = sync();
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.text, "null");
  const auto log = logs_dir();
  ASSERT_TRUE(log);
  // Holds when the log file was never created or is empty, which means that the failed connection
  // wrote nothing. The file is read only once it is known to exist.
  EXPECT_FALSE(fs::exists(*log / "latest.log") && !test::read_text(*log / "latest.log").empty());

  // Once Discord runs, the next sync connects.
  test::FakeDiscord discord(socket());
  ASSERT_TRUE(sync().ok);
  EXPECT_EQ(discord.commands().size(), 1u);
}

TEST_F(DiscordPresence, DisablingClearsAndCloses) {
  test::FakeDiscord discord(socket());
  ASSERT_TRUE(sync().ok);
  // This copy is kept for the whole test, so the same settings can be saved again later with the
  // switch turned back.
  auto s = *load_launcher_settings();
  s.discord_rich_presence_disabled = true;
  save(s);
  ASSERT_TRUE(sync().ok);
  // The fake notices the end of the connection in its own time, so the frames are counted only
  // after that.
  ASSERT_TRUE(discord.wait_for_closed(1));
  auto frames = discord.frames();
  // Handshake, launcher status, clear, close. The clear goes out before the close on the same
  // connection.
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_FALSE(frames[2].body["args"].contains("activity"));  // clear
  EXPECT_EQ(frames[3].op, 2u);                                // close

  // Disabled with no connection: nothing at all.
  ASSERT_TRUE(sync().ok);
  EXPECT_EQ(discord.connections(), 1);

  // On again: a new connection shows the status.
  s.discord_rich_presence_disabled = false;
  save(s);
  ASSERT_TRUE(sync().ok);
  EXPECT_EQ(discord.connections(), 2);
  EXPECT_EQ(activities(discord).back()["details"], "В лаунчере");
}

TEST_F(DiscordPresence, ABrokenConnectionIsReplacedOnce) {
  test::FakeDiscord discord(socket(), test::FakeDiscord::Mode::DropAfterHandshake);
  ASSERT_TRUE(sync().ok);
  // The first connection dies after its handshake, and the same sync call opens the second. The
  // caller sees one successful answer and never learns of the drop.
  EXPECT_EQ(discord.connections(), 2);
  auto commands = discord.commands();
  ASSERT_FALSE(commands.empty());
  // Only the last command is checked, so the test does not depend on whether the fake read one
  // from the first connection before dropping it.
  EXPECT_EQ(commands.back().connection, 2);
  EXPECT_EQ(commands.back().body["args"]["activity"]["details"], "В лаунчере");
  // The new connection is kept.
  ASSERT_TRUE(sync().ok);
  EXPECT_EQ(discord.connections(), 2);
}

TEST_F(DiscordPresence, ASilentDiscordIsAnsweredWithinTheTimeOut) {
  test::FakeDiscord discord(socket(), test::FakeDiscord::Mode::Silent);
  // A steady clock is used because a change of the system time during the wait would distort the
  // measured span.
  const auto start = std::chrono::steady_clock::now();
  auto answer = sync();
  EXPECT_TRUE(answer.ok);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(DiscordPresence, TheLastLaunchedGameCounts) {
  test::FakeDiscord discord(socket());
  // Registered before the start is reported, since a start is counted only for a game found among
  // the running ones. Pid 70003 below takes the other path.
  const auto a = register_game("1.20.1", 70001);
  const auto b = register_game(" 1.21.1-fabric ", 70002);
  discord_presence_game_started("1.20.1", 70001, false);
  // Waiting between the two starts lets the first status go out before the second game joins the
  // list, so exactly two activities can be expected below.
  ASSERT_TRUE(wait_for_discord_presence_idle(10s));
  discord_presence_game_started(" 1.21.1-fabric ", 70002, false);
  ASSERT_TRUE(wait_for_discord_presence_idle(10s));
  // Not registered (already gone): not added, no sync.
  discord_presence_game_started("1.19", 70003, false);
  ASSERT_TRUE(wait_for_discord_presence_idle(10s));
  ASSERT_EQ(discord_presence_games_snapshot().size(), 2u);
  // The game was registered and reported with blanks around its version; the list holds it
  // trimmed.
  EXPECT_EQ(discord_presence_games_snapshot().back().version, "1.21.1-fabric");

  auto seen = activities(discord);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]["assets"]["large_text"], "Minecraft 1.20.1");
  EXPECT_EQ(seen[1]["assets"]["large_image"], "fabric_logo");
  EXPECT_EQ(seen[1]["state"], "Версия: 1.21.1-fabric · Ник: Steve");

  running_games_remove(b);
  // With the newest game gone the status goes back to the one launched before it, 1.20.1, and once
  // that ends as well, to the launcher status.
  discord_presence_game_ended(70002);
  ASSERT_TRUE(wait_for_discord_presence_idle(10s));
  EXPECT_EQ(activities(discord).back()["assets"]["large_text"], "Minecraft 1.20.1");

  running_games_remove(a);
  discord_presence_game_ended(70001);
  ASSERT_TRUE(wait_for_discord_presence_idle(10s));
  EXPECT_EQ(activities(discord).back()["details"], "В лаунчере");
}

TEST_F(DiscordPresence, AHiddenLastGameClearsThePresence) {
  test::FakeDiscord discord(socket());
  const auto a = register_game("1.20.1", 70011);
  const auto b = register_game("1.21", 70012);
  discord_presence_game_started("1.20.1", 70011, false);
  discord_presence_game_started("1.21", 70012, true);
  ASSERT_TRUE(wait_for_discord_presence_idle(10s));
  // The last argument of the second start hides that game. Being the newest it decides alone: the
  // presence is cleared and does not fall back to 1.20.1, which is still running and not hidden.
  EXPECT_TRUE(activities(discord).back().is_null());
  running_games_remove(a);
  running_games_remove(b);
}

TEST_F(DiscordPresence, AGameExitNeverWaitsForASilentDiscord) {
  test::FakeDiscord discord(socket(), test::FakeDiscord::Mode::Silent);
  // Links the game watcher to the presence. Without it the exit below would start no sync, and the
  // check that the task is still busy would fail.
  install_discord_presence_hooks();
  platform::ProcessSpec spec;
  spec.program = "sh";
  spec.args = {"-c", "exit 0"};
  auto process = platform::start_process(spec);
  ASSERT_TRUE(process) << process.error();
  RunningGame game;
  game.row_id = game.version_id = game.instance_label = "1.21.1";
  // Read before the process is moved into the shared pointer below, because the moved-from object
  // can no longer be relied on for it.
  game.pid = process->pid();
  watch_game(app, std::make_shared<platform::Process>(std::move(*process)), game, "1.21.1");

  // The exit watcher's whole work (play time, window rules) is done while Discord is still
  // being waited for on the presence task.
  wait_for_games_to_end();
  EXPECT_EQ(app.events_named("play-stats-changed").size(), 2u);
  // A wait of zero only asks for the current state. False means that the presence task is still
  // busy with the silent Discord although the watcher has finished, so the exit did not wait for
  // it.
  EXPECT_FALSE(wait_for_discord_presence_idle(0ms));
  // And that wait ends within the time-outs.
  EXPECT_TRUE(wait_for_discord_presence_idle(10s));
  EXPECT_TRUE(discord_presence_games_snapshot().empty());
}
