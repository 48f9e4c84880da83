/*
 * Checks which release notes are shown after an update. Lines of build id, 0x1F and message,
 * newest first, are cut down by the build recorded in whats_new.json, grouped into titled sections
 * and returned as JSON, or as null when there is nothing to show. The state file lies under a
 * temporary home, so the fixture resets the data root around each test. Dismissing a build records
 * it in the same file.
 */
#include "launcher/app/whats_new.h"

#include <gtest/gtest.h>

#include "launcher/base/storage.h"
#include "support/commands.h"
#include "support/fake_app.h"
#include "support/temp_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Pads the number on the left with "a" to 40 characters, so ids have one length and differ by
// number: 7 gives 39 letters and "7".
std::string build_id(int i) {
  std::string id = std::to_string(i);
  return std::string(40 - id.size(), 'a') + id;
}

// 30 notes, newest first: "Area<i % 3>: note i".
std::string notes(int count = 30) {
  // The separator is a literal of its own because a hex escape takes in every hex digit after it:
  // in "\x1FArea" the "A" would become part of the escape.
  std::string out;
  for (int i = 1; i <= count; ++i)
    out += build_id(i) + "\x1F" + "Area" + std::to_string(i % 3) + ": note " + std::to_string(i) +
           "\n";
  return out;
}

std::size_t note_count(const nlohmann::ordered_json& answer) {
  std::size_t n = 0;
  for (const auto& s : answer["sections"]) n += s["items"].size();
  return n;
}

class WhatsNewTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_data_root_for_tests(); }
  void TearDown() override { reset_data_root_for_tests(); }
  fs::path state() { return *settings_dir() / "whats_new.json"; }
  TempHome home;
};

TEST(SplitTextLines, SkipsLinesThatAreNoEntries) {
  // One line for each rule: spaces and the "\r" are trimmed, then lines without a separator,
  // without an id or with a blank message are skipped. The last entry counts although no newline
  // follows it.
  auto lines = split_text_lines("a\x1F msg \r\nno separator\n\x1Fstarts\nb\x1F   \nc\x1Fok");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (std::pair<std::string_view, std::string_view>{"a", "msg"}));
  EXPECT_EQ(lines[1], (std::pair<std::string_view, std::string_view>{"c", "ok"}));
}

TEST_F(WhatsNewTest, SelectionByTheSeenBuild) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    bool fresh;
    std::size_t notes;  // 0: null answer
  };
  // A known seen build gives only the notes above it, so the 5th gives 4. A readable file without
  // a usable build gives at most 25, and a missing or unreadable one gives 12. A repeated "seen"
  // key counts as unreadable, and a fresh root has nothing to catch up on.
  const Case cases[] = {
      {"seen is current", R"({"seen":")" + build_id(1) + R"("})", false, 0},
      {"seen is the 5th", R"({"seen":")" + build_id(5) + R"("})", false, 4},
      {"seen unknown", R"({"seen":"other-branch"})", false, 25},
      {"empty object", "{}", false, 25},
      {"other key", R"({"other":1})", false, 25},
      {"not json", "nope", false, 12},
      {"duplicate seen", R"({"seen":"a","seen":"b"})", false, 12},
      {"no file", std::nullopt, false, 12},
      {"no file on a fresh root", std::nullopt, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed for each case, since the call can itself write this file and would otherwise feed
    // the next case.
    fs::remove(state());
    if (c.file) write_text(state(), *c.file);
    auto r = whats_new_pending_from(notes(), c.fresh);
    ASSERT_TRUE(r.has_value());
    if (c.notes == 0) {
      EXPECT_TRUE(r->is_null());
    } else {
      EXPECT_EQ((*r)["build"], build_id(1));
      EXPECT_EQ(note_count(*r), c.notes);
    }
  }
  // Left by the last case: a fresh root shows nothing but records the newest build, so later runs
  // start from there.
  EXPECT_EQ(read_text(state()), R"({"seen":")" + build_id(1) + R"("})");
}

TEST_F(WhatsNewTest, SectionsAndDrops) {
  // The first two notes are equal and become one item. "Docs" and "Документы" are dropped, but the
  // match is exact, so "docs" stays as a title. The last three have no usable title (a full stop
  // inside, 41 characters, nothing after the colon) and stay whole under an empty one.
  std::string text = build_id(1) + "\x1FСкины: ähnlich\n" + build_id(2) + "\x1FСкины: ähnlich\n" +
                     build_id(3) +
                     "\x1F"
                     "Docs: x\n" +
                     build_id(4) + "\x1FДокументы: y\n" + build_id(5) +
                     "\x1F"
                     "docs: z\n" +
                     build_id(6) + "\x1FSo. Not a title: whole\n" + build_id(7) + "\x1F" +
                     std::string(41, 'a') + ": long\n" + build_id(8) + "\x1FJava: \n";
  auto r = whats_new_pending_from(text, false);
  ASSERT_TRUE(r.has_value());
  // Sections keep the order in which they first appear. Each item starts with a capital, "ä"
  // included, so the 41 letters become one "A" and forty "a".
  EXPECT_EQ(
      r->dump(),
      R"({"build":")" + build_id(1) +
          R"(","sections":[{"title":"Скины","items":["Ähnlich"]},{"title":"docs","items":["Z"]},)"
          R"({"title":"","items":["So. Not a title: whole",")" +
          std::string(41, 'A').substr(0, 1) + std::string(40, 'a') + R"(: long","Java:"]}]})");
}

TEST_F(WhatsNewTest, AllDroppedRecordsTheCurrentBuild) {
  auto r = whats_new_pending_from(build_id(1) + "\x1F" + "Docs: only\n", false);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(read_text(state()), R"({"seen":")" + build_id(1) + R"("})");
}

// An id of 65 characters and a blank one are refused with the same message. The last line checks
// that the built-in notes hold at least one entry that can be read.
TEST_F(WhatsNewTest, Dismiss) {
  EXPECT_EQ(whats_new_dismiss_build(std::string(65, 'a')).error().text(),
            "Странная сборка лаунчера");
  // The command trims the build it is given.
  FakeApp app;
  EXPECT_EQ(call(app, "whats_new_dismiss", R"({"build": "   "})").text, "Странная сборка лаунчера");
  ASSERT_EQ(call(app, "whats_new_dismiss", R"({"build": "  abc  "})").text, "null");
  EXPECT_EQ(read_text(state()), R"({"seen":"abc"})");
  EXPECT_EQ(read_whats_new_seen()->seen, "abc");
  EXPECT_FALSE(split_text_lines(whats_new_notes()).empty());
}

}  // namespace
}  // namespace vorn
