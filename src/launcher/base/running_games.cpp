/*
 * Keeps two lists under one mutex: the games that run and the rows that some job holds. A launch
 * first takes its row in the busy list, and the game enters the other list through
 * running_games_add once it exists. The refuse functions look only at running games, while
 * take_row_busy looks only at busy rows, so a job that must exclude both needs both checks. Log
 * writes happen after the mutex is released.
 */
#include "launcher/base/running_games.h"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "launcher/base/launcher_log.h"

namespace vorn {

std::atomic<std::uint64_t> game_process_count{0};
std::atomic<bool> exit_after_games{false};
std::atomic<bool> hidden_for_game{false};

namespace {
std::mutex g_mutex;
std::vector<RunningGame> g_games;
// Starts at 1, so no registered game carries RunningGame's default id 0, and a removed game's id
// is not given out again.
std::uint64_t g_next_id = 1;
// Busy rows and the label of the job that holds each.
std::vector<std::pair<std::string, std::string>> g_busy;
// Doubles as a marker: take_row_busy compares the holder's label with this text to choose the
// refusal, so a launch must be entered under exactly this label.
constexpr std::string_view kLaunchLabel = "Запуск";

// The label of the job holding the row, when one does; the caller holds g_mutex.
const std::string* busy_holder_locked(std::string_view row_id) {
  for (const auto& [row, label] : g_busy)
    if (row == row_id) return &label;
  return nullptr;
}

// A row that is not in the list is left alone. Erasing one entry is enough, because both places
// that insert check for a holder under the same lock first.
void release_busy(std::string_view row_id) {
  std::lock_guard lock(g_mutex);
  if (auto it = std::find_if(g_busy.begin(), g_busy.end(),
                             [&](const auto& b) { return b.first == row_id; });
      it != g_busy.end())
    g_busy.erase(it);
}

// Resolves links in the part of the path that exists, so two spellings of one folder compare
// equal; on an error only the text is normalised.
std::filesystem::path canonical_or_same(const std::filesystem::path& p) {
  std::error_code ec;
  auto c = std::filesystem::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : c;
}

bool version_matches(std::string_view running, std::string_view id) {
  if (running == id) return true;
  const std::string dash_id = "-" + std::string(id);
  const std::string id_dash = std::string(id) + "-";
  // The dash keeps longer numbers apart: for id "1.21" a running "1.21-fabric" or "fabric-1.21"
  // matches, but "1.21.4" does not. It works one way only: id "1.21-fabric" does not match a
  // running "1.21".
  return running.ends_with(dash_id) || running.starts_with(id_dash);
}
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

bool running_games_begin_launch(std::string_view row_id) {
  // The check and the insertion share one lock, so of two simultaneous launches of a row just one
  // gets true.
  std::lock_guard lock(g_mutex);
  if (busy_holder_locked(row_id)) return false;
  g_busy.emplace_back(row_id, kLaunchLabel);
  return true;
}

void running_games_end_launch(std::string_view row_id) {
  release_busy(row_id);
}

RowBusy::~RowBusy() {
  if (row_) release_busy(*row_);
}

Result<RowBusy> take_row_busy(std::string_view row_id, std::string_view label) {
  std::string holder;
  {
    std::lock_guard lock(g_mutex);
    if (const std::string* held = busy_holder_locked(row_id)) {
      // Copied because the pointer leads into g_busy, which may change as soon as the lock is
      // gone.
      holder = *held;
    } else {
      g_busy.emplace_back(row_id, label);
      // Returned with g_mutex still held: moving empties the temporary, so its destructor skips
      // release_busy, which would lock the same mutex again.
      return RowBusy(std::string(row_id));
    }
  }
  launcher_log_write("Отказ: " + std::string(label) + " сборки " + std::string(row_id) +
                     " — с ней сейчас идёт «" + holder + "»");
  if (holder == kLaunchLabel) return fail(ErrorKind::Busy, std::string(kGameRunningText));
  return fail("Со сборкой сейчас идёт «" + holder + "» — подожди, пока закончится");
}

std::optional<RunningGame> running_game_with_pid(int pid) {
  std::lock_guard lock(g_mutex);
  for (const auto& g : g_games)
    if (g.pid == pid) return g;
  return std::nullopt;
}

Result<void> refuse_if_instance_running(std::string_view row_id, std::string_view label,
                                        const std::optional<std::filesystem::path>& row_folder) {
  // Canonical forms are worked out before the lock: they touch the disk.
  std::optional<std::filesystem::path> folder;
  if (row_folder) folder = canonical_or_same(*row_folder);
  // Works on a copy, so the disk access for each game's folder below does not hold up other users
  // of the registry.
  std::vector<RunningGame> games = running_games_snapshot();
  for (const auto& g : games) {
    bool same = g.row_id == row_id;
    // Catches a second row that shares the folder of a running game. A game without a folder can
    // match by row id only.
    if (!same && folder && !g.game_dir.empty()) same = canonical_or_same(g.game_dir) == *folder;
    if (same) {
      launcher_log_write("Отказ: " + std::string(label) + " сборки " + std::string(row_id) +
                         " — занято запущенной игрой (PID " + std::to_string(g.pid) + ")");
      return fail(ErrorKind::Busy, std::string(kGameRunningText));
    }
  }
  return {};
}

Result<void> refuse_if_version_running(std::string_view version_id, std::string_view label) {
  std::optional<int> pid;
  {
    std::lock_guard lock(g_mutex);
    for (const auto& g : g_games)
      if (version_matches(g.version_id, version_id)) {
        // Only the number is carried out of the lock; the first match in order of registration is
        // the one logged.
        pid = g.pid;
        break;
      }
  }
  if (!pid) return {};
  launcher_log_write("Отказ: " + std::string(label) + " версии " + std::string(version_id) +
                     " — занято запущенной игрой (PID " + std::to_string(*pid) + ")");
  return fail(ErrorKind::Busy, std::string(kGameRunningText));
}

}  // namespace vorn
