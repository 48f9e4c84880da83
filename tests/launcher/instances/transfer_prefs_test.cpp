/*
 * Checks how two saved switches, copyControlsToNew and importOfferSeen, are read from and written
 * to transfer.json. The tests put the file in place by hand, then go through load_transfer_prefs
 * or the app commands and compare the answer or the file's exact text, so the file carries the
 * state from one step to the next. The data root is reset before and after each test, which keeps
 * one test's folder out of the next.
 */
#include "launcher/instances/transfer_prefs.h"

#include <gtest/gtest.h>

#include "launcher/base/storage.h"
#include "support/commands.h"
#include "support/fake_app.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

class TransferPrefsFile : public ::testing::Test {
 protected:
  void SetUp() override { reset_data_root_for_tests(); }
  void TearDown() override { reset_data_root_for_tests(); }
  fs::path file() { return *settings_dir() / "transfer.json"; }

  test::TempHome home;
  test::FakeApp app;
};

TEST_F(TransferPrefsFile, ReadingIsAllOrNothing) {
  struct Case {
    const char* text;
    bool copy;
    bool seen;
  };
  // A missing key reads as false, and unknown keys or blanks around the object do no harm. A wrong
  // type, a null, a repeated key or stray text turns both switches off: in the fourth case the
  // valid true is lost because "yes" is not a boolean.
  for (const Case& c : {
           Case{R"({"copyControlsToNew": true})", true, false},
           Case{R"({"copyControlsToNew": true, "importOfferSeen": true, "extra": [1]})", true,
                true},
           Case{" {\"importOfferSeen\": true}\n\t\r ", false, true},
           Case{R"({"copyControlsToNew": true, "importOfferSeen": "yes"})", false, false},
           Case{R"({"copyControlsToNew": null, "importOfferSeen": true})", false, false},
           Case{R"({"importOfferSeen": true, "importOfferSeen": true, "copyControlsToNew": true})",
                false, false},
           Case{R"({"copyControlsToNew": true} x)", false, false},
           Case{"[true]", false, false},
           Case{"not json", false, false},
       }) {
    SCOPED_TRACE(c.text);
    write_text(file(), c.text);
    EXPECT_EQ(load_transfer_prefs(), (TransferPrefs{c.copy, c.seen}));
  }
  fs::remove(file());
  EXPECT_EQ(test::call(app, "transfer_prefs").text,
            R"({"copyControlsToNew":false,"importOfferSeen":false})");
}

TEST_F(TransferPrefsFile, WritersChangeOneSwitchAndKeepTheOther) {
  write_text(file(), R"({"importOfferSeen": false, "other": 1})");
  // The absent switch is written out as false, and the unknown key "other" does not survive the
  // rewrite.
  EXPECT_EQ(test::call(app, "import_offer_dismiss").text, "null");
  EXPECT_EQ(read_text(file()),
            "{\n  \"copyControlsToNew\": false,\n  \"importOfferSeen\": true\n}");
  EXPECT_EQ(test::call(app, "transfer_set_copy_controls", R"({"enabled":true})").text,
            R"({"copyControlsToNew":true,"importOfferSeen":true})");
  EXPECT_EQ(read_text(file()), "{\n  \"copyControlsToNew\": true,\n  \"importOfferSeen\": true\n}");
  EXPECT_FALSE(fs::exists(file().parent_path() / "transfer.tmp.json"));

  // A refused argument leaves the file alone.
  auto refused = test::call(app, "transfer_set_copy_controls", R"({"enabled":"no"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text,
            "invalid args `enabled` for command `transfer_set_copy_controls`: invalid type: "
            "string \"no\", expected a boolean");
  EXPECT_TRUE(load_transfer_prefs().copy_controls_to_new);

  // A settings folder that cannot hold the file: its error, nothing changed.
  fs::remove(file());
  // A directory at the file's own path makes the write fail with EISDIR, which is 21 on Linux.
  fs::create_directory(file());
  EXPECT_EQ(test::call(app, "import_offer_dismiss").text, "Is a directory (os error 21)");
}

}  // namespace
}  // namespace vorn
