/*
 * Covers carrying the player's controls from one instance's options.txt to another's. The first
 * tests take the parts alone: which keys count as controls, how the file is read and written, and
 * when two paths mean the same folder. The fixture tests then join them in a temporary library,
 * where record_play_start sets the play times and copy_controls_from_last_played picks the source
 * and merges it into the target folder. That merge depends on the setting switched by
 * transfer_set_copy_controls.
 */
#include "launcher/instances/controls_copy.h"

#include <gtest/gtest.h>

#include "core/fs_util.h"
#include "launcher/instances/instance_copies.h"
#include "launcher/instances/transfer_prefs.h"
#include "launcher/launch/game_watch.h"
#include "support/library_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

TEST(ControlsCopy, ControlKeys) {
  // The prefix key_ is enough by itself, even with nothing after it; the other names must match
  // whole.
  for (const char* key : {"key_", "key_key.jump", "autoJump", "touchscreen", "invertYMouse",
                          "toggleCrouch", "toggleSprint", "rawMouseInput", "mouseSensitivity",
                          "mouseWheelSensitivity", "discrete_mouse_scroll"})
    EXPECT_TRUE(is_control_option(key)) << key;
  // Case matters, so "Key_x" and "AUTOJUMP" are refused, and "key" lacks the underscore of the
  // prefix.
  for (const char* key : {"key", "Key_x", "AUTOJUMP", "version", "fov", "", "ke_y"})
    EXPECT_FALSE(is_control_option(key)) << key;
}

TEST(ControlsCopy, OptionsFileReadsAndWritesBack) {
  test::TempHome home;
  const fs::path dir = home.root() / "game";
  EXPECT_EQ(read_options_file(dir).state, OptionsFile::State::None);
  // One line for each edge: the split falls at the first colon, so key_x keeps "a:b"; the carriage
  // return is dropped; a line with no colon is skipped; and the last line counts without a
  // newline.
  write_text(dir / "options.txt", "key_x:a:b\r\nno colon here\nfov:0.0\nlast:1");
  auto lines = read_options_txt(dir);
  ASSERT_TRUE(lines);
  EXPECT_EQ(*lines, (std::vector<OptionLine>{{"key_x", "a:b"}, {"fov", "0.0"}, {"last", "1"}}));
  ASSERT_TRUE(write_options_txt(*lines, dir));
  // Writing ends every line with a plain newline, the last one too, and the line without a colon
  // is gone for good.
  EXPECT_EQ(read_text(dir / "options.txt"), "key_x:a:b\nfov:0.0\nlast:1\n");
  EXPECT_FALSE(fs::exists(dir / ".options.txt.part"));

  // No key:value line at all is the same as no file; bytes that are not UTF-8 are told apart.
  for (const char* text : {"", "just words\nmore\n"}) {
    write_text(dir / "options.txt", text);
    EXPECT_EQ(read_options_file(dir).state, OptionsFile::State::None) << text;
  }
  write_text(dir / "options.txt", "fov:\xff\xfe\n");
  // The state tells this file from an absent one. Code that is about to write needs the
  // difference, or it would replace settings it merely could not read.
  EXPECT_EQ(read_options_file(dir).state, OptionsFile::State::Unreadable);
  EXPECT_FALSE(read_options_txt(dir));
}

TEST(ControlsCopy, SamePath) {
  test::TempHome home;
  const fs::path dir = home.root() / "a" / "b";
  fs::create_directories(dir);
  const std::string text = dir.string();
  EXPECT_TRUE(core::same_path(dir, text + "/"));
  EXPECT_TRUE(core::same_path(dir, text + "/./"));
  EXPECT_TRUE(core::same_path(dir, home.root().string() + "//a/b"));
  // A backslash counts as a separator, so a\b names the same folder as a/b.
  EXPECT_TRUE(core::same_path(dir, home.root().string() + "/a\\b"));
  const fs::path missing = home.root() / "nope";
  // Neither side exists here, so there is nothing to resolve on disk, and the trailing slash must
  // still make no difference.
  EXPECT_TRUE(core::same_path(missing, missing.string() + "/"));
  EXPECT_FALSE(core::same_path(dir, missing));
  fs::create_directory_symlink(dir, home.root() / "link");
  EXPECT_TRUE(core::same_path(dir, home.root() / "link"));
  // A path that cannot be resolved comes back as it was given, still relative.
  EXPECT_EQ(core::canonical_or_given("relative/missing"), fs::path("relative/missing"));
}

// Gives each test a fresh library with 1.20.1 and 1.21 installed and the copying of controls
// switched on. GoogleTest builds a new fixture object for each test, so play times and settings do
// not carry over.
class ControlsFromLastPlayed : public ::testing::Test {
 protected:
  void SetUp() override {
    lib.install("1.20.1");
    lib.install("1.21");
    ASSERT_TRUE(transfer_set_copy_controls(true));
  }
  std::string copy(const std::string& label) {
    auto c = create_instance_copy("1.20.1", label, std::nullopt);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string. A failed copy gives an empty id.
    EXPECT_TRUE(c) << c.error();
    return c ? c->id : "";
  }
  void played(const std::string& row, std::int64_t when) {
    // ASSERT leaves just this helper; the calling test is marked as failed but runs on.
    ASSERT_TRUE(record_play_start(row, when));
  }

  test::LibraryHome lib;
};

TEST_F(ControlsFromLastPlayed, MergesTheControlsOfTheLatestSourceThatHasAny) {
  const std::string source = copy("source");
  const std::string newer = copy("newer");
  const std::string target = copy("target");
  write_text(lib.copy_dir(source) / "options.txt",
             "version:3700\nkey_key.jump:key.keyboard.j\nautoJump:false\nfov:1.0\n");
  // Played later, but with no control line: passed over. Never played: never a source.
  write_text(lib.copy_dir(newer) / "options.txt", "version:3700\nfov:0.5\n");
  write_text(lib.home_of("1.21") / "options.txt", "key_key.jump:key.keyboard.x\n");
  // The times leave one source: 300 is the target itself, 200 has no control line and 0 counts as
  // never played, so the row played at 100 is taken.
  played(source, 100);
  played(newer, 200);
  played("1.21", 0);
  played(target, 300);  // the target itself is never its own source

  const fs::path dir = lib.copy_dir(target);
  write_text(dir / "options.txt", "version:3465\nfov:0.0\nkey_key.jump:key.keyboard.space\n");
  copy_controls_from_last_played(dir, true);  // a launch leaves settings alone
  EXPECT_EQ(read_text(dir / "options.txt"),
            "version:3465\nfov:0.0\nkey_key.jump:key.keyboard.space\n");
  // With false the existing file is merged: the jump key changes in its own place, autoJump is
  // added at the end, and version and fov stay the target's own.
  copy_controls_from_last_played(dir, false);
  EXPECT_EQ(read_text(dir / "options.txt"),
            "version:3465\nfov:0.0\nkey_key.jump:key.keyboard.j\nautoJump:false\n");

  // With no file to protect, the launch mode writes too. It takes the source's version line along
  // with the controls, but not fov.
  fs::remove(dir / "options.txt");
  copy_controls_from_last_played(dir, true);
  EXPECT_EQ(read_text(dir / "options.txt"),
            "version:3700\nkey_key.jump:key.keyboard.j\nautoJump:false\n");
}

TEST_F(ControlsFromLastPlayed, NothingIsWrittenWhenSwitchedOffOrUnreadable) {
  const std::string source = copy("source");
  const std::string target = copy("target");
  write_text(lib.copy_dir(source) / "options.txt", "key_key.jump:key.keyboard.j\n");
  played(source, 100);
  const fs::path dir = lib.copy_dir(target);

  // An options.txt that is not text holds the player's settings all the same.
  const std::string unreadable = "fov:0.0\ngamma:\xff\n";
  write_text(dir / "options.txt", unreadable);
  // Both modes must leave the bytes alone, even though the source has a control to give and the
  // setting is on.
  copy_controls_from_last_played(dir, true);
  copy_controls_from_last_played(dir, false);
  EXPECT_EQ(read_text(dir / "options.txt"), unreadable);

  // A file with no key:value line counts as no options at all, so only the setting protects it.
  // Once the setting is on again, the launch mode replaces the text with the source's single
  // control line.
  write_text(dir / "options.txt", "lines without colons\n");
  ASSERT_TRUE(transfer_set_copy_controls(false));
  copy_controls_from_last_played(dir, true);
  EXPECT_EQ(read_text(dir / "options.txt"), "lines without colons\n");
  ASSERT_TRUE(transfer_set_copy_controls(true));
  copy_controls_from_last_played(dir, true);
  EXPECT_EQ(read_text(dir / "options.txt"), "key_key.jump:key.keyboard.j\n");
}

}  // namespace
}  // namespace vorn
