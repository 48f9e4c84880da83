#pragma once
// The registry of running game processes and the guards other modules take before they
// change an instance, an installed version, the game folder or the launcher itself.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace vorn {

struct RunningGame {
  std::uint64_t id = 0;          // registry key
  std::string row_id;            // instance row (a primary row's id is its version id)
  std::string version_id;        // the installed version it plays
  std::filesystem::path game_dir;
  std::filesystem::path java_executable;
  int pid = 0;
  bool hide_launcher = false;    // the launcher hid itself for this game
};

// Adds a game; the answer is its registry id.
std::uint64_t running_games_add(RunningGame game);
void running_games_remove(std::uint64_t id);
std::vector<RunningGame> running_games_snapshot();
std::size_t running_game_count();

// "Эта сборка сейчас запущена — закрой игру и попробуй ещё раз" when the row or version runs.
Result<void> refuse_if_instance_running(std::string_view row_id);
Result<void> refuse_if_version_running(std::string_view version_id);
inline constexpr std::string_view kGameRunningText = "Эта сборка сейчас запущена — закрой игру и попробуй ещё раз";

// Window rules around games.
extern std::atomic<bool> exit_after_games;
extern std::atomic<bool> hidden_for_game;

}  // namespace vorn
