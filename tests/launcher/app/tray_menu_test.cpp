/*
 * Follows tray menu data from JSON to finished items: a spec is read, its recent entries are
 * cleaned and their labels shortened, and the result is laid out as a list with an optional
 * submenu. Each stage is called directly on plain values, so no real tray is involved and the
 * tests share no state. Reader errors are compared as whole strings, which makes their wording
 * part of what is pinned here.
 */
#include "launcher/app/tray_menu.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vorn;
using nlohmann::json;

namespace {

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), since each scalar value has
// exactly one such byte. "я" takes two bytes and "…" three, yet each counts as 1. The text must be
// valid UTF-8.
std::size_t scalars(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

TEST(TrayLabel, TrimsAndShortensByScalarValues) {
  struct Case {
    std::string in, want;
  };
  // The limit is 48 with the ellipsis included: 49 letters become 47 plus "…". In the mixed case,
  // 44 + 3 + 5 = 52 scalars are cut to 47, and the three spaces now at the end go too, leaving 44
  // letters and "…". The last case is 52 long only before trimming, so it must not be shortened.
  const Case cases[] = {
      {"  Сборка  ", "Сборка"},
      {"\u00A0\u3000Wide\u2003", "Wide"},
      {repeat("я", 48), repeat("я", 48)},
      {repeat("я", 49), repeat("я", 47) + "…"},
      {repeat("a", 44) + "   " + repeat("b", 5), repeat("a", 44) + "…"},
      {"  " + repeat("x", 48) + "  ", repeat("x", 48)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string got = tray_label(c.in);
    EXPECT_EQ(got, c.want);
    EXPECT_LE(scalars(got), 48u);
  }
}

// The order of the two steps shows in the case with two blanks before r0 to r7: dropping blanks
// first leaves r0 to r5, while taking six entries first would leave only r0 to r3.
TEST(TraySpec, CleaningDropsBlankEntriesBeforeKeepingTheFirstSix) {
  using Entries = std::vector<TrayRecent>;
  auto numbered = [](int from, int to) {
    Entries out;
    for (int i = from; i < to; ++i)
      out.push_back({"r" + std::to_string(i), "R" + std::to_string(i)});
    return out;
  };
  auto joined = [](Entries a, const Entries& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    Entries recent, want;
  };
  const Case cases[] = {
      {"a blank label, a blank row id, then one whole entry",
       {{"a", "   "}, {"  ", "B"}, {"c", " C "}},
       {{"c", "C"}}},
      {"empty texts and other white space are blank too",
       {{"", "E"}, {"e", ""}, {"\u3000", "W"}, {"w", "\t\u00A0\n"}, {"k", "K"}},
       {{"k", "K"}}},
      // Row ids stay exactly as sent, spaces and all; labels are trimmed.
      {"a row id with spaces around it is not blank", {{" d ", " D"}}, {{" d ", "D"}}},
      {"blank entries leave their places to the ones after the sixth",
       joined({{"a", " "}, {" ", "b"}}, numbered(0, 8)), numbered(0, 6)},
      {"all blank", {{" ", " "}, {"x", " "}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TrayMenuSpec clean = clean_tray_spec({" Open ", "Play", "Quit", c.recent});
    // Trimming applies to the labels of recent entries; the open text keeps its spaces.
    EXPECT_EQ(clean.open, " Open ");
    EXPECT_EQ(clean.recent.size(), c.want.size());
    // The size check above does not stop the test, so the loop ends at the shorter list and never
    // reads past either one.
    for (std::size_t i = 0; i < std::min(c.want.size(), clean.recent.size()); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(clean.recent[i].row_id, c.want[i].row_id);
      EXPECT_EQ(clean.recent[i].label, c.want[i].label);
    }
  }
}

// A separator is an item with empty id and label. With no recent entries the menu is open,
// separator, quit; with some, the play submenu and a second separator come before quit, which
// moves from index 2 to 4.
TEST(TraySpec, MenuLayoutWithAndWithoutRecent) {
  TrayMenuSpec spec = default_tray_spec();
  auto items = build_tray_menu(spec);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].id, "tray-open");
  EXPECT_EQ(items[0].label, "Открыть DE Radarede");
  EXPECT_TRUE(items[1].id.empty() && items[1].label.empty());
  EXPECT_EQ(items[2].id, "tray-quit");
  EXPECT_EQ(items[2].label, "Выход");

  spec.recent = {{"c0123456789abcdef", "Моя сборка"}, {" x ", "X"}};
  items = build_tray_menu(spec);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[2].label, "Играть");
  ASSERT_EQ(items[2].children.size(), 2u);
  EXPECT_EQ(items[2].children[0].id, "tray-play:c0123456789abcdef");
  EXPECT_EQ(items[2].children[0].label, "Моя сборка");
  // The row id follows the prefix unchanged, so both of its spaces must still be there.
  EXPECT_EQ(items[2].children[1].id, "tray-play: x ");
  EXPECT_TRUE(items[3].label.empty());
  EXPECT_EQ(items[4].id, "tray-quit");
}

TEST(TraySpec, ReaderNamesTheKeyAndTakesBothForms) {
  struct Case {
    json in;
    std::string error;  // empty: accepted
  };
  // An object is read by key and an array by position. "recent" may be absent or null, and the
  // unknown key "x" is ignored. The positional entries need json::array, because a braced list of
  // pairs such as {{"r", "l"}} would become an object.
  const Case cases[] = {
      {{{"open", "o"}, {"play", "p"}, {"quit", "q"}}, ""},
      {{{"open", "o"}, {"play", "p"}, {"quit", "q"}, {"recent", nullptr}}, ""},
      {{{"open", "o"},
        {"play", "p"},
        {"quit", "q"},
        {"recent", {{{"rowId", "r"}, {"label", "l"}}}},
        {"x", 1}},
       ""},
      {json::array({"o", "p", "q", json::array({json::array({"r", "l"})})}), ""},
      {{{"open", "o"}, {"play", "p"}}, "missing field `quit`"},
      {{{"open", 1}, {"play", "p"}, {"quit", "q"}}, "invalid type: integer `1`, expected a string"},
      {{{"open", "o"}, {"play", "p"}, {"quit", "q"}, {"recent", {{{"rowId", "r"}}}}},
       "missing field `label`"},
      {{{"open", "o"}, {"play", "p"}, {"quit", "q"}, {"recent", "x"}},
       "invalid type: string \"x\", expected a sequence"},
      {json::array({"o", "p"}), "invalid length 2, expected struct TrayMenuSpec with 4 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.dump());
    auto r = read_tray_menu_spec(c.in);
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(r->quit, "q");
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}
