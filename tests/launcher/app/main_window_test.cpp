/*
 * Checks the rules for closing, hiding and restoring the launcher window, together with the tray,
 * the window size, the move of old webview data and the script that passes events to the page. The
 * window rules act on a backend interface, replaced here by a fake that records calls and queues
 * tasks for the UI thread until pump() runs them. Two global flags, exit_after_games and
 * hidden_for_game, link a close or a hide to what happens when the last game ends, so they are
 * reset around each fixture test.
 */
#include "launcher/app/main_window.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "launcher/base/running_games.h"
#include "support/temp_home.h"

using namespace vorn;

namespace {

// A window and event loop that record what the rules asked of them.
class FakeWindow : public WindowBackend {
 public:
  // The defaults describe a shown window, a tray icon with a host to display it, and no running
  // games. A test sets only what differs.
  bool exists = true;
  bool visible = true;
  bool minimised = false;
  bool tray = true;
  bool tray_visible = true;
  bool host = true;
  bool show_fails = false;
  std::size_t games = 0;
  std::optional<int> quit_code;
  std::vector<std::string> calls;
  std::vector<std::string> logs;
  std::vector<std::pair<std::string, nlohmann::json>> events;
  std::deque<std::function<void()>> posted;

  bool main_window_exists() override { return exists; }
  bool show_window() override {
    // Recorded before the possible failure, so calls lists the attempts, including a refused one.
    calls.push_back("show");
    if (show_fails) return false;
    visible = true;
    return true;
  }
  void hide_window() override {
    calls.push_back("hide");
    visible = false;
  }
  void unminimize_window() override {
    calls.push_back("unminimize");
    minimised = false;
  }
  bool window_visible() override { return visible; }
  void minimize_window() override {
    calls.push_back("minimize");
    // A minimised window still counts as visible. The tests therefore tell it from a hidden one by
    // looking at both fields.
    visible = minimised = true;
  }
  // A host is of no use without an icon to show, so both are needed.
  bool tray_host_present() override { return tray && host; }
  void focus_window() override { calls.push_back("focus"); }
  bool tray_exists() override { return tray; }
  void set_tray_visible(bool v) override { tray_visible = v; }
  void quit(int code) override { quit_code = code; }
  bool post_to_ui(std::function<void()> task) override {
    posted.push_back(std::move(task));
    return true;
  }
  void emit(std::string_view e, const nlohmann::ordered_json& p) override {
    // Converting to plain json sorts the keys, so event payloads are compared here without regard
    // to order. The order sent to the page has a test of its own at the end.
    events.emplace_back(std::string(e), p);
  }
  std::size_t game_count() override { return games; }
  void log(std::string_view line) override { logs.emplace_back(line); }

  // Runs what was posted to the UI thread.
  void pump() {
    while (!posted.empty()) {
      // The task is taken off the queue before it runs, so it may post further tasks, and the same
      // pump() runs those as well.
      auto t = std::move(posted.front());
      posted.pop_front();
      t();
    }
  }
};

// The game-exit watcher's part of the table, as the launch module applies it.
void last_game_ended(FakeWindow& w) {
  w.games = 0;
  // A pending exit is looked at first: the launcher then quits, and a window hidden for the game
  // is not brought back.
  if (exit_after_games.load()) {
    w.quit(0);
    return;
  }
  // exchange reads and clears the flag in one step, so one hiding leads to one showing at most.
  if (hidden_for_game.exchange(false)) show_main_window(w);
}

// The flags are globals and not part of FakeWindow. A test that creates a second window still
// shares them and calls SetUp() when it needs them cleared.
class WindowRules : public ::testing::Test {
 protected:
  void SetUp() override {
    exit_after_games.store(false);
    hidden_for_game.store(false);
  }
  void TearDown() override { SetUp(); }
  FakeWindow w;
};

}  // namespace

TEST(FitWindow, FollowsTheWorkAreaWithinItsBounds) {
  struct Case {
    double w, h, scale, want_w, want_h;
  };
  // The size is 86% of the width and 88% of the height, after dividing by the scale: 1920x1040 at
  // 1.25 is 1536x832, which gives 1320.96x732.16. The result is capped at 1720x1080, as 2560x1400
  // shows, and has a lower bound that itself yields to a small work area: 900x600 is filled
  // completely. A scale of 0 counts as 1.
  const Case cases[] = {
      {1920, 1040, 1.0, 1651.2, 915.2}, {1920, 1040, 1.25, 1320.96, 732.16},
      {2560, 1400, 1.0, 1720, 1080},    {1280, 680, 1.0, 1100.8, 640},
      {900, 600, 1.0, 900, 600},        {2000, 1228, 1.0, 1720, 1080},
      {3840, 2160, 2.0, 1651.2, 950.4}, {1000, 640, 1.0, 1000, 640},
      {1920, 1080, 0.0, 1651.2, 950.4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "@" + std::to_string(c.scale));
    const auto s = fit_window(c.w, c.h, c.scale);
    EXPECT_NEAR(s.width, c.want_w, 1e-9);
    EXPECT_NEAR(s.height, c.want_h, 1e-9);
  }
}

TEST_F(WindowRules, CloseFollowsTheTable) {
  enum Window { Shown, Hidden, Minimised };
  struct Case {
    bool close_to_tray;
    bool host;  // a StatusNotifier host shows the tray icon
    std::size_t games;
    CloseOutcome outcome;
    Window window;
    bool exit_pending;
  };
  // Without a host nothing could bring a window hidden to the tray back: it minimises. A close
  // while games run ends the launcher after them, icon or not.
  const Case cases[] = {
      {true, true, 0, CloseOutcome::Hidden, Hidden, false},
      {true, true, 1, CloseOutcome::Hidden, Hidden, false},
      {true, false, 0, CloseOutcome::Minimised, Minimised, false},
      {true, false, 1, CloseOutcome::Minimised, Minimised, false},
      {false, true, 2, CloseOutcome::Hidden, Hidden, true},
      {false, false, 2, CloseOutcome::Hidden, Hidden, true},
      {false, true, 0, CloseOutcome::Close, Shown, false},
      {false, false, 0, CloseOutcome::Close, Shown, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("closeToTray ") + (c.close_to_tray ? "on" : "off") +
                 (c.host ? ", host" : ", no host") + ", games " + std::to_string(c.games));
    // The flags outlive the row's own window, so an exit left pending by one row would spoil the
    // next.
    SetUp();
    FakeWindow fw;
    fw.games = c.games;
    fw.host = c.host;
    EXPECT_EQ(handle_main_window_close(fw, c.close_to_tray), c.outcome);
    EXPECT_EQ(exit_after_games.load(), c.exit_pending);
    // Minimised rows expect true here as well, since only hiding makes the window invisible.
    EXPECT_EQ(fw.visible, c.window != Hidden);
    EXPECT_EQ(fw.minimised, c.window == Minimised);
    // No outcome quits by itself. Close is merely returned, with the window untouched, and acting
    // on it is left to the caller.
    EXPECT_FALSE(fw.quit_code.has_value());
    // The launcher keeps running past the games unless the close asked it to end.
    if (c.games) {
      last_game_ended(fw);
      EXPECT_EQ(fw.quit_code.has_value(), c.exit_pending);
    }
  }
}

TEST_F(WindowRules, AWindowHiddenToTheTrayComesBackMinimisedWhenTheHostGoes) {
  handle_main_window_close(w, true);
  ASSERT_FALSE(w.visible);
  // With the host gone there is no icon left to click, so the window returns in minimised form,
  // where it can be reached without jumping in front of the user.
  handle_tray_host_change(w, false);
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.minimised);
  handle_tray_host_change(w, true);
  // Each change is reported to the page, whether the host comes or goes.
  ASSERT_EQ(w.events.size(), 2u);
  EXPECT_EQ(w.events[0],
            (std::pair<std::string, nlohmann::json>("tray-host", {{"present", false}})));
  EXPECT_EQ(w.events[1],
            (std::pair<std::string, nlohmann::json>("tray-host", {{"present", true}})));

  // Hidden for a game or with a pending exit, the window stays hidden: the game's end decides.
  for (auto* flag : {&hidden_for_game, &exit_after_games}) {
    SetUp();
    FakeWindow fw;
    fw.games = 1;
    fw.hide_window();
    // One flag at a time, so each must be enough on its own to keep the window hidden.
    flag->store(true);
    handle_tray_host_change(fw, false);
    EXPECT_FALSE(fw.visible);
  }
  // A shown window is left as it is.
  FakeWindow shown;
  handle_tray_host_change(shown, false);
  EXPECT_FALSE(shown.minimised);
}

TEST_F(WindowRules, CloseToTrayWithAGameDoesNotEndWithTheGame) {
  w.games = 1;
  handle_main_window_close(w, true);
  // A close to the tray sets neither flag, so the end of the game finds nothing to do: no exit,
  // and the window stays in the tray.
  last_game_ended(w);
  EXPECT_FALSE(w.quit_code.has_value());
  EXPECT_FALSE(w.visible);
}

TEST_F(WindowRules, TwoGamesThenCloseEndsAfterTheLastOneUnlessReopened) {
  w.games = 2;
  handle_main_window_close(w, false);
  EXPECT_FALSE(w.visible);
  w.games = 1;  // the first game ended: still hidden, still running
  EXPECT_FALSE(w.quit_code.has_value());
  // Stands for the second game's end. The exit set by the close takes effect only now.
  last_game_ended(w);
  EXPECT_EQ(w.quit_code, 0);

  // Opening the launcher from the tray in between cancels the exit.
  SetUp();
  FakeWindow again;
  again.games = 2;
  handle_main_window_close(again, false);
  // Reopening clears the pending exit, so the end of the games below neither quits nor hides the
  // window that is now shown.
  handle_tray_menu_event(again, "tray-open");
  again.pump();
  EXPECT_FALSE(exit_after_games.load());
  EXPECT_TRUE(again.visible);
  last_game_ended(again);
  EXPECT_FALSE(again.quit_code.has_value());
}

TEST_F(WindowRules, TrayQuitWaitsForGamesOrEndsAtOnce) {
  w.games = 1;
  handle_tray_menu_event(w, "tray-quit");
  EXPECT_TRUE(exit_after_games.load());
  EXPECT_FALSE(w.visible);
  // The tray icon goes as well as the window, so the launcher looks closed although it lives on
  // until the game ends.
  EXPECT_FALSE(w.tray_visible);
  EXPECT_FALSE(w.quit_code.has_value());
  last_game_ended(w);
  EXPECT_EQ(w.quit_code, 0);

  FakeWindow idle;
  handle_tray_menu_event(idle, "tray-quit");
  // With no game to wait for, the quit comes straight from the event, without a posted task.
  EXPECT_EQ(idle.quit_code, 0);
}

TEST_F(WindowRules, ShowMainWindowClearsFlagsAndRevealsOnTheUiThread) {
  exit_after_games.store(true);
  hidden_for_game.store(true);
  w.visible = false;
  w.tray_visible = false;
  show_main_window(w);
  // The flags are cleared at once, before the posted task runs. A game that ends in between then
  // no longer quits the launcher.
  EXPECT_FALSE(exit_after_games.load());
  EXPECT_FALSE(hidden_for_game.load());
  EXPECT_TRUE(w.calls.empty());  // nothing happens before the UI thread runs the task
  w.pump();
  EXPECT_EQ(w.calls, (std::vector<std::string>{"show", "unminimize", "focus"}));
  EXPECT_TRUE(w.tray_visible);
  EXPECT_TRUE(w.logs.empty());
}

TEST_F(WindowRules, RevealLogsAMissingOrRefusedWindow) {
  w.exists = false;
  reveal_main_window(w);
  EXPECT_EQ(w.logs, (std::vector<std::string>{"Окно: не нашёл главное окно, показать не могу"}));
  FakeWindow refused;
  refused.show_fails = true;
  reveal_main_window(refused);
  // A refused show does not stop the sequence: the other two steps are still tried, and the
  // failure is only logged.
  EXPECT_EQ(refused.calls, (std::vector<std::string>{"show", "unminimize", "focus"}));
  EXPECT_EQ(refused.logs, (std::vector<std::string>{"Окно: Windows не дал показать лаунчер"}));
}

TEST_F(WindowRules, HiddenForAGameComesBackWhenTheLastGameEnds) {
  hidden_for_game.store(true);
  w.visible = false;
  // Shows the window through a posted task, so the pump below is needed before it becomes visible.
  last_game_ended(w);
  w.pump();
  EXPECT_TRUE(w.visible);
  EXPECT_FALSE(w.quit_code.has_value());
}

TEST_F(WindowRules, TrayItemsAndIconClick) {
  w.visible = false;
  // What follows the colon is the payload. The click brings the window up and passes
  // "c0123456789abcdef" to the page under the event name "tray-play".
  handle_tray_menu_event(w, "tray-play:c0123456789abcdef");
  w.pump();
  EXPECT_TRUE(w.visible);
  ASSERT_EQ(w.events.size(), 1u);
  EXPECT_EQ(w.events[0].first, "tray-play");
  EXPECT_EQ(w.events[0].second, "c0123456789abcdef");

  // An empty id is not filtered out: the page still gets the event, with an empty string.
  handle_tray_menu_event(w, "tray-play:");
  ASSERT_EQ(w.events.size(), 2u);
  EXPECT_EQ(w.events[1].second, "");

  FakeWindow other;
  other.visible = false;
  // An unknown item has no effect at all, neither a shown window nor an event.
  handle_tray_menu_event(other, "tray-unknown");
  other.pump();
  EXPECT_FALSE(other.visible);
  EXPECT_TRUE(other.events.empty());

  handle_tray_icon_activate(other);
  other.pump();
  EXPECT_TRUE(other.visible);
}

TEST(WebviewMigration, MovesOnlyIntoAnEmptyPlaceAndCleansUp) {
  namespace fs = std::filesystem;
  test::TempHome home;
  const fs::path local = home.root() / "local";
  const fs::path user = home.root() / "data/webview";
  const fs::path old_root = local / kEarlierAppId;
  test::write_text(old_root / "EBWebView/Default/prefs", "old");

  migrate_earlier_webview(local, user);
  EXPECT_EQ(test::read_text(user / "EBWebView/Default/prefs"), "old");
  // Nothing else was in the old folder, so it is removed too once its webview data has moved.
  EXPECT_FALSE(fs::exists(old_root));

  // Both exist: the older one goes, the newer one stays untouched.
  test::write_text(old_root / "EBWebView/Default/prefs", "older");
  test::write_text(old_root / "other.txt", "keep");
  migrate_earlier_webview(local, user);
  EXPECT_EQ(test::read_text(user / "EBWebView/Default/prefs"), "old");
  // The older data is deleted and not merged, but the folder around it stays because other.txt is
  // still inside.
  EXPECT_FALSE(fs::exists(old_root / "EBWebView"));
  EXPECT_TRUE(fs::exists(old_root / "other.txt"));

  // Nothing earlier: nothing happens.
  const fs::path fresh = home.root() / "fresh/webview";
  migrate_earlier_webview(home.root() / "nowhere", fresh);
  // Not even the target folder is created when there is nothing to move.
  EXPECT_FALSE(fs::exists(fresh));
}

TEST(PageEvents, ScriptKeepsThePayloadsKeyOrder) {
  nlohmann::ordered_json payload;
  payload["zeta"] = 1;
  payload["alpha"] = "b";
  payload["mid"] = nullptr;
  // The keys are added out of alphabetical order on purpose, because plain json would put alpha
  // first. The leading check in the script makes the call do nothing as long as the page has not
  // set its handler.
  EXPECT_EQ(page_event_script("console-progress", payload),
            R"(window.__vornEvent && window.__vornEvent("console-progress", )"
            R"({"zeta":1,"alpha":"b","mid":null}))");
  EXPECT_EQ(page_event_script("tray-play", "c0"),
            R"(window.__vornEvent && window.__vornEvent("tray-play", "c0"))");
  // Broken UTF-8 in a payload still reaches the page.
  EXPECT_EQ(page_event_script("e", std::string("a\xff")),
            "window.__vornEvent && window.__vornEvent(\"e\", \"a\xEF\xBF\xBD\")");
}
