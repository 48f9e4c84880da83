/*
 * Sends tray_sync specs through the dispatcher to a fake app, then checks the menu it was given
 * and the spec that was remembered. The first test leads one app through good, bad and good specs
 * again, so each step builds on the state left by the one before. The remembered spec is read
 * without naming an app, so it is shared state beyond any one of them. The second test takes a
 * fresh app for each case, and an empty call list there means that a refused spec never reached
 * the tray.
 */
#include <gtest/gtest.h>

#include "launcher/app/tray_menu.h"
#include "launcher/commands/dispatch.h"
#include "support/commands.h"
#include "support/fake_app.h"

using namespace vorn;
using nlohmann::json;

TEST(TraySync, CleansRemembersAndRebuildsTheMenu) {
  cmd::register_all_commands();
  test::FakeApp app;
  json recent = json::array();
  // Eight entries go in and six are expected to stay. The spaces around each label are there to be
  // trimmed: " L0 " must come out as "L0".
  for (int i = 0; i < 8; ++i)
    recent.push_back(
        {{"rowId", "c" + std::to_string(i)}, {"label", " L" + std::to_string(i) + " "}});
  json spec = {
      {"spec", {{"open", "Open"}, {"play", "Play"}, {"quit", "Quit"}, {"recent", recent}}}};

  for (int round = 0; round < 2; ++round) {  // the same spec twice rebuilds twice
    auto a = test::answer_of(app, "tray_sync", spec);
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.text, "null");
  }
  EXPECT_EQ(app.calls(), (std::vector<std::string>{"tray", "tray"}));
  const auto menu = app.tray_menu();
  // With recent entries the menu has five items at the top level and the submenu is the one at
  // index 2.
  ASSERT_EQ(menu.size(), 5u);
  ASSERT_EQ(menu[2].children.size(), 6u);
  EXPECT_EQ(menu[2].children[0].id, "tray-play:c0");
  EXPECT_EQ(menu[2].children[0].label, "L0");
  auto remembered = remembered_tray_spec();
  ASSERT_TRUE(remembered.has_value());
  // The remembered spec is cut to six entries too, not just the menu built from it.
  EXPECT_EQ(remembered->recent.size(), 6u);
  EXPECT_EQ(current_tray_spec().open, "Open");

  // A bad record changes nothing and names the key.
  auto bad = test::answer_of(app, "tray_sync", json{{"spec", {{"open", "O"}, {"play", "P"}}}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.text, "invalid args `spec` for command `tray_sync`: missing field `quit`");
  // The refused spec had a valid open of its own, "O", so finding "Open" here shows that it was
  // not applied in part.
  EXPECT_EQ(remembered_tray_spec()->open, "Open");
  EXPECT_EQ(app.calls().size(), 2u);

  auto empty = test::answer_of(app, "tray_sync",
                               json{{"spec", {{"open", "O"}, {"play", "P"}, {"quit", "Q"}}}});
  ASSERT_TRUE(empty.ok);
  // Leaving recent out is allowed: the submenu goes and the top level shrinks from five items to
  // three.
  EXPECT_EQ(app.tray_menu().size(), 3u);
}

TEST(TraySync, TakesEachRecordAsAnObjectOrAnArrayOfItsValues) {
  cmd::register_all_commands();
  struct Case {
    const char* name;
    json spec;
    std::string error;               // empty: accepted
    std::vector<std::string> items;  // ids of the recent items
  };
  // Values in an array go by position: open, play, quit, recent, and within an entry rowId, then
  // label. Three values are enough because recent may be missing, though the error for two speaks
  // of 4 elements. An entry is dropped if either of its values is blank.
  const Case cases[] = {
      {"all arrays",
       json::array({"Open", "Play", "Quit", json::array({json::array({"c1", "One"})})}),
       "",
       {"tray-play:c1"}},
      {"an array holding objects",
       json::array(
           {"Open", "Play", "Quit",
            json::array({json{{"rowId", "c1"}, {"label", "One"}}, json::array({"c2", "Two"})})}),
       "",
       {"tray-play:c1", "tray-play:c2"}},
      {"without recent", json::array({"Open", "Play", "Quit"}), "", {}},
      {"an object holding arrays",
       json{{"open", "Open"},
            {"play", "Play"},
            {"quit", "Quit"},
            {"recent", json::array({json::array({"c3", "Three"})})}},
       "",
       {"tray-play:c3"}},
      {"blank entries left out",
       json::array({"Open", "Play", "Quit",
                    json::array({json::array({"a", "   "}), json::array({"  ", "B"}),
                                 json::array({"c", " C "})})}),
       "",
       {"tray-play:c"}},
      {"only blank entries: no submenu",
       json::array({"Open", "Play", "Quit", json::array({json::array({"a", " "})})}),
       "",
       {}},
      {"too short",
       json::array({"Open", "Play"}),
       "invalid args `spec` for command `tray_sync`: invalid length 2, expected struct "
       "TrayMenuSpec with 4 elements",
       {}},
      {"an entry too short",
       json::array({"Open", "Play", "Quit", json::array({json::array({"c1"})})}),
       "invalid args `spec` for command `tray_sync`: invalid length 1, expected struct TrayRecent "
       "with 2 elements",
       {}},
      {"a label of the wrong type",
       json::array({"Open", "Play", "Quit", json::array({json::array({"c1", 7})})}),
       "invalid args `spec` for command `tray_sync`: invalid type: integer `7`, expected a string",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeApp app;
    auto a = test::answer_of(app, "tray_sync", json{{"spec", c.spec}});
    if (!c.error.empty()) {
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.text, c.error);
      EXPECT_TRUE(app.calls().empty());
      continue;
    }
    ASSERT_TRUE(a.ok) << a.text;
    const auto menu = app.tray_menu();
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(menu.front().label, "Open");
    std::vector<std::string> ids;
    // In the menu of three items index 2 is not the submenu, so ids stays empty, as the cases
    // without recent items expect.
    if (menu.size() == 5)
      for (const auto& item : menu[2].children) ids.push_back(item.id);
    EXPECT_EQ(ids, c.items);
  }
}
