#pragma once
// Discord rich presence: "В лаунчере" while only the launcher is open, "Играет в Minecraft"
// while a game started from it runs, worked out afresh from the settings and the list of
// running games at every sync (the settings command, a game's start and its end).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "launcher/app/discord_client.h"
#include "launcher/base/launcher_settings.h"

namespace vorn {

struct DiscordPresenceEntry {
  std::string version;  // trimmed
  std::uint32_t pid = 0;
  bool hidden = false;  // the instance's discordHidden choice, read at launch
};

// The maker's Discord application.
inline constexpr std::string_view kDiscordApplicationId = "1309482251398529024";

// "Fabric", "NeoForge", "Forge" or "Quilt" for a version text naming that loader (tested in
// this order, so NeoForge is never taken for Forge); nothing otherwise.
std::optional<std::string_view> loader_display_name(std::string_view text);

// The game status for the last launched game's version, and the launcher status.
DiscordActivity discord_activity_playing(std::string_view version, const HomePersist& settings);
DiscordActivity discord_activity_launcher(const HomePersist& settings);

// Shows what the settings and the running games say. Fails only when the settings cannot be
// read; Discord's own failures are never reported.
Result<void> sync_discord_presence();

// The launch's and the exit watcher's duties: add the game (while it is still registered as
// running) or remove it, then sync on a presence task of its own, so a slow Discord never
// holds a game's exit.
void discord_presence_game_started(const std::string& version_id, int pid, bool hidden);
void discord_presence_game_ended(int pid);
// Hands the two duties to the launch (once per process).
void install_discord_presence_hooks();

std::vector<DiscordPresenceEntry> discord_presence_games_snapshot();
// Waits until no presence task is queued or running; false after the time-out (tests).
bool wait_for_discord_presence_idle(std::chrono::milliseconds timeout);
// Empties the list and drops the connection (tests).
void discord_presence_reset_for_tests();

}  // namespace vorn
