/*
 * Checks the per-row preferences that a library keeps in one JSON file. Changes go through
 * change_instance_prefs, which reads the file, lets a callback edit one record and saves the
 * result; get_instance_prefs reads a single record back. Code that calls load_instance_prefs_file
 * itself first takes instance_prefs_lock, as these tests do. A record at its defaults is not
 * stored, so a missing row and a default one read the same.
 */
#include "launcher/instances/instance_prefs.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/library_home.h"

namespace vorn {
namespace {

using test::LibraryHome;
using test::read_text;
using test::write_text;

TEST(InstancePrefsFile, ReadsRecordsOrNothing) {
  LibraryHome lib;
  struct Case {
    const char* text;
    bool readable;
  };
  // javaMin has to be an integer that fits 32 unsigned bits: 4294967295 passes, one more is
  // refused, and so is 17.0 despite its whole value. Null is accepted for javaPath but not for
  // discordHidden, and an unknown key does no harm.
  const Case cases[] = {
      {R"({"r": {"javaPath": null}})", true},
      {R"({"r": {"track": "snapshot", "declinedVersion": "24w01a", "javaMin": 4294967295,
               "other": [1]}})",
       true},
      {R"({"r": {"track": "weekly"}})", false},
      {R"({"r": {"javaMin": -1}})", false},
      {R"({"r": {"javaMin": 4294967296}})", false},
      {R"({"r": {"javaMin": 17.0}})", false},
      {R"({"r": {"discordHidden": null}})", false},
      {R"({"r": {"javaPath": 3}})", false},
      {R"({"r": 1})", false},
      {"[]", false},
      {"{", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write_text(lib.prefs(), c.text);
    // Taken inside the loop body, so it is released before the next write and before
    // get_instance_prefs is called below.
    std::lock_guard lock(instance_prefs_lock());
    EXPECT_EQ(load_instance_prefs_file().size(), c.readable ? 1u : 0u);
  }
  write_text(lib.prefs(), R"({"r": {"javaPath": null}})");
  EXPECT_TRUE(get_instance_prefs("r").at_defaults());
}

TEST(InstancePrefsFile, WritesEachRecordInItsOrder) {
  LibraryHome lib;
  // The fields are set out of order, and row b before row a, to show that the file's order does
  // not depend on the order of changes.
  ASSERT_TRUE(change_instance_prefs("b", [](InstancePrefs& p) {
    p.java_min = 21;
    p.track = InstanceTrack::Snapshot;
    p.java_path = "/j";
    p.declined_version = "1.21.5";
  }));
  ASSERT_TRUE(change_instance_prefs("a", [](InstancePrefs& p) { p.discord_hidden = true; }));
  // discordHidden is written even when false, as in b, while the fields a never set have no line.
  EXPECT_EQ(read_text(lib.prefs()),
            "{\n"
            "  \"a\": {\n"
            "    \"discordHidden\": true\n"
            "  },\n"
            "  \"b\": {\n"
            "    \"discordHidden\": false,\n"
            "    \"track\": \"snapshot\",\n"
            "    \"declinedVersion\": \"1.21.5\",\n"
            "    \"javaPath\": \"/j\",\n"
            "    \"javaMin\": 21\n"
            "  }\n"
            "}");
  // Back at its defaults a record has no entry; setting hidden off keeps a snapshot track.
  ASSERT_TRUE(instance_prefs_set_discord("a", false));
  ASSERT_TRUE(instance_prefs_set_discord("b", false));
  EXPECT_EQ(get_instance_prefs("b").track, InstanceTrack::Snapshot);
  EXPECT_FALSE(read_text(lib.prefs()).contains("\"a\""));
  // Removing the last record leaves an empty object, not a missing file.
  remove_instance_prefs("b");
  EXPECT_EQ(read_text(lib.prefs()), "{}");
  std::string out;
  track_name(InstanceTrack::Release, out);
  EXPECT_EQ(out, "\"release\"");
}

// One lock around every read-modify-write: changes from different threads never undo each
// other.
TEST(InstancePrefsFile, ConcurrentChangesAreAllKept) {
  LibraryHome lib;
  std::vector<std::thread> threads;
  // Each thread raises its own row from 1 to 15, yet all rows share one file. A save built on an
  // old read would drop a row or set one back to a lower number, so four rows that all hold 15
  // show that no final change was lost.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (std::uint32_t i = 1; i <= 15; ++i)
        ASSERT_TRUE(change_instance_prefs("row" + std::to_string(t),
                                          [i](InstancePrefs& p) { p.java_min = i; }));
    });
  for (auto& t : threads) t.join();
  std::lock_guard lock(instance_prefs_lock());
  auto prefs = load_instance_prefs_file();
  ASSERT_EQ(prefs.size(), 4u);
  for (const auto& [row, p] : prefs) EXPECT_EQ(p.java_min, 15u) << row;
}

}  // namespace
}  // namespace vorn
