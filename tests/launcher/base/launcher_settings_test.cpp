/*
 * Checks how the launcher's settings are read from and written to config.properties, both through
 * load_launcher_settings and save_launcher_settings and through the home_load and home_save
 * commands. A load converts an old home.json if there is one and generates a nick when there is
 * none; a save writes only values that differ from their defaults. Reading the properties file is
 * lenient, while JSON from home.json or a command is checked strictly and refused with the key
 * named. Most tests put a file in place, run one call, then compare both the returned HomePersist
 * and the exact text on disk.
 */
#include "launcher/base/launcher_settings.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "core/unicode_text.h"
#include "launcher/base/storage.h"
#include "launcher/commands/dispatch.h"
#include "launcher/launch/gpu_preferences.h"
#include "platform/platform.h"
#include "support/commands.h"
#include "support/fake_app.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using namespace test;

// The data root is reset around each test so that it is resolved anew for each home, and the
// commands are registered because several tests go through call().
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_data_root_for_tests();
    cmd::register_all_commands();
  }
  void TearDown() override { reset_data_root_for_tests(); }
  // Resolved at each call rather than stored, so the path follows the data root in force.
  fs::path config() { return *settings_dir() / "config.properties"; }
  fs::path root() { return resolve_data_root().path; }
  TempHome home;
  test::FakeApp app;
};

TEST_F(SettingsTest, FreshLoadMakesOneNickAndWritesOnlyIt) {
  HomePersist s = *load_launcher_settings();
  ASSERT_EQ(s.nicks.size(), 1u);
  EXPECT_TRUE(std::regex_match(s.nicks[0], std::regex("^[A-Za-z0-9_]{3,16}$")));
  EXPECT_EQ(s.selected_nick, s.nicks[0]);
  // The exact text shows that values still at their defaults are left out of the file.
  EXPECT_EQ(read_text(config()), "nicks=" + s.nicks[0] + "\nselectedNick=" + s.nicks[0] + "\n");
  // A file with a nick is not rewritten by a load.
  auto before = fs::last_write_time(config());
  EXPECT_EQ(load_launcher_settings()->nicks, s.nicks);
  EXPECT_EQ(fs::last_write_time(config()), before);
}

TEST_F(SettingsTest, AByteOrderMarkBeforeTheFirstKeyKeepsTheNicks) {
  // As Notepad saves it: the mark, then the first key.
  const std::string text = "\xEF\xBB\xBFnicks=Steve,Alex\nselectedNick=Alex\n";
  // If the mark were taken as part of the first key, "nicks" would not be found and the load would
  // generate a nick and write it over the player's list.
  write_text(config(), text);
  HomePersist s = *load_launcher_settings();
  EXPECT_EQ(s.nicks, (std::vector<std::string>{"Steve", "Alex"}));
  EXPECT_EQ(s.selected_nick, "Alex");
  EXPECT_EQ(read_text(config()), text);  // not rewritten with a generated nick
}

TEST_F(SettingsTest, LenientReaderTable) {
  const std::string text =
      "closeToTray=TRUE\nhideWhileGaming=1\njavaAutoUpdate=No\ngpuHighPerformance=\n"
      "memoryMb=+4096\nnicks= a , ,b ,\nselectedNick=x\nselectedNick=\n# c\n!c\njunk\n"
      "unknownKey=1\r\ndiscordShowPlayingNick=yes\ndiscordShowLauncherVersion=0\n"
      "discordShowLauncherNick=FALSE\ncustomJavaExecutable=\\\\\\\\?\\\\C:\\\\java."
      "exe\n";
  // The last value of a repeated key wins, even an empty one, which is why selectedNick ends up
  // unset. Comments, lines without '=', unknown keys and a carriage return at the line end are
  // passed over without an error.
  write_text(config(), text);
  HomePersist s = *load_launcher_settings();
  // Flags depend on their default: "TRUE" in any case turns on one that defaults off, but "1" does
  // not; "No", "0" and "FALSE" turn off one that defaults on, while an empty value or "yes" leaves
  // it on.
  EXPECT_TRUE(s.close_to_tray);
  EXPECT_FALSE(s.hide_while_gaming);
  EXPECT_FALSE(s.java_auto_update);
  EXPECT_TRUE(s.gpu_high_performance);
  EXPECT_TRUE(s.discord_show_playing_nick);
  EXPECT_FALSE(s.discord_show_launcher_version);  // "0" turns off a flag that defaults on
  EXPECT_FALSE(s.discord_show_launcher_nick);
  EXPECT_EQ(s.memory_mb, 4096u);
  // Names are trimmed and blank items dropped, so " a , ,b ," gives two nicks.
  EXPECT_EQ(s.nicks, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(s.selected_nick.has_value());
  EXPECT_EQ(s.custom_java_executable, "C:\\java.exe");
  // The nicks were found, so the load writes nothing and even the unknown key and the junk line
  // survive.
  EXPECT_EQ(read_text(config()), text);
}

TEST_F(SettingsTest, MemoryValues) {
  struct Case {
    const char* value;
    std::optional<std::uint32_t> expected;
  };
  // 512 is the lowest value accepted. A smaller or negative number, a unit after the digits or a
  // number beyond 32 bits leaves the setting unset instead of failing the load.
  const Case cases[] = {{"511", std::nullopt}, {"512", 512u},
                        {"+4096", 4096u},      {"4096MB", std::nullopt},
                        {"-1", std::nullopt},  {"99999999999", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(parse_settings_properties(std::string("memoryMb=") + c.value).memory_mb, c.expected);
  }
}

TEST_F(SettingsTest, RoundTripKeepsTextsAndListsEveryKeyInByteOrder) {
  HomePersist s;
  s.nicks = {"Steve", "Alex_2"};
  s.selected_nick = "Steve";
  s.selected_version_id = "1.21";
  // Holds each character that needs escaping: '=', a backslash, a newline and a carriage return.
  // Left raw, the newline would split the value into two lines of the file.
  s.java_vendor = std::string("a=b\\c\nd\re");
  s.custom_java_executable = "/opt/java/bin/java";
  s.selected_account = "abc";
  s.memory_mb = 4096;
  // Every flag is set against its default, here and below. One left at its default would not be
  // written, and its key would be missing from the list compared later.
  s.use_custom_java = s.discord_rich_presence_disabled = s.versions_show_releases_only = true;
  s.versions_hide_mod_loaders = s.close_to_tray = s.hide_while_gaming = true;
  s.discord_show_launcher_version = s.discord_show_launcher_nick = s.discord_show_playing_version =
      false;
  s.discord_show_playing_nick = s.discord_show_modloader_icons = false;
  s.gpu_high_performance = s.java_auto_update = false;
  fs::path games = home.root() / "games";
  // The spaces around the path are there to be trimmed: the file and the loaded state must both
  // hold the bare path.
  s.minecraft_directory = "  " + games.string() + " ";
  ASSERT_TRUE(save_launcher_settings(s));
  std::string text = read_text(config());
  EXPECT_NE(text.find("javaVendor=a\\=b\\\\c\\nd\\re\n"), std::string::npos);
  EXPECT_NE(text.find("minecraftDirectory=" + games.string() + "\n"), std::string::npos);
  std::vector<std::string> keys;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t nl = text.find('\n', pos);
    // Takes the text before the first '=' of each line as the key, which works because escaped
    // values stay on one line.
    keys.push_back(text.substr(pos, text.find('=', pos) - pos));
    pos = nl + 1;
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"closeToTray",
                                            "customJavaExecutable",
                                            "discordRichPresenceDisabled",
                                            "discordShowLauncherNick",
                                            "discordShowLauncherVersion",
                                            "discordShowModloaderIcons",
                                            "discordShowPlayingNick",
                                            "discordShowPlayingVersion",
                                            "gpuHighPerformance",
                                            "hideWhileGaming",
                                            "javaAutoUpdate",
                                            "javaVendor",
                                            "memoryMb",
                                            "minecraftDirectory",
                                            "nicks",
                                            "selectedAccount",
                                            "selectedNick",
                                            "selectedVersionId",
                                            "useCustomJava",
                                            "versionsHideModLoaders",
                                            "versionsShowReleasesOnly"}));
  HomePersist back = *load_launcher_settings();
  EXPECT_EQ(back.java_vendor, s.java_vendor);
  EXPECT_EQ(back.minecraft_directory, games.string());
  // Comparing the JSON covers all fields it carries at once; the expected copy takes the trimmed
  // folder, the one value that a save changes.
  EXPECT_EQ(home_persist_to_json(back).dump(), home_persist_to_json([&] {
                                                 HomePersist t = s;
                                                 t.minecraft_directory = games.string();
                                                 return t;
                                               }())
                                                   .dump());
  // With everything at its default there is no key to write, and the text is a lone newline.
  EXPECT_EQ(settings_properties_text(HomePersist{}), "\n");
}

TEST_F(SettingsTest, HomeJsonIsConvertedOnceAndDeleted) {
  // 511 is under the memory minimum and "x" is unknown; both are dropped without failing the
  // conversion, so neither reaches the new file.
  write_text(root() / "home.json",
             R"({"nicks":["Ab_c","Def"],"closeToTray":true,"memoryMb":511,"x":1})");
  HomePersist s = *load_launcher_settings();
  EXPECT_EQ(s.nicks, (std::vector<std::string>{"Ab_c", "Def"}));
  EXPECT_TRUE(s.close_to_tray);
  EXPECT_EQ(read_text(config()), "closeToTray=true\nnicks=Ab_c,Def\n");
  // Once converted, home.json is gone, so later loads read config.properties alone.
  EXPECT_FALSE(fs::exists(root() / "home.json"));
}

TEST_F(SettingsTest, BrokenHomeJsonFailsEveryLoadAndStays) {
  write_text(root() / "home.json", "{\"nicks\": [");
  auto r = load_launcher_settings();
  ASSERT_FALSE(r.has_value());
  // The parser's message with its position is passed on, so that the broken place can be found.
  EXPECT_NE(r.error().find("line"), std::string::npos);
  EXPECT_TRUE(fs::exists(root() / "home.json"));
  // A failed conversion must leave no config.properties behind, and home.json must stay, so that
  // the player's settings are not replaced by defaults.
  EXPECT_FALSE(fs::exists(config()));
}

TEST_F(SettingsTest, WrongTypesNameTheKeyInHomeJsonAndInTheSavedState) {
  write_text(root() / "home.json", R"({"nicks":["Abc"],"closeToTray":"yes"})");
  auto r = load_launcher_settings();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(),
            "home.json: closeToTray: invalid type: string \"yes\", expected a boolean");
  EXPECT_TRUE(fs::exists(root() / "home.json"));
  // Taken away so that the refused file plays no part in the home_save calls below.
  fs::remove(root() / "home.json");

  struct Case {
    const char* state;
    const char* text;
  };
  // The wording separates a wrong type from a value out of range: "4096" as a string is an invalid
  // type for memoryMb, while -1 is an integer but an invalid value for u32. Null counts as a wrong
  // type for a flag.
  const Case cases[] = {
      {R"({"nicks":["a"],"closeToTray":null})",
       "closeToTray: invalid type: null, expected a boolean"},
      {R"({"nicks":["a"],"memoryMb":-1})", "memoryMb: invalid value: integer `-1`, expected u32"},
      {R"({"nicks":["a"],"memoryMb":"4096"})",
       "memoryMb: invalid type: string \"4096\", expected u32"},
      {R"({"nicks":"a"})", "nicks: invalid type: string \"a\", expected a sequence"},
      {R"({"nicks":["a"],"javaVendor":7})",
       "javaVendor: invalid type: integer `7`, expected a string"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    EXPECT_EQ(call(app, "home_save", R"({"state":)" + std::string(c.state) + "}").text,
              "invalid args `state` for command `home_save`: " + std::string(c.text));
  }
}

TEST_F(SettingsTest, InvalidUtf8FailsTheLoad) {
  // The byte 0xff can't occur in UTF-8. The load fails rather than return a nick with a damaged
  // character.
  write_text(config(), "nicks=a\xff\n");
  EXPECT_FALSE(load_launcher_settings().has_value());
}

TEST_F(SettingsTest, NickHelpers) {
  // Only the letters remain here; digits, '-', '_' and '!' are dropped.
  EXPECT_EQ(normalize_nick("12-Ab_c!D"), "AbcD");
  // Nothing usable is left of "1", yet the result still has the minimum length of three. The next
  // check shows the other end, a cut after 16 characters.
  EXPECT_EQ(normalize_nick("1").size(), 3u);
  EXPECT_EQ(normalize_nick("abcdefghijklmnopqrstuvwxyz"), "abcdefghijklmnop");
  // The candidate is random, so one draw would prove little; each of the 50 must fit in 16
  // characters and begin with a capital.
  for (int i = 0; i < 50; ++i) {
    std::string n = random_nick_candidate();
    EXPECT_LE(n.size(), 16u);
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(n[0])));
  }
  EXPECT_EQ(core::capitalize_first("äb"), "Äb");
  // The capital of "ß" is two letters, so the result can have more characters than the input.
  EXPECT_EQ(core::capitalize_first("ßa"), "SSa");
  EXPECT_EQ(core::capitalize_first(""), "");
}

TEST_F(SettingsTest, HomeSaveArgumentRules) {
  // Creates the file with a generated nick, so there is real content that a refused save could
  // damage.
  ASSERT_TRUE(load_launcher_settings());
  std::string before = read_text(config());
  struct Case {
    const char* state;
    const char* fragment;
  };
  const Case cases[] = {{R"({})", "missing field `nicks`"},
                        {R"({"nicks":["a"],"closeToTray":null})", "closeToTray"},
                        {R"({"nicks":["a"],"memoryMb":-1})", "memoryMb"},
                        {R"({"nicks":[1]})", "nicks"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    auto a = call(app, "home_save", R"({"state":)" + std::string(c.state) + "}");
    EXPECT_FALSE(a.ok);
    EXPECT_NE(a.text.find("invalid args `state` for command `home_save`"), std::string::npos)
        << a.text;
    EXPECT_NE(a.text.find(c.fragment), std::string::npos) << a.text;
  }
  // None of the refused states may touch the file: arguments are checked before anything is
  // written.
  EXPECT_EQ(read_text(config()), before);
  auto ok = call(app, "home_save", R"({"state":{"nicks":["Steve"],"selectedAccount":null}})");
  EXPECT_TRUE(ok.ok) << ok.text;
  // A save replaces the state instead of merging it: the generated nick and the selectedNick
  // written by the load are gone. Null is allowed for selectedAccount and means unset.
  EXPECT_EQ(read_text(config()), "nicks=Steve\n");
}

TEST_F(SettingsTest, HomeSaveNeverChangesTheGameFolder) {
  auto save = [&](const std::string& state) {
    return call(app, "home_save", R"({"state":)" + state + "}");
  };
  // The folder in the state is ignored without an error. As none was set before, the answer of
  // home_load has no minecraftDirectory at all.
  ASSERT_TRUE(save(R"({"nicks":["Steve"],"minecraftDirectory":"/elsewhere"})").ok);
  auto loaded = call(app, "home_load");
  ASSERT_TRUE(loaded.ok);
  // Unset values show up in two ways: selectedNick, selectedVersionId and selectedAccount are sent
  // as null, while memoryMb, javaVendor, customJavaExecutable and minecraftDirectory are left out.
  EXPECT_EQ(
      loaded.text,
      R"({"nicks":["Steve"],"selectedNick":null,"selectedVersionId":null,"useCustomJava":false,)"
      R"("discordRichPresenceDisabled":false,"discordShowLauncherVersion":true,"discordShowLauncherNick":true,)"
      R"("discordShowPlayingVersion":true,"discordShowPlayingNick":true,"discordShowModloaderIcons":true,)"
      R"("versionsShowReleasesOnly":false,"versionsHideModLoaders":false,"selectedAccount":null,)"
      R"("closeToTray":false,"hideWhileGaming":false,"gpuHighPerformance":true,"javaAutoUpdate":true})");
  std::string games = (home.root() / "g").string();
  HomePersist s = *load_launcher_settings();
  // Set directly through save_launcher_settings, which does store the folder. The home_save after
  // it must carry this stored value over and not take "/other" from its state.
  s.minecraft_directory = games;
  ASSERT_TRUE(save_launcher_settings(s));
  ASSERT_TRUE(save(R"({"nicks":["Steve"],"minecraftDirectory":"/other"})").ok);
  EXPECT_EQ(load_launcher_settings()->minecraft_directory, games);
}

TEST_F(SettingsTest, HomeSaveWithGpuOffWithdrawsOnlyUnchangedPreferences) {
  const std::string section(kGpuPreferenceSection);
  ASSERT_TRUE(platform::user_value_set(section, "/j/a/java", kGpuHighPerformanceValue));
  // Stands for a preference changed since the launcher set it: its value differs from
  // kGpuHighPerformanceValue, although the path is in the list.
  ASSERT_TRUE(platform::user_value_set(section, "/j/b/java", "GpuPreference=1;"));
  fs::path list = *settings_dir() / "gpu_preferences.json";
  write_text(list, R"(["/j/a/java","/j/b/java"])");
  ASSERT_TRUE(call(app, "home_save", R"({"state":{"nicks":["a"]}})").ok);
  // gpuHighPerformance is missing from this state and so keeps its default, on; the list and the
  // values stay.
  EXPECT_TRUE(fs::exists(list));
  ASSERT_TRUE(call(app, "home_save", R"({"state":{"nicks":["a"],"gpuHighPerformance":false}})").ok);
  // Turning the flag off removes the list as a whole, but of the values in it only the one that
  // still equals kGpuHighPerformanceValue.
  EXPECT_FALSE(fs::exists(list));
  EXPECT_FALSE(platform::user_value_get(section, "/j/a/java").has_value());
  EXPECT_EQ(platform::user_value_get(section, "/j/b/java"), "GpuPreference=1;");
}

TEST_F(SettingsTest, ConcurrentReadersNeverSeeAHalfWrittenFile) {
  HomePersist s = *load_launcher_settings();
  s.nicks = {"Keeper"};
  // The long value makes each write larger, and javaVendor sorts before nicks in the file. A
  // reader that met a partly written file would miss the nicks line, and its load would come back
  // with a generated nick instead of "Keeper".
  s.java_vendor = std::string(20000, 'v');
  ASSERT_TRUE(save_launcher_settings(s));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop) (void)save_launcher_settings(s);
  });
  for (int i = 0; i < 200; ++i) {
    auto r = load_launcher_settings();
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->nicks, std::vector<std::string>{"Keeper"});
  }
  // The writer loops until this flag is set, so it has to come before join().
  stop = true;
  writer.join();
}

}  // namespace
}  // namespace vorn
