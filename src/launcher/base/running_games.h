#pragma once
// The registry of running game processes and the guards other modules take before they
// change an instance, an installed version, the game folder or the launcher itself.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace vorn {

struct RunningGame {
  std::uint64_t id = 0;    // registry key
  std::string row_id;      // instance row (a primary row's id is its version id)
  std::string version_id;  // the installed version it plays
  std::filesystem::path game_dir;
  std::filesystem::path java_executable;
  int pid = 0;
  bool hide_launcher = false;  // the launcher hid itself for this game
  std::string instance_label;  // the name in the "[MC <name> ...]" log prefix
  std::string java_source;     // "launcher", "computer" or "chosen"
  std::optional<std::uint32_t> java_major_needed;
  std::int64_t started_at = 0;   // Unix seconds
  bool own_launch_args = false;  // custom arguments, gc or prealloc applied
  bool tweaks_skipped = false;
  bool forge_wrapper = false;
  bool discord_hidden = false;
};

// Adds a game; the answer is its registry id.
std::uint64_t running_games_add(RunningGame game);
void running_games_remove(std::uint64_t id);
std::vector<RunningGame> running_games_snapshot();
std::size_t running_game_count();

// Rows whose launch is preparing (the game not registered yet): begin answers false when the
// row is busy (its launch already prepares, or another job holds it); end releases it.
bool running_games_begin_launch(std::string_view row_id);
void running_games_end_launch(std::string_view row_id);

// A row held busy by one job (a launch from its first step until its game is registered, a
// delete while it removes the row), so the two never overlap. Released when destroyed.
class RowBusy {
 public:
  RowBusy() = default;
  explicit RowBusy(std::string row_id) : row_(std::move(row_id)) {}
  RowBusy(RowBusy&& other) noexcept : row_(std::exchange(other.row_, std::nullopt)) {}
  RowBusy& operator=(RowBusy&&) = delete;
  ~RowBusy();

 private:
  std::optional<std::string> row_;
};
// Takes the row for the job named by label. A row that a launch prepares fails with the
// running-game text; a row another job holds with "Со сборкой сейчас идёт «<label>» — подожди,
// пока закончится". The refusal is logged.
Result<RowBusy> take_row_busy(std::string_view row_id, std::string_view label);

// The game with this process id, when it is still registered.
std::optional<RunningGame> running_game_with_pid(int pid);

// "Эта сборка сейчас запущена — закрой игру и попробуй ещё раз" when the row or version runs,
// with the refusal logged under the operation's label. A row is running when a game has its
// id or, when the row's folder is known, plays in that same folder.
Result<void> refuse_if_instance_running(
    std::string_view row_id, std::string_view label,
    const std::optional<std::filesystem::path>& row_folder = {});
// Also refuses an id that a running id ends with ("-" + id) or begins with (id + "-"), so
// installing 1.21 is refused while 1.21-fabric runs.
Result<void> refuse_if_version_running(std::string_view version_id, std::string_view label);
inline constexpr std::string_view kGameRunningText =
    "Эта сборка сейчас запущена — закрой игру и попробуй ещё раз";

// Window rules around games. game_process_count: +1 when a game process has started, -1 when
// it ended (never below 0); independent of the registry.
extern std::atomic<std::uint64_t> game_process_count;
extern std::atomic<bool> exit_after_games;
extern std::atomic<bool> hidden_for_game;

}  // namespace vorn
