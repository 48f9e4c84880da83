/*
 * Checks how folders, environment values and identity are derived from the process environment.
 * TempHome supplies the home and XDG folders, and the tests change variables between calls, so a
 * value cached by the platform code would show up as a failure. The parser for user-dirs.dirs is
 * tested both through the folder functions and directly on short texts.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/platform.h"
#include "support/temp_home.h"

using namespace vorn;
namespace fs = std::filesystem;

TEST(Folders, FollowTheEnvironmentAtCallTime) {
  test::TempHome home;
  EXPECT_EQ(platform::home_dir(), home.home());
  EXPECT_EQ(platform::roaming_data_dir(), home.data_home());
  EXPECT_EQ(platform::local_data_dir(), home.cache_home());
  EXPECT_EQ(platform::config_dir(), home.config_home());
  EXPECT_EQ(platform::launcher_config_dir(), home.config_home() / "de-radarede");
  // No user-dirs.dirs has been written in this test, so these are the default names below HOME.
  EXPECT_EQ(platform::documents_dir(), home.home() / "Documents");
  EXPECT_EQ(platform::downloads_dir(), home.home() / "Downloads");
  EXPECT_EQ(platform::desktop_dir(), home.home() / "Desktop");

  home.set_env("XDG_DATA_HOME", (home.root() / "elsewhere").string());
  EXPECT_EQ(platform::roaming_data_dir(), home.root() / "elsewhere");
  // Unset, empty or relative values fall back below HOME.
  home.unset_env("XDG_DATA_HOME");
  EXPECT_EQ(platform::roaming_data_dir(), home.home() / ".local/share");
  home.set_env("XDG_CACHE_HOME", "");
  EXPECT_EQ(platform::local_data_dir(), home.home() / ".cache");
  home.set_env("XDG_CONFIG_HOME", "relative/config");
  EXPECT_EQ(platform::config_dir(), home.home() / ".config");
}

TEST(Folders, UserDirsFileNamesDocumentsDownloadsAndDesktop) {
  test::TempHome home;
  test::write_text(home.config_home() / "user-dirs.dirs",
                   "# written by xdg-user-dirs-update\n"
                   "XDG_DESKTOP_DIR=\"$HOME/\"\n"
                   "XDG_DOCUMENTS_DIR=\"$HOME/Мои документы\"\n"
                   "XDG_DOWNLOAD_DIR=\"/srv/down\\\"loads\"\n");
  EXPECT_EQ(platform::documents_dir(), home.home() / "Мои документы");
  // The file holds a backslash before the inner quote, and reading it must drop the backslash and
  // keep the quote.
  EXPECT_EQ(platform::downloads_dir(), fs::path("/srv/down\"loads"));
  // "$HOME/" must lose its trailing slash, because paths with and without one do not compare
  // equal.
  EXPECT_EQ(platform::desktop_dir(), home.home());
}

TEST(Folders, ParseUserDirsIgnoresWhatTheFormatDoesNotAllow) {
  struct Case {
    const char* text;
    std::optional<fs::path> want;
  };
  // Indentation, a carriage return and a missing final newline are accepted. Comments, relative or
  // unquoted values and longer variable names are not, and of two assignments the last wins.
  const Case cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", fs::path("/h/Docs")},
      {"  XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\r\n", fs::path("/h/Docs")},
      {"#XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"relative/Docs\"\n", std::nullopt},
      {"XDG_DOCUMENTS_DIR=$HOME/Docs\n", std::nullopt},
      {"XDG_DOCUMENTS_DIRX=\"$HOME/Docs\"\n", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"/a\"\nXDG_DOCUMENTS_DIR=\"/b\"", fs::path("/b")},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The home folder is passed in as "/h", so these cases do not depend on the environment.
    EXPECT_EQ(platform::parse_user_dirs(c.text, "XDG_DOCUMENTS_DIR", "/h"), c.want);
  }
}

TEST(Folders, ExecutablePathIsThisProgram) {
  auto exe = platform::executable_path();
  ASSERT_FALSE(exe.empty());
  EXPECT_TRUE(exe.is_absolute());
  // Ties the test to the name of the test binary; renaming that target means changing this too.
  EXPECT_EQ(exe.filename(), "vorn_tests");
}

TEST(Folders, EnvTreatsEmptyAsUnset) {
  test::TempHome home;
  home.set_env("VORN_TEST_VALUE", "");
  // An empty value must come back as nullopt, not as an empty string.
  EXPECT_EQ(platform::env("VORN_TEST_VALUE"), std::nullopt);
  home.set_env("VORN_TEST_VALUE", "x y");
  EXPECT_EQ(platform::env("VORN_TEST_VALUE"), "x y");
  home.unset_env("VORN_TEST_VALUE");
  EXPECT_EQ(platform::env("VORN_TEST_VALUE"), std::nullopt);
}

TEST(Identity, NamesTheHostAndTheUser) {
  test::TempHome home;
  EXPECT_FALSE(platform::host_name().empty());
  home.set_env("USER", "steve");
  EXPECT_EQ(platform::user_name(), "steve");
  home.unset_env("USER");
  // Without USER the name has to come from another source and still not be empty.
  EXPECT_FALSE(platform::user_name().empty());  // from the password database
}
