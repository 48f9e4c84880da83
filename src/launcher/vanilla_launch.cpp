/*
 * Starts the game for one instance row. launch_game resets the cancel flag and calls run_launch,
 * which turns away a second start, installs the version if needed, and then settles Java, memory,
 * files and arguments before it starts the process and hands it to the watcher. A launch can also
 * end in a status that asks the player something; that is a successful Result, not an error. The
 * one-time skip flags are global and are used up by the launch that reads them.
 */
#include "launcher/vanilla_launch.h"

#include <chrono>
#include <system_error>

#include "core/http.h"
#include "core/json.h"
#include "launcher/console_bus.h"
#include "launcher/game_watch.h"
#include "launcher/gpu_preferences.h"
#include "launcher/java_resolve.h"
#include "launcher/java_runtime.h"
#include "launcher/launch_args.h"
#include "launcher/launch_tweaks.h"
#include "launcher/launcher_log.h"
#include "launcher/launcher_settings.h"
#include "launcher/loader_launch.h"
#include "launcher/official_updates.h"
#include "launcher/official_vanilla.h"
#include "launcher/running_games.h"
#include "launcher/storage.h"
#include "launcher/vanilla_install.h"
#include "launcher/vanilla_prepare.h"
#include "launcher/version_merge.h"
#include "platform/platform.h"

namespace vorn {

using nlohmann::json;
using Outcome = nlohmann::ordered_json;

namespace {

constexpr std::uint32_t kAutoMemoryNeedMb = 2048;
constexpr std::uint32_t kAutoMemoryNeedWithModsMb = 4096;

Result<void> check_cancel() {
  if (operation_cancel_requested.load()) return fail("Отменено");
  return {};
}

void progress(AppHandle& app, std::string_view key, json params = json::object()) {
  console_bus_emit_progress(app, "launch", 0, 1, progress_params(key, std::move(params)),
                            ProgressVariant::Indeterminate);
}

// Outcome is an ordered JSON type that keeps insertion order, so "status" stays the first key of
// an answer.
Outcome status(std::string_view s) {
  Outcome j;
  j["status"] = s;
  return j;
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The memory a game needs: the player's setting, else an estimate.
std::uint32_t memory_need_mb(const HomePersist& settings, bool has_mods) {
  // A setting below 512 counts as unset: 511 with mods gives the estimate of 4096, while 512 is
  // taken as it is. The heap setting in run_launch uses the same limit.
  if (settings.memory_mb && *settings.memory_mb >= 512) return *settings.memory_mb;
  return has_mods ? kAutoMemoryNeedWithModsMb : kAutoMemoryNeedMb;
}

fs::path client_jar(const fs::path& root, const std::string& id, const json& merged) {
  // "jar" names another version's folder; anything but one plain name would reach outside.
  if (auto jar = merged.find("jar");
      jar != merged.end() && jar->is_string() && is_plain_version_id(jar->get<std::string>())) {
    auto path = version_jar_path(root, jar->get<std::string>());
    std::error_code ec;
    // The other version's jar is used only if it is really there; otherwise the version's own path
    // is returned, without a check that it exists.
    if (fs::is_regular_file(path, ec)) return path;
  }
  return version_jar_path(root, id);
}

// Everything after the argument checks; any failure clears the progress strip.
Result<Outcome> run_launch(AppHandle& app, const LaunchRequest& req) {
  progress(app, "progress.preparingMinecraft", {{"version", req.version_id}});
  TRY(refuse_if_instance_running(req.row_id, "Запуск", req.game_dir));
  // Until the game is registered, a second Play would start a second game in the same folder.
  if (!running_games_begin_launch(req.row_id)) {
    launcher_log_write("Отказ: Запуск сборки " + req.row_id + " — её запуск ещё готовится");
    return fail(std::string(kGameRunningText));
  }
  // Ends the launch mark on each way out from here: an answer, a failed TRY or a started game. It
  // is created after the check above, so a refused second launch cannot remove the first one's
  // mark.
  struct EndLaunch {
    const std::string& row;
    ~EndLaunch() { running_games_end_launch(row); }
  } end_launch{req.row_id};
  auto settings = TRY(load_launcher_settings());
  const auto& md = settings.minecraft_directory;
  const fs::path root = TRY(games_root_dir(md));
  const fs::path game_dir = req.game_dir ? *req.game_dir : TRY(games_home_dir(req.version_id, md));

  TRY(check_cancel());
  // The install comes before the update check and the document read, which both work on this
  // version id.
  if (!TRY(version_installed_with_base(req.version_id, md)))
    TRY(install_version(app, req.version_id, settings));

  core::http::Client client(std::chrono::seconds(600), install_user_agent());
  TRY(check_cancel());
  // Mojang re-released this version: the player decides before it is launched.
  if (auto offer = TRY(check_official_version_update(req.version_id, client, md))) {
    Outcome j = status("needsOfficialUpdate");
    // Held in a named variable because items() only refers to its object; looping over a
    // temporary's items() could leave that reference dangling.
    const auto fields = to_json(*offer);
    for (const auto& [key, value] : fields.items()) j[key] = value;
    return j;
  }

  // The player's own Java: the row's, else the launcher-wide custom one.
  std::optional<std::string> chosen = req.java_path;
  // The launcher-wide path is considered only when the row names none, and needs both its switch
  // on and a non-empty text.
  if (!chosen && settings.use_custom_java && settings.custom_java_executable &&
      !settings.custom_java_executable->empty())
    chosen = settings.custom_java_executable;
  std::uint32_t chosen_major = 0;
  if (chosen) {
    progress(app, "progress.checkingJavaPath",
             {{"java", fs::path(*chosen).filename().string()}, {"path", *chosen}});
    // Also fills chosen_major, which later becomes java.major, so the chosen Java need not be
    // asked for its version again.
    if (auto problem = java_path_problem(*chosen, chosen_major)) {
      Outcome j = status("badJava");
      j["rowId"] = req.row_id;
      j["problem"] = *problem;
      j["path"] = *chosen;
      return j;
    }
  }

  // Reading the flag also clears it, so one permission covers one launch. A return further up,
  // such as "badJava", leaves it set for the next try.
  const bool skip_memory = skip_memory_check_once.exchange(false);
  if (!skip_memory) {
    // Shifting by 20 turns bytes into MiB: 8589934592 becomes 8192. With 3000 free, a modded game
    // without its own setting needs 4096 and gets "lowMemory".
    const std::uint64_t free_mb = platform::available_memory_bytes() >> 20;
    const std::uint32_t need_mb = memory_need_mb(settings, req.has_mods);
    if (free_mb < need_mb) {
      Outcome j = status("lowMemory");
      j["freeMb"] = free_mb;
      j["needMb"] = need_mb;
      j["running"] = running_game_count();
      return j;
    }
  }

  // Sign-in: stored accounts come with the accounts; until then every player is offline.
  const LaunchIdentity identity = offline_identity(req.nick);

  TRY(check_cancel());
  auto doc_text = TRY(core::read_file(version_json_path(root, req.version_id)));
  auto doc = TRY(core::parse_json(doc_text));
  auto merged = TRY(resolve_inherited_version(root, doc));
  const JavaRequirement requirement = java_requirement_for(merged, req.java_min);
  launcher_log_write("Java: версии " + req.version_id + " нужна " +
                     java_requirement_words(requirement));
  JavaChoice java;
  // The player's Java is used without being measured against the requirement, which then only
  // reaches the log and the game's record. Without a choice, ensure_java_for_version has to supply
  // one that fits.
  if (chosen) {
    java.executable = *chosen;
    java.source = "chosen";
    java.major = chosen_major;
  } else {
    EnsureJavaOptions options;
    options.phase = "launch";
    options.cancel = &operation_cancel_requested;
    java = TRY(ensure_java_for_version(app, client, settings, requirement, options));
  }

  TRY(check_cancel());
  progress(app, "progress.checkingFiles");
  auto libraries = TRY(prepare_version_files(app, client, settings, req.version_id, merged));
  TRY(check_cancel());

  std::vector<fs::path> classpath = dedupe_classpath(libraries);
  // Added after the duplicates are removed from the libraries, so the client jar stands last in
  // the list given to the loader step.
  classpath.push_back(client_jar(root, req.version_id, merged));
  TRY(prepare_loader_launch(app, client, root, req.version_id, merged, classpath,
                            operation_cancel_token()));

  const bool skip_tweaks = skip_launch_tweaks_once.exchange(false);
  std::optional<LaunchTweaks> tweaks;
  // When skipped, tweaks stays empty, but the memory setting is still passed on. Like the memory
  // flag, this one is used up by reading it.
  if (!skip_tweaks) tweaks = load_launch_tweaks();
  std::optional<std::uint32_t> memory_mb;
  if (settings.memory_mb && *settings.memory_mb >= 512) memory_mb = settings.memory_mb;
  // A major of 0 means the version is not known, and is passed as an empty optional rather than as
  // a number.
  auto applied = apply_launch_tweaks(
      tweaks, memory_mb, java.major ? std::optional<std::uint32_t>(java.major) : std::nullopt);
  for (const auto& note : applied.notes) launcher_log_write(note);
  // The trial uses the same executable the game will run on, and a failure ends the launch before
  // any game process exists.
  TRY(try_jvm_args(java.executable, applied.trial_jvm));

  std::map<std::string, std::string> env;
  if (settings.gpu_high_performance) {
    auto set = set_gpu_preference(java.executable);
    // A graphics preference that cannot be set is only logged; the launch goes on.
    if (!set) launcher_log_write("Видеокарта: " + set.error());
    env = gpu_offload_env(java.executable);
  }

  LaunchArgsInput in;
  in.version_id = req.version_id;
  in.game_dir = game_dir;
  in.assets_root = root / "assets";
  in.natives_dir = version_natives_dir(root, req.version_id);
  in.libraries_dir = version_libraries_dir(root, req.version_id);
  in.classpath = classpath;
  in.identity = identity;
  in.width = applied.width;
  in.height = applied.height;
  in.fullscreen = applied.fullscreen;
  in.extra_jvm_args = applied.jvm();
  in.extra_game_args = applied.game;
  auto command = TRY(build_launch_command(merged, in));

  TRY(check_cancel());
  std::error_code ec;
  // The folder becomes the process's working directory, so it has to exist before the start.
  fs::create_directories(game_dir, ec);
  if (ec) return fail(io_error_text(ec));

  progress(app, "progress.starting");
  platform::ProcessSpec spec;
  spec.program = java.executable;
  spec.args = command.argv();
  spec.working_dir = game_dir;
  spec.env_set = env;
  spec.pipe_output = true;
  launcher_log_write("Запуск: " +
                     masked_command_line(java.executable, spec.args, identity.access_token));
  auto started = platform::start_process(spec);
  if (!started) return fail("Не удалось запустить Java: " + started.error());
  // Shared ownership lets the watcher keep the process handle after this function has returned.
  auto process = std::make_shared<platform::Process>(std::move(*started));

  on_game_process_started(app, settings.hide_while_gaming);
  RunningGame game;
  game.row_id = req.row_id;
  game.version_id = req.version_id;
  game.game_dir = game_dir;
  std::error_code cec;
  // If the path cannot be resolved, the record keeps the executable as it was given.
  game.java_executable = fs::weakly_canonical(java.executable, cec);
  if (cec) game.java_executable = java.executable;
  game.pid = process->pid();
  // Read after on_game_process_started, so the record holds the flag as that call left it.
  game.hide_launcher = hidden_for_game.load();
  game.instance_label = req.instance_label.empty() ? req.version_id : req.instance_label;
  game.java_source = java.source;
  if (requirement.major) game.java_major_needed = requirement.major;
  game.started_at = unix_now();
  game.own_launch_args = applied.own_launch_args;
  game.tweaks_skipped = skip_tweaks;
  game.discord_hidden = req.discord_hidden;
  // The launch mark is still held during this call and ends only when the function returns.
  watch_game(app, process, std::move(game), req.row_id);
  return status("started");
}

}  // namespace

std::optional<std::string> java_path_problem(const fs::path& java) {
  std::uint32_t major = 0;
  return java_path_problem(java, major);
}

// Tests in order and stops at the first problem: no regular file, no version answer, not 64-bit.
// major is written once the Java answers, so it is set for "bits32" too, but untouched for
// "missing" and "broken".
std::optional<std::string> java_path_problem(const fs::path& java, std::uint32_t& major) {
  std::error_code ec;
  if (!fs::is_regular_file(java, ec)) return "missing";
  auto found = java_version_output(java);
  // A Java that cannot even run is broken rather than 32-bit.
  if (!found) return "broken";
  major = *found;
  if (!java_is_64bit(java)) return "bits32";
  return std::nullopt;
}

Result<Outcome> launch_game(AppHandle& app, const LaunchRequest& request) {
  operation_cancel_requested.store(false);
  auto outcome = run_launch(app, request);
  // Questions such as "lowMemory" clear the progress strip just as errors do; only a started game
  // leaves it in place. Testing for an error first keeps the value from being read when there is
  // none.
  if (!outcome || outcome->value("status", "") != "started") console_bus_clear(app);
  return outcome;
}

// Turns an error that begins with the bad-arguments prefix into a "badArgs" answer whose detail is
// the text after the prefix. Other errors and finished answers pass through unchanged.
Result<Outcome> launch_answer(Result<Outcome> outcome) {
  if (outcome) return outcome;
  const std::string& error = outcome.error();
  if (error.starts_with(kBadLaunchArgsPrefix)) {
    Outcome j = status("badArgs");
    j["detail"] = error.substr(kBadLaunchArgsPrefix.size());
    return j;
  }
  return outcome;
}

}  // namespace vorn
