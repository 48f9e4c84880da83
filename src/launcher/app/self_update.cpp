/*
 * Finds, downloads and installs a new version of the launcher around one process-wide state
 * guarded by g_mutex. A check stores what it found as info and handle, a download turns the handle
 * into a package on disk, and an install verifies that package and hands it to install_update.
 * Network work runs with the mutex released: each operation sets its flag under the lock, works on
 * its own copies and takes the lock again to store the result. The interface follows through
 * snapshots sent as events, while StallWatch reports a download that has gone quiet.
 */
#include "launcher/app/self_update.h"

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "core/endpoints.h"
#include "core/json.h"
#include "core/runtime.h"
#include "core/throttle.h"
#include "core/unicode_text.h"
#include "launcher/app/storage_info.h"
#include "launcher/app/storage_move.h"
#include "launcher/base/active_jobs.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/running_games.h"
#include "launcher/base/storage.h"
#include "platform/platform.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::string_view kCurrentVersion = VORN_VERSION;
constexpr std::string_view kManifestPath = "/launcher/manifest.json";

// The maker's release key (the public half; the secret one never leaves the maker).
constexpr std::string_view kBuiltinPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjI3QzFFQkM4MUUyQkI2RgpSV1J2dStLQnZCNT"
    "hJaTE1NUFKNVlnSDg2QkkwSkpCSjEwK25pbmlmQ2dtdzVCK2tRUUF1NERETwo=";

struct Package {
  std::string version;
  // Shared with an install that works on it while a check may drop it from the state.
  std::shared_ptr<const UpdatePackage> file;
};

// Read and written only with g_mutex held. The flags checking and downloading can both be true,
// because a download may start during a check, though a check never starts during a download.
struct SelfUpdateState {
  bool checking = false;
  bool downloading = false;
  bool stalled = false;  // the running download has received nothing for a while
  // Unix seconds of the last finished check, set for a failed one too.
  std::optional<std::uint64_t> checked_at;
  // Set by a failed check or download, cleared by the next successful check or when a new download
  // starts.
  std::optional<std::string> error;
  // A check sets or clears info and handle together, so they describe the same version. A package
  // is kept only while it belongs to that version.
  std::optional<LauncherUpdateInfo> info;
  std::optional<UpdateHandle> handle;
  std::optional<Package> package;
};

std::mutex g_mutex;
SelfUpdateState g_state;
// Outlives a single download, so each download clears it before its transfer begins.
std::atomic<bool> g_cancel{false};
std::atomic<std::int64_t> g_stall_after_ms{
    std::chrono::duration_cast<std::chrono::milliseconds>(kUpdateStallAfter).count()};
// The install target has its own lock, so reading it never involves g_mutex.
std::mutex g_target_mutex;
std::optional<fs::path> g_install_target;

std::string user_agent() {
  return "DE-Radarede/" + std::string(kCurrentVersion);
}

// A system clock set before 1970 gives 0 rather than wrapping round to a huge unsigned number.
std::uint64_t unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

ordered_json info_to_json(const LauncherUpdateInfo& info) {
  ordered_json j;
  j["version"] = info.version;
  j["required"] = info.required;
  j["notes"] = core::nullable_json(info.notes);
  j["changes"] = ordered_json(info.changes);
  j["date"] = core::nullable_json(info.date);
  j["downloaded"] = info.downloaded;
  return j;
}

// The lock of running_games is taken inside this one.
ordered_json snapshot_locked() {
  // The caller holds g_mutex. The keys keep the order in which they are added here, and absent
  // values are written as null, except "stalled", which is left out unless it applies.
  ordered_json j;
  j["current"] = kCurrentVersion;
  j["checkedAt"] = core::nullable_json(g_state.checked_at);
  j["checking"] = g_state.checking;
  j["downloading"] = g_state.downloading;
  j["error"] = core::nullable_json(g_state.error);
  j["update"] = g_state.info ? info_to_json(*g_state.info) : ordered_json(nullptr);
  j["gamesRunning"] = running_game_count();
  if (g_state.downloading && g_state.stalled) j["stalled"] = true;
  return j;
}

UpdaterConfig updater_config(std::string endpoint) {
  UpdaterConfig config;
  // The settings files are read anew for each configuration, so a check, a download and an install
  // each use the key that is there at that moment.
  config.endpoints = {std::move(endpoint)};
  config.pubkey = launcher_update_public_key();
  config.require_signed_version = true;
  return config;
}

// The URL parser's description of what is wrong with the address, or nothing.
std::optional<std::string> url_fault(const std::string& url) {
  // With no flags given, curl accepts only an address with a scheme it supports, so a bare host
  // name is a fault. The text comes from the code and not from the handle, which can therefore be
  // freed first.
  CURLU* parsed = curl_url();
  const CURLUcode code = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0);
  curl_url_cleanup(parsed);
  if (code == CURLUE_OK) return std::nullopt;
  return std::string(curl_url_strerror(code));
}

// Nothing when the settings folder or the file can't be read or the text is not UTF-8. A blank
// file gives an empty string, which callers must tell apart from a usable value.
std::optional<std::string> settings_file_text(std::string_view name) {
  auto dir = settings_dir();
  if (!dir) return std::nullopt;
  auto text = core::read_file(*dir / name);
  if (!text || !core::is_valid_utf8(*text)) return std::nullopt;
  return core::trim_unicode_copy(*text);
}

// A game-folder move or another long job that ending the process would cut short.
std::optional<std::string> busy_job() {
  // The flag is set by move_game_folder for as long as its guard lives. It is asked first, so a
  // move is named as such even if another job is active.
  if (storage_move_running.load()) return "перенос папки игры";
  return active_job_label();
}

std::string busy_text(const std::string& job) {
  return "Сейчас идёт " + job + " — дождись конца и потом обнови лаунчер";
}

fs::path install_target() {
  std::lock_guard lock(g_target_mutex);
  return g_install_target ? *g_install_target : platform::executable_path();
}

// Says whether the running download has gone quiet, whenever that changes.
class StallWatch {
 public:
  // The stall time is read once, so a later change applies to the next download. Ticks come at a
  // quarter of it, kept between 10 ms and 1 s: 30 s would give 7.5 s and is cut to 1 s, while 200
  // ms gives 50 ms. The silence is counted from construction, so a server that never sends a first
  // byte is noticed as well.
  explicit StallWatch(AppHandle& app)
      : app_(app),
        after_(std::chrono::milliseconds(g_stall_after_ms.load())),
        last_(now()),
        ticker_(
            std::clamp(after_ / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(1000)),
            [this] { tick(); }) {}

  // Only notes the time; a stalled flag already set is cleared by the next tick, not here.
  void progressed() { last_.store(now()); }

 private:
  // The steady clock keeps a change of the system time from looking like a stall or hiding one.
  static std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void tick() {
    const bool quiet = now() - last_.load() >= after_.count();
    bool changed = false;
    {
      std::lock_guard lock(g_mutex);
      // Acts on a change alone, so a long silence sends one event and not one per tick.
      if (g_state.downloading && g_state.stalled != quiet) {
        g_state.stalled = quiet;
        changed = true;
      }
    }
    // Sent after the lock is released, because building the snapshot takes g_mutex again and the
    // mutex is not recursive.
    if (changed) emit_launcher_update_state(app_);
  }

  AppHandle& app_;
  std::chrono::milliseconds after_;
  std::atomic<std::int64_t> last_;
  core::Ticker ticker_;  // last: stops before the rest goes
};

}  // namespace

ordered_json launcher_update_snapshot(AppHandle&) {
  std::lock_guard lock(g_mutex);
  return snapshot_locked();
}

// Must be called without g_mutex. The snapshot is copied under the lock and sent after it, so the
// receiver's work never holds up the state.
ordered_json emit_launcher_update_state(AppHandle& app) {
  ordered_json snapshot = launcher_update_snapshot(app);
  app.emit("launcher-update-state", snapshot);
  return snapshot;
}

std::string update_error_text(const UpdateFailure& failure) {
  switch (failure.kind) {
    case UpdateFailureKind::Signature:
      return std::string(kUpdateSignatureText);
    case UpdateFailureKind::Transport:
      return std::string(kUpdateTransportText);
    case UpdateFailureKind::SystemPackage:
      return std::string(kUpdateSystemPackageText);
    case UpdateFailureKind::Cancelled:
      return std::string(core::kCancelledText);
    case UpdateFailureKind::Other:
      // Everything without a text of its own falls through to the general install message; callers
      // write the detailed text to the log.
      break;
  }
  return std::string(kUpdateInstallText);
}

// With 1.4.0 running, a minimum of " 1.5.0 " is trimmed and gives true, while 1.4.0 gives false. A
// minimum that is missing, not a string or not a version never makes an update required.
bool update_required(std::string_view current, const json& minimum) {
  if (!minimum.is_string()) return false;
  auto wanted = parse_semver(core::trim_unicode(minimum.get_ref<const std::string&>()));
  auto running = parse_semver(current);
  return wanted && running && compare_semver(*running, *wanted) < 0;
}

ManifestAddress launcher_update_manifest_address() {
  if (auto text = settings_file_text("update-manifest.txt"); text && text->starts_with("https://"))
    return {*text, true};
  return {std::string(core::endpoints::kLauncherUpdateServer) + std::string(kManifestPath), false};
}

std::string_view builtin_update_public_key() {
  return kBuiltinPublicKey;
}

std::string launcher_update_public_key() {
  // A blank file counts as absent. The text is not checked for being a key here.
  if (auto text = settings_file_text("update-public-key.txt"); text && !text->empty()) return *text;
  return std::string(kBuiltinPublicKey);
}

ordered_json check_launcher_update(AppHandle& app, std::string_view reason) {
  {
    std::lock_guard lock(g_mutex);
    // Tested and set under one lock, so two callers can't both begin a check. The one turned away
    // gets the current state, and no event is sent for it.
    if (g_state.checking || g_state.downloading) return snapshot_locked();
    g_state.checking = true;
  }
  emit_launcher_update_state(app);
  launcher_log_write("Обновление лаунчера (" + std::string(reason) + "): проверяю, у нас " +
                     std::string(kCurrentVersion));

  const ManifestAddress address = launcher_update_manifest_address();
  if (address.from_override)
    launcher_log_write("Обновление лаунчера: беру тестовый манифест " + address.url);
  UpdateResult<std::optional<UpdateHandle>> outcome;
  // A malformed address becomes an ordinary failed outcome, so it takes the same path below as a
  // network error and the checking flag is still cleared.
  if (auto fault = url_fault(address.url)) {
    outcome = std::unexpected(
        UpdateFailure{UpdateFailureKind::Other, "Странный адрес манифеста: " + *fault});
  } else {
    const core::http::Client client(std::chrono::seconds(30), user_agent());
    outcome = check_update(client, updater_config(address.url), kCurrentVersion);
  }

  {
    std::lock_guard lock(g_mutex);
    g_state.checking = false;
    g_state.checked_at = unix_now();
    const std::string current(kCurrentVersion);
    // A failed check leaves info, handle and package alone: an update found earlier can still be
    // downloaded or installed.
    if (!outcome) {
      launcher_log_write("Обновление лаунчера: не смог проверить — " + outcome.error().text);
      g_state.error = outcome.error().text;
    } else if (!*outcome) {
      launcher_log_write("Обновление лаунчера: " + current + " — свежая");
      g_state.info.reset();
      g_state.handle.reset();
      // Drops only this reference; an install already working on the package holds its own.
      g_state.package.reset();
      g_state.error.reset();
    } else {
      UpdateHandle& found = **outcome;
      const json& manifest = found.manifest;
      // A const json must not be indexed by a key it lacks, so contains is asked first. The null
      // used instead makes update_required answer false.
      const json minimum = manifest.contains("minimum") ? manifest["minimum"] : json();
      const bool required = update_required(current, minimum);
      launcher_log_write("Обновление лаунчера: есть " + found.version + " (у нас " + current +
                         "), " + (required ? "обязательное" : "можно отложить"));
      // Compared before info is replaced below. With 1.5.0 downloaded and 1.6.0 now found, the
      // package goes; if 1.5.0 is found again, it stays and need not be downloaded twice.
      if (!g_state.info || g_state.info->version != found.version) g_state.package.reset();
      LauncherUpdateInfo info;
      info.version = found.version;
      info.required = required;
      info.notes = found.notes;
      info.changes = manifest.contains("changes") ? manifest["changes"] : json();
      if (auto date = manifest.find("pub_date"); date != manifest.end() && date->is_string())
        info.date = date->get<std::string>();
      // Read after the package may have been dropped above, so it tells of the version just found.
      info.downloaded = g_state.package.has_value();
      g_state.info = std::move(info);
      // Must come last: manifest refers into found, and the move empties it.
      g_state.handle = std::move(found);
      g_state.error.reset();
    }
  }
  return emit_launcher_update_state(app);
}

void check_update_at_start(AppHandle& app) {
  // The task keeps a reference to app, which must outlive it. The returned snapshot is dropped, as
  // the result reaches the interface by event.
  core::spawn([&app] { check_launcher_update(app, kUpdateReasonStart); });
}

Result<void> download_launcher_update(AppHandle& app) {
  UpdateHandle update;
  {
    std::lock_guard lock(g_mutex);
    // A finished package is success even if nothing else is asked, which lets
    // install_launcher_update call this each time.
    if (g_state.package) return {};
    if (g_state.downloading) return fail(std::string(kUpdateDownloadingText));
    if (!g_state.handle) return fail(std::string(kNoUpdateText));
    // A copy, since a check still running may replace the stored handle during the transfer.
    update = *g_state.handle;
    g_state.downloading = true;
    g_state.stalled = false;
    g_state.error.reset();
  }
  // A cancel left from an earlier download would otherwise stop this one at once.
  g_cancel.store(false);
  emit_launcher_update_state(app);
  launcher_log_write("Обновление лаунчера: качаю " + update.version);

  UpdateResult<UpdatePackage> bytes = std::unexpected(UpdateFailure{});
  {
    // Lives only in this block, so its ticker has ended before the result is stored. It must not
    // be destroyed under g_mutex, which a tick may be waiting for.
    StallWatch watch(app);
    std::uint64_t received = 0;
    core::Throttle throttle(std::chrono::milliseconds(100));
    auto on_chunk = [&](std::size_t chunk, std::optional<std::uint64_t> total) {
      received += chunk;
      watch.progressed();
      // The last piece is reported even inside the 100 ms pause, so the bar reaches its end.
      // Without a known total there is no such piece, and the closing state event marks the end.
      const bool complete = total && received >= *total;
      if (!throttle.due() && !complete) return;
      ordered_json progress;
      progress["downloaded"] = received;
      progress["total"] = core::nullable_json(total);
      app.emit("launcher-update-progress", progress);
    };
    const core::http::Client client(std::chrono::seconds(1800), user_agent());
    const UpdaterConfig config = updater_config(launcher_update_manifest_address().url);
    // On disk, in the launcher's own folder: a package is never held in memory.
    if (auto folder = launcher_dir(); !folder)
      bytes = std::unexpected(UpdateFailure{UpdateFailureKind::Other, folder.error()});
    else
      bytes =
          download_update(client, config, update, *folder, on_chunk, core::CancelToken(g_cancel));
  }

  std::optional<std::string> error;
  {
    std::lock_guard lock(g_mutex);
    g_state.downloading = false;
    g_state.stalled = false;
    if (bytes) {
      launcher_log_write("Обновление лаунчера: скачано " + std::to_string(bytes->size()) + " байт");
      // A check that ran meanwhile may have found another version: these bytes are not it.
      if (g_state.handle && g_state.handle->version == update.version) {
        g_state.package =
            Package{update.version, std::make_shared<const UpdatePackage>(std::move(*bytes))};
        if (g_state.info) g_state.info->downloaded = true;
      }
    } else {
      launcher_log_write("Обновление лаунчера: не скачалось — " + bytes.error().text);
      // The log keeps the technical text; the state and the caller get the player's wording.
      error = update_error_text(bytes.error());
      g_state.error = error;
    }
  }
  emit_launcher_update_state(app);
  if (error) return fail(*error);
  return {};
}

void cancel_launcher_update_download() {
  // Only raises the flag. The download sees it through its CancelToken and then clears its own
  // state, so downloading stays true for a moment after this returns.
  std::lock_guard lock(g_mutex);
  if (g_state.downloading) g_cancel.store(true);
}

Result<void> install_launcher_update(AppHandle& app) {
  // Asked before the download, so a refusal costs no traffic, and again after it, since a game may
  // have been started meanwhile.
  if (running_game_count() > 0) {
    launcher_log_write(
        "Обновление лаунчера: игрок нажал «Установить», но игра запущена — не ставлю");
    return fail(std::string(kUpdateGameRunningText));
  }
  if (auto job = busy_job()) {
    launcher_log_write("Обновление лаунчера: игрок нажал «Установить», но идёт " + *job +
                       " — не ставлю");
    return fail(busy_text(*job));
  }
  TRY(download_launcher_update(app));
  if (running_game_count() > 0) return fail(std::string(kUpdateGameRunningText));

  UpdateHandle update;
  std::shared_ptr<const UpdatePackage> package;
  {
    std::lock_guard lock(g_mutex);
    // A check that overlapped the download may have found another version, in which case no
    // package was stored although the download succeeded.
    if (!g_state.handle || !g_state.package) return fail(std::string(kNoUpdateText));
    update = *g_state.handle;
    package = g_state.package->file;
  }
  // A second install asked for meanwhile waits here: the first one ends the process.
  static std::mutex install_mutex;
  std::lock_guard installing(install_mutex);
  // A move that starts from here on finds the game folder taken.
  std::unique_lock folder(game_folder_mutex(), std::try_to_lock);
  // Asked with the folder lock already tried: a move under way is named here, and one that starts
  // later fails to get the lock and answers busy.
  auto job = busy_job();
  // The lock can be taken although no job has a name; the refusal then speaks of a move.
  if (!folder.owns_lock() && !job) job = "перенос папки игры";
  if (job) return fail(busy_text(*job));

  launcher_log_write("Обновление лаунчера: ставлю " + update.version +
                     " — лаунчер закроется и откроется уже новым");
  const UpdaterConfig config = updater_config(launcher_update_manifest_address().url);
  // The package may have lain on disk for a long time since its download, so it is verified right
  // before use, and install_update runs only if that succeeded.
  UpdateResult<void> done = verify_update(config, update, *package);
  if (done) done = install_update(app, *package, install_target());
  if (!done) {
    launcher_log_write("Обновление лаунчера: не поставилось — " + done.error().text);
    // The package stays in the state, so another try goes straight to the install without
    // downloading again.
    return fail(update_error_text(done.error()));
  }
  return {};
}

// Call it with no check or download running, as their closing steps would write into the fresh
// state.
void self_update_reset_for_tests() {
  {
    std::lock_guard lock(g_mutex);
    g_state = SelfUpdateState{};
  }
  g_cancel.store(false);
  g_stall_after_ms.store(
      std::chrono::duration_cast<std::chrono::milliseconds>(kUpdateStallAfter).count());
  set_update_install_target_for_tests(std::nullopt);
}

void set_update_stall_after_for_tests(std::chrono::milliseconds after) {
  g_stall_after_ms.store(after.count());
}

void set_update_install_target_for_tests(std::optional<fs::path> target) {
  std::lock_guard lock(g_target_mutex);
  g_install_target = std::move(target);
}

}  // namespace vorn
