/*
 * Follows a game process from its launch to the work due after its exit. watch_game registers the
 * game and starts two detached readers and one detached watcher, which blocks in watch_exit until
 * the process ends and then handles statistics, the window and a possible crash. The process count
 * that on_game_process_started raises is lowered again by the watcher and decides when the
 * launcher window returns or the application exits. Hooks and the watcher count each have a global
 * mutex. The threads hold the AppHandle by reference, so it must outlive them;
 * wait_for_games_to_end blocks until the watchers are done.
 */
#include "launcher/launch/game_watch.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/json.h"
#include "core/runtime.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/storage.h"
#include "launcher/instances/play_stats.h"
#include "launcher/launch/crash_doctor.h"
#include "platform/platform.h"

namespace vorn {

using nlohmann::json;

namespace {

std::mutex g_hooks_mutex;
GamePresenceHooks g_presence;
// Crashes go to examine_crashed_game until a setter call replaces it; an empty function turns the
// handling off.
std::function<void(AppHandle&, const EndedGame&)> g_crash_handler = examine_crashed_game;

std::mutex g_watch_mutex;
std::condition_variable g_watch_cv;
std::size_t g_watchers = 0;

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// What show_main_window does for the back end: cancels a pending exit and brings the window back.
void show_launcher(AppHandle& app) {
  exit_after_games.store(false);
  hidden_for_game.store(false);
  app.window_show();
  app.window_unminimize();
  app.window_focus();
}

// The window rules when a game process ended.
// Returns true when the application is being ended.
bool on_game_process_ended(AppHandle& app) {
  std::uint64_t before = game_process_count.load();
  // A failed exchange reloads before, so the loop retries with the current count. It stops at
  // zero, because an unsigned count would wrap around.
  while (before > 0 && !game_process_count.compare_exchange_weak(before, before - 1)) {
  }
  // before is the count ahead of the decrement: 1 means the last game has just closed, 2 means one
  // is still running.
  if (before <= 1) {
    // A requested exit comes first, so the window is not brought back just before the application
    // ends.
    if (exit_after_games.load()) {
      launcher_log_write("Окно: все игры закрыты, а лаунчер просили закрыть — выхожу");
      app.exit(0);
      return true;
    }
    if (hidden_for_game.exchange(false)) {
      launcher_log_write("Окно: все игры закрыты — показываю лаунчер");
      show_launcher(app);
    }
    return false;
  }
  if (hidden_for_game.load())
    launcher_log_write("Окно: игра закрыта, ещё идут " + std::to_string(before - 1) +
                       " — лаунчер пока не показываю");
  return false;
}

void watcher_done() {
  {
    std::lock_guard lock(g_watch_mutex);
    --g_watchers;
  }
  g_watch_cv.notify_all();
}

void watch_exit(AppHandle& app, std::shared_ptr<platform::Process> process,
                std::shared_ptr<GameOutput> output, RunningGame game, std::string stats_key,
                std::chrono::steady_clock::time_point started) {
  const int code = process->wait();
  // Measured before the wait for the readers, so that delay is not counted as play time. Part
  // seconds are cut: 59.9 s gives 59.
  const auto ran =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  running_games_remove(game.id);

  GamePresenceHooks presence;
  std::function<void(AppHandle&, const EndedGame&)> crash;
  {
    // The hooks are copied out and called without the lock, so a slow hook does not hold up the
    // setters and one that calls a setter does not deadlock.
    std::lock_guard lock(g_hooks_mutex);
    presence = g_presence;
    crash = g_crash_handler;
  }
  if (presence.game_ended) presence.game_ended(game.pid);

  // A child of the game may keep a pipe open; the tail is complete enough after 2 s.
  output->wait_readers(std::chrono::seconds(2));
  launcher_log_write("Игра «" + game.instance_label + "» закрылась с кодом " +
                     std::to_string(code));
  auto recorded = record_play_time(stats_key, static_cast<std::uint64_t>(ran.count()));
  if (!recorded) launcher_log_write("Статистика игры: " + recorded.error());
  app.emit("play-stats-changed", stats_key);
  // Covers a game that ended before its start-up was over; otherwise the reader has already
  // cleared the strip and this does nothing.
  output->finish_progress(app);

  const bool exiting = on_game_process_ended(app);
  // The crash handler runs on this watcher thread, and only for a non-zero code while the
  // application is not exiting.
  if (code != 0 && !exiting && crash) {
    EndedGame ended{game, code, output->tail.lines(), output->progress.any_line(), ran};
    crash(app, ended);
  }
}

}  // namespace

void set_game_presence_hooks(GamePresenceHooks hooks) {
  std::lock_guard lock(g_hooks_mutex);
  g_presence = std::move(hooks);
}

void set_game_crash_handler(std::function<void(AppHandle&, const EndedGame&)> handler) {
  std::lock_guard lock(g_hooks_mutex);
  g_crash_handler = std::move(handler);
}

void on_game_process_started(AppHandle& app, bool hide_while_gaming) {
  // fetch_add returns the old value, hence the + 1. The game is counted even when hiding is off,
  // since its exit lowers the count either way.
  const std::uint64_t count = game_process_count.fetch_add(1) + 1;
  if (!hide_while_gaming) return;
  // The flag is set only when the window was visible and is hidden here, so a launcher that was
  // already out of sight is not brought up by the game's end.
  if (app.window_visible()) {
    app.window_hide();
    hidden_for_game.store(true);
    launcher_log_write("Окно: прячу лаунчер, пока идёт игра (запущено: " + std::to_string(count) +
                       "); покажу, когда закроются все");
  } else {
    launcher_log_write("Окно: игр запущено " + std::to_string(count) + ", лаунчер и так спрятан");
  }
}

void watch_game(AppHandle& app, std::shared_ptr<platform::Process> process, RunningGame game,
                std::string play_stats_key) {
  const auto started = std::chrono::steady_clock::now();
  auto output = std::make_shared<GameOutput>();
  output->log_name = game.instance_label;
  // The 60 s start-up limit and the play time are counted from the same instant.
  output->progress = StartupProgress(started);
  if (game.started_at == 0) game.started_at = unix_now();

  // Registered before the watcher runs, so a game that ends at once is still found.
  game.id = running_games_add(game);
  {
    std::lock_guard lock(g_watch_mutex);
    // Counted before the thread exists, so a quick exit cannot take the count below zero and
    // wait_for_games_to_end cannot miss this game.
    ++g_watchers;
  }

  auto recorded = record_play_start(play_stats_key, game.started_at);
  if (!recorded) launcher_log_write("Статистика игры: " + recorded.error());
  app.emit("play-stats-changed", play_stats_key);

  // Each thread holds its own shared_ptr to the process and the output, so both stay alive after
  // watch_game returns and even if a reader outlasts the watcher.
  std::thread([&app, process, output] { read_game_stream(app, process, output, false); }).detach();
  std::thread([&app, process, output] { read_game_stream(app, process, output, true); }).detach();
  std::thread([&app, process, output, game, play_stats_key, started] {
    watch_exit(app, process, output, game, play_stats_key, started);
    watcher_done();
  }).detach();

  GamePresenceHooks presence;
  {
    std::lock_guard lock(g_hooks_mutex);
    presence = g_presence;
  }
  if (presence.game_started) {
    // Run as a background task, so the launch does not wait for the hook; the captured copies do
    // not depend on this call's locals.
    core::spawn_blocking(
        [presence, version = game.version_id, pid = game.pid, hidden = game.discord_hidden] {
          presence.game_started(version, pid, hidden);
        });
  }
}

std::size_t active_game_watchers() {
  std::lock_guard lock(g_watch_mutex);
  return g_watchers;
}

void wait_for_games_to_end() {
  std::unique_lock lock(g_watch_mutex);
  // Returns at once when no game is watched. The count drops only after watch_exit has returned,
  // so a running crash handler is waited for too.
  g_watch_cv.wait(lock, [] { return g_watchers == 0; });
}

}  // namespace vorn
