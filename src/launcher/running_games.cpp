/*
 * Keeps the running games in one process-wide vector behind a single mutex, which each function
 * holds for its whole body. Adding hands out an id from a counter, and removal needs that id; an
 * unknown one changes nothing. Snapshots are copies, so they can be read without the lock but may
 * already be out of date.
 */
#include "launcher/running_games.h"

#include <mutex>

namespace vorn {

std::atomic<bool> exit_after_games{false};
std::atomic<bool> hidden_for_game{false};

namespace {
std::mutex g_mutex;
std::vector<RunningGame> g_games;
// Starts at 1, so the default id 0 of a RunningGame marks one not yet registered.
std::uint64_t g_next_id = 1;
}  // namespace

std::uint64_t running_games_add(RunningGame game) {
  std::lock_guard lock(g_mutex);
  game.id = g_next_id++;
  g_games.push_back(std::move(game));
  return g_games.back().id;
}

void running_games_remove(std::uint64_t id) {
  std::lock_guard lock(g_mutex);
  std::erase_if(g_games, [id](const RunningGame& g) { return g.id == id; });
}

std::vector<RunningGame> running_games_snapshot() {
  std::lock_guard lock(g_mutex);
  return g_games;
}

std::size_t running_game_count() {
  std::lock_guard lock(g_mutex);
  return g_games.size();
}

Result<void> refuse_if_instance_running(std::string_view row_id) {
  std::lock_guard lock(g_mutex);
  for (const auto& g : g_games)
    if (g.row_id == row_id) return fail(std::string(kGameRunningText));
  return {};
}

Result<void> refuse_if_version_running(std::string_view version_id) {
  std::lock_guard lock(g_mutex);
  for (const auto& g : g_games)
    if (g.version_id == version_id || g.row_id == version_id) return fail(std::string(kGameRunningText));
  return {};
}

}  // namespace vorn
