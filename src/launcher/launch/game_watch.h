#pragma once
// A started game's life in the launcher: its play statistics, the window rules while games run,
// the rich-presence and crash-doctor hand-offs, and the exit watcher.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "launcher/base/running_games.h"
#include "launcher/instances/play_stats.h"
#include "launcher/launch/ended_game.h"

namespace vorn {

namespace platform {
class Process;
}

// What the rich presence of the launcher does when a game starts or ends. Set by the presence
// module; nothing happens while it is unset.
struct GamePresenceHooks {
  // Runs on the blocking pool; the game may already be gone (look it up by pid).
  std::function<void(const std::string& version_id, int pid, bool hidden)> game_started;
  // Runs on the exit watcher right after the process ended, before anything else.
  std::function<void(int pid)> game_ended;
};
void set_game_presence_hooks(GamePresenceHooks hooks);

// The crash doctor's entry for a game that ended with a non-zero exit code.
void set_game_crash_handler(std::function<void(AppHandle&, const EndedGame&)> handler);

// The window duties right after a game process started: the process count and, with
// hideWhileGaming, hiding the launcher.
void on_game_process_started(AppHandle& app, bool hide_while_gaming);

// Registers the started game and starts its two output readers and its exit watcher.
void watch_game(AppHandle& app, std::shared_ptr<platform::Process> process, RunningGame game,
                std::string play_stats_key);

// Exit watchers still at work (their game, or its bookkeeping, is not over).
std::size_t active_game_watchers();
// Blocks until every game has ended and every exit watcher is done.
void wait_for_games_to_end();

}  // namespace vorn
