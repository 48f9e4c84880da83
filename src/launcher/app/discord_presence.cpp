/*
 * Keeps Discord's activity in step with the settings and the running games. A game's start or end
 * edits g_games and requests a sync, which a background task carries out: it loads the settings,
 * copies the newest game, then talks to Discord over g_client, connecting when needed. The list,
 * the connection and the task flags each have their own mutex, and no two of them are held
 * together here, so recording a game never waits for Discord.
 */
#include "launcher/app/discord_presence.h"

#include <condition_variable>
#include <mutex>

#include "core/runtime.h"
#include "core/unicode_text.h"
#include "launcher/base/running_games.h"
#include "launcher/launch/game_watch.h"

namespace vorn {
namespace {

struct Loader {
  std::string_view needle;
  std::string_view name;
  std::string_view large_image;
  std::string_view small_image;
};
// NeoForge before Forge: "neoforge" contains "forge".
constexpr Loader kLoaders[] = {
    {"fabric", "Fabric", "fabric_logo", "fabric_icon"},
    {"neoforge", "NeoForge", "neoforge_logo", "neoforge_icon"},
    {"forge", "Forge", "forge_logo", "forge_icon"},
    {"quilt", "Quilt", "quilt_logo", "quilt_icon"},
};
constexpr std::string_view kLineJoin = " · ";

std::mutex g_games_mutex;
std::vector<DiscordPresenceEntry> g_games;

// Taken only after the list's lock is released, and held for a whole exchange with Discord.
std::mutex g_client_mutex;
std::optional<DiscordClient> g_client;

// Presence tasks of the launch and the exit watcher run one at a time, each reading the list
// afresh, and a request during a run queues one more: the last sync always sees the last change.
std::mutex g_task_mutex;
std::condition_variable g_task_cv;
bool g_task_running = false;
bool g_task_pending = false;

// Returns the first table entry whose needle occurs anywhere in the lower-cased text, or null.
// "1.21-NeoForge" stops at "neoforge" and never reaches "forge". The pointer leads into a constant
// table, so the views taken from it stay valid.
const Loader* find_loader(std::string_view text) {
  const std::string lower = core::unicode_lower(text);
  for (const auto& loader : kLoaders)
    if (lower.find(loader.needle) != std::string::npos) return &loader;
  return nullptr;
}

// No lines give no value rather than an empty string, so the activity carries no state at all. Two
// lines become "Версия: 1.21 · Ник: Alex".
std::optional<std::string> joined(const std::vector<std::string>& lines) {
  if (lines.empty()) return std::nullopt;
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += kLineJoin;
    out += line;
  }
  return out;
}

// A nick made only of blanks counts as no nick.
std::optional<std::string> nick_of(const HomePersist& settings) {
  if (!settings.selected_nick) return std::nullopt;
  std::string nick = core::trim_unicode_copy(*settings.selected_nick);
  if (nick.empty()) return std::nullopt;
  return nick;
}

// A copy of what a sync needs from the newest list entry, so that the list's lock can be released
// before Discord is contacted.
struct LastGame {
  std::string version;
  bool hidden = false;
};

Result<void> show(DiscordClient& client, const std::optional<LastGame>& last,
                  const HomePersist& settings) {
  // A hidden newest game clears the activity; neither an older visible game nor the launcher
  // status takes its place.
  if (last && last->hidden) return client.clear_activity();
  if (last) return client.set_activity(discord_activity_playing(last->version, settings));
  return client.set_activity(discord_activity_launcher(settings));
}

void run_presence_tasks() {
  while (true) {
    {
      std::lock_guard lock(g_task_mutex);
      // The check and the reset of g_task_running share one lock with request_presence_sync, so a
      // request is either seen here or starts a new task; it cannot fall between the two.
      if (!g_task_pending) {
        g_task_running = false;
        g_task_cv.notify_all();
        return;
      }
      // Cleared before the sync, not after it: a request arriving meanwhile sets it again and
      // earns another round. Three requests during one sync still cost only one more.
      g_task_pending = false;
    }
    (void)sync_discord_presence();
  }
}

void request_presence_sync() {
  std::lock_guard lock(g_task_mutex);
  g_task_pending = true;
  if (g_task_running) return;
  g_task_running = true;
  core::spawn_blocking(run_presence_tasks);
}

}  // namespace

std::optional<std::string_view> loader_display_name(std::string_view text) {
  if (const Loader* loader = find_loader(text)) return loader->name;
  return std::nullopt;
}

DiscordActivity discord_activity_playing(std::string_view version, const HomePersist& settings) {
  const std::string v = core::trim_unicode_copy(version);
  DiscordActivity a;
  a.details = "Играет в Minecraft";
  std::vector<std::string> lines;
  if (settings.discord_show_playing_version) lines.push_back("Версия: " + v);
  if (auto nick = nick_of(settings); nick && settings.discord_show_playing_nick)
    lines.push_back("Ник: " + *nick);
  a.state = joined(lines);
  // With the icons switched off no loader is looked up, and the vanilla images and text below are
  // used.
  const Loader* loader = settings.discord_show_modloader_icons ? find_loader(v) : nullptr;
  a.large_image = loader ? loader->large_image : "minecraft_logo";
  a.large_text = "Minecraft " + v;
  a.small_image = std::string(loader ? loader->small_image : "vanilla_icon");
  a.small_text = std::string(loader ? loader->name : "Vanilla");
  return a;
}

DiscordActivity discord_activity_launcher(const HomePersist& settings) {
  const std::string s = core::trim_unicode_copy(settings.selected_version_id.value_or(""));
  DiscordActivity a;
  a.details = "В лаунчере";
  std::vector<std::string> lines;
  if (settings.discord_show_launcher_version && !s.empty()) lines.push_back("Версия: " + s);
  if (auto nick = nick_of(settings); nick && settings.discord_show_launcher_nick)
    lines.push_back("Ник: " + *nick);
  a.state = joined(lines);
  a.large_image = "launcher_icon";
  a.large_text = "DE Radarede";
  // The small icon needs both a hyphen in the version id and a known loader: "1.20.1-forge" gets
  // one, "1.20.1" leaves both small fields absent.
  if (settings.discord_show_modloader_icons && s.find('-') != std::string::npos) {
    if (const Loader* loader = find_loader(s)) {
      a.small_image = std::string(loader->small_image);
      a.small_text = std::string(loader->name);
    }
  }
  return a;
}

Result<void> sync_discord_presence() {
  const HomePersist settings = TRY(load_launcher_settings());

  if (settings.discord_rich_presence_disabled) {
    // Declared before the lock, so the client taken out of g_client is destroyed only after the
    // mutex is released. The swap also leaves g_client empty, and syncing after presence is
    // enabled again makes a new connection.
    std::optional<DiscordClient> open;
    std::lock_guard lock(g_client_mutex);
    open.swap(g_client);
    if (open) {
      (void)open->clear_activity();
      open->close();
    }
    return {};
  }

  std::optional<LastGame> last;
  {
    std::lock_guard lock(g_games_mutex);
    // The list is in order of launch, so the last entry is the game started most recently; when it
    // ends, the one before it is shown again.
    if (!g_games.empty()) last = LastGame{g_games.back().version, g_games.back().hidden};
  }

  std::lock_guard lock(g_client_mutex);
  if (!g_client) {
    auto connected = DiscordClient::connect(kDiscordApplicationId);
    if (!connected) return {};  // Discord is not running: the next sync tries again
    g_client.emplace(std::move(*connected));
  }
  if (show(*g_client, last, settings)) return {};

  // The connection broke (Discord restarted): one new connection, one more try.
  g_client->close();
  // Emptied before reconnecting, so that a failed connect leaves no dead client behind and the
  // next sync starts afresh.
  g_client.reset();
  auto connected = DiscordClient::connect(kDiscordApplicationId);
  if (!connected) return {};
  // Kept even if the second try below fails; the next sync then meets the failure and reconnects
  // by the same path.
  g_client.emplace(std::move(*connected));
  (void)show(*g_client, last, settings);
  return {};
}

void discord_presence_game_started(const std::string& version_id, int pid, bool hidden) {
  {
    // Held over both the check and the insertion. discord_presence_game_ended erases under the
    // same lock, so its removal cannot slip in between them.
    std::lock_guard lock(g_games_mutex);
    // The game may have ended already; its exit watcher has then nothing to remove.
    if (!running_game_with_pid(pid)) return;
    g_games.push_back(
        {core::trim_unicode_copy(version_id), static_cast<std::uint32_t>(pid), hidden});
  }
  request_presence_sync();
}

void discord_presence_game_ended(int pid) {
  {
    std::lock_guard lock(g_games_mutex);
    // A pid that was never added removes nothing, and the sync is still requested.
    std::erase_if(g_games, [pid](const DiscordPresenceEntry& e) {
      return e.pid == static_cast<std::uint32_t>(pid);
    });
  }
  request_presence_sync();
}

void install_discord_presence_hooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    set_game_presence_hooks({discord_presence_game_started, discord_presence_game_ended});
  });
}

std::vector<DiscordPresenceEntry> discord_presence_games_snapshot() {
  std::lock_guard lock(g_games_mutex);
  return g_games;
}

bool wait_for_discord_presence_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(g_task_mutex);
  // The predicate is tested before waiting, so an idle state returns true at once.
  return g_task_cv.wait_for(lock, timeout, [] { return !g_task_running && !g_task_pending; });
}

// Does not stop a presence task; one still running could connect again afterwards, so wait for
// idle first.
void discord_presence_reset_for_tests() {
  {
    std::lock_guard lock(g_games_mutex);
    g_games.clear();
  }
  std::lock_guard lock(g_client_mutex);
  if (g_client) g_client->close();
  g_client.reset();
}

}  // namespace vorn
