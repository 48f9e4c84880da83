#include "launcher/launch/vanilla_launch.h"

#include <chrono>
#include <system_error>

#include "core/cancel.h"
#include "core/http.h"
#include "core/json.h"
#include "launcher/base/console_bus.h"
#include "launcher/base/job_context.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/base/running_games.h"
#include "launcher/base/storage.h"
#include "launcher/install/version_install.h"
#include "launcher/java/java_resolve.h"
#include "launcher/java/java_runtime.h"
#include "launcher/launch/game_watch.h"
#include "launcher/launch/gpu_preferences.h"
#include "launcher/launch/launch_args.h"
#include "launcher/launch/launch_sign_in.h"
#include "launcher/launch/launch_tweaks.h"
#include "launcher/loaders/forge_maven.h"
#include "launcher/loaders/loader_launch.h"
#include "launcher/versions/game_log_config.h"
#include "launcher/versions/official_updates.h"
#include "launcher/versions/official_vanilla.h"
#include "launcher/versions/vanilla_install.h"
#include "launcher/versions/vanilla_prepare.h"
#include "launcher/versions/version_merge.h"
#include "platform/platform.h"

namespace vorn {

using nlohmann::json;

namespace {

constexpr std::uint32_t kAutoMemoryNeedMb = 2048;
constexpr std::uint32_t kAutoMemoryNeedWithModsMb = 4096;

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The memory a game needs: the player's setting, else an estimate.
std::uint32_t memory_need_mb(const HomePersist& settings, bool has_mods) {
  if (settings.memory_mb && *settings.memory_mb >= 512) return *settings.memory_mb;
  return has_mods ? kAutoMemoryNeedWithModsMb : kAutoMemoryNeedMb;
}

fs::path client_jar(const fs::path& root, const std::string& id, const json& merged) {
  // "jar" names another version's folder; anything but one plain name would reach outside.
  if (auto jar = merged.find("jar");
      jar != merged.end() && jar->is_string() && is_plain_version_id(jar->get<std::string>())) {
    auto path = version_jar_path(root, jar->get<std::string>());
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) return path;
  }
  return version_jar_path(root, id);
}

// What the stages of one launch hand on to each other: the job, the settings, the game folder
// and the merged version document, each resolved once.
struct Launch {
  const JobContext& job;
  const LaunchRequest& req;
  HomePersist settings;
  std::optional<VersionRoad> road;  // the game folder, once the settings are read
  fs::path game_dir;
  std::optional<core::http::Client> client;
  std::optional<std::string> chosen;  // the player's own Java
  std::uint32_t chosen_major = 0;
  json merged;  // the version document with what it inherits
  LaunchSignIn sign_in;
  std::uint32_t skipped_assets = 0;  // objects the server did not give; the game starts anyway
  JavaRequirement requirement;
  JavaChoice java;

  const fs::path& root() const { return road->root; }
};

// The command line and what the game record keeps of how it was built.
struct LaunchCommand {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  LaunchIdentity identity;
  bool own_launch_args = false;
  bool tweaks_skipped = false;
};

Result<void> check_cancel(const Launch& l) {
  return l.job.check_cancel();
}

// Settings and folders, and the install of a version that is not there yet (which hands over
// the merged document it prepared).
Result<void> settle_version(Launch& l) {
  const LaunchRequest& req = l.req;
  l.settings = req.settings ? *req.settings : TRY(load_launcher_settings());
  l.road.emplace(TRY(open_version_road(l.job, l.settings)));
  l.game_dir = req.game_dir ? *req.game_dir : TRY(games_home_dir_in(l.root(), req.version_id));

  TRY(check_cancel(l));
  // The install is a stage of this launch: the launch's own cancel, not a fresh one.
  if (!version_installed_with_base(l.root(), req.version_id))
    l.merged = TRY(install_version_on(*l.road, req.version_id)).merged;
  l.client.emplace(install_http_client(std::chrono::seconds(600), l.job.cancel));
  return {};
}

// What the player is asked before anything is started: a re-released version, a Java of theirs
// that cannot run, too little memory. A question ends the launch with it.
Result<std::optional<LaunchOutcome>> preflight_questions(Launch& l) {
  const LaunchRequest& req = l.req;
  TRY(check_cancel(l));
  // Mojang re-released this version: the player decides before it is launched.
  if (auto offer = TRY(check_official_version_update(req.version_id, *l.client, l.root())))
    return *offer;

  // The player's own Java: the row's, else the launcher-wide custom one.
  l.chosen = req.java_path;
  if (!l.chosen && l.settings.use_custom_java && l.settings.custom_java_executable &&
      !l.settings.custom_java_executable->empty())
    l.chosen = l.settings.custom_java_executable;
  if (l.chosen) {
    l.job.report("progress.checkingJavaPath",
                 {{"java", fs::path(*l.chosen).filename().string()}, {"path", *l.chosen}});
    if (auto problem = java_path_problem(*l.chosen, l.chosen_major))
      return BadJavaQuestion{req.row_id, *problem, *l.chosen};
  }

  const bool skip_memory = skip_memory_check_once.exchange(false);
  if (!skip_memory) {
    const std::uint64_t free_mb = platform::available_memory_bytes() >> 20;
    const std::uint32_t need_mb = memory_need_mb(l.settings, req.has_mods);
    if (free_mb < need_mb) return LowMemoryQuestion{free_mb, need_mb, running_game_count()};
  }
  return std::nullopt;
}

// Sign-in: the chosen account with a fresh token, else offline under the nick.
Result<void> sign_in(Launch& l) {
  TRY(check_cancel(l));
  l.sign_in = TRY(prepare_launch_sign_in(l.settings, l.req.nick));
  return {};
}

// What Java the version needs, and the Java that runs it: the player's own, else a launcher
// runtime, a download or the computer's.
Result<void> choose_java(Launch& l) {
  TRY(check_cancel(l));
  if (l.merged.is_null()) l.merged = TRY(load_merged_version(l.root(), l.req.version_id));
  l.requirement = java_requirement_for(l.merged, l.req.java_min);
  launcher_log_write("Java: версии " + l.req.version_id + " нужна " +
                     java_requirement_words(l.requirement));
  if (l.chosen) {
    l.java.executable = *l.chosen;
    l.java.source = "chosen";
    l.java.major = l.chosen_major;
    return {};
  }
  EnsureJavaOptions options;
  options.phase = std::string(l.job.phase);
  options.cancel = l.job.cancel;
  l.java = TRY(ensure_java_for_version(l.job.app, *l.client, l.settings, l.requirement, options));
  return {};
}

// The version's files and the class path.
Result<std::vector<fs::path>> prepare_files(Launch& l) {
  TRY(check_cancel(l));
  l.job.report("progress.checkingFiles");
  PreparedFiles prepared = TRY(
      prepare_version_files(*l.road, *l.client, l.req.version_id, l.merged,
                            forge_library_filter(l.merged, l.req.version_id,
                                                 version_home_dir(l.root(), l.req.version_id))));
  l.skipped_assets = prepared.skipped_assets;
  TRY(check_cancel(l));

  std::vector<fs::path> classpath = dedupe_classpath(prepared.libraries);
  classpath.push_back(client_jar(l.root(), l.req.version_id, l.merged));
  TRY(prepare_loader_launch(l.job.app, *l.client, l.root(), l.req.version_id, l.merged, classpath,
                            l.job.cancel));
  return classpath;
}

// The launch tweaks, tried on the chosen Java: arguments it refuses are the player's question.
Result<std::optional<LaunchOutcome>> apply_tweaks(Launch& l, LaunchCommand& out,
                                                  AppliedTweaks& applied) {
  out.tweaks_skipped = skip_launch_tweaks_once.exchange(false);
  std::optional<LaunchTweaks> tweaks;
  if (!out.tweaks_skipped) tweaks = load_launch_tweaks();
  std::optional<std::uint32_t> memory_mb;
  if (l.settings.memory_mb && *l.settings.memory_mb >= 512) memory_mb = l.settings.memory_mb;
  applied = apply_launch_tweaks(
      tweaks, memory_mb, l.java.major ? std::optional<std::uint32_t>(l.java.major) : std::nullopt);
  for (const auto& note : applied.notes) launcher_log_write(note);
  if (auto refused = TRY(try_jvm_args(l.java.executable, applied.trial_jvm))) return *refused;
  out.own_launch_args = applied.own_launch_args;
  return std::nullopt;
}

// The graphics preference and the command line.
Result<void> build_command(Launch& l, LaunchCommand& out, const AppliedTweaks& applied,
                           std::vector<fs::path> classpath) {
  if (l.settings.gpu_high_performance) {
    auto set = set_gpu_preference(l.java.executable);
    if (!set) launcher_log_write("Видеокарта: " + set.error());
    out.env = gpu_offload_env(l.java.executable);
  }

  out.identity = l.sign_in.identity;

  LaunchArgsInput in;
  in.version_id = l.req.version_id;
  in.game_dir = l.game_dir;
  in.assets_root = l.root() / "assets";
  in.natives_dir = version_natives_dir(l.root(), l.req.version_id);
  in.libraries_dir = version_libraries_dir(l.root(), l.req.version_id);
  in.classpath = std::move(classpath);
  in.identity = out.identity;
  in.width = applied.width;
  in.height = applied.height;
  in.fullscreen = applied.fullscreen;
  in.extra_jvm_args = applied.jvm();
  in.extra_jvm_args.insert(in.extra_jvm_args.end(), l.sign_in.jvm_args.begin(),
                           l.sign_in.jvm_args.end());
  in.extra_game_args = applied.game;
  in.log_config = TRY(ready_game_log_config(in.assets_root, l.merged));
  out.args = TRY(build_launch_command(l.merged, in)).argv();
  return {};
}

// The game's process, its record among the running games and its watch.
Result<void> start_and_register(Launch& l, LaunchCommand command) {
  TRY(check_cancel(l));
  std::error_code ec;
  fs::create_directories(l.game_dir, ec);
  if (ec) return fail(io_error_text(ec));

  l.job.report("progress.starting");
  platform::ProcessSpec spec;
  spec.program = l.java.executable;
  spec.args = std::move(command.args);
  spec.working_dir = l.game_dir;
  spec.env_set = std::move(command.env);
  spec.pipe_output = true;
  launcher_log_write("Запуск: " + masked_command_line(l.java.executable, spec.args,
                                                      command.identity.access_token));
  auto started = platform::start_process(spec);
  if (!started) return fail("Не удалось запустить Java: " + started.error());
  auto process = std::make_shared<platform::Process>(std::move(*started));

  const LaunchRequest& req = l.req;
  on_game_process_started(l.job.app, l.settings.hide_while_gaming);
  RunningGame game;
  game.row_id = req.row_id;
  game.version_id = req.version_id;
  game.game_dir = l.game_dir;
  std::error_code cec;
  game.java_executable = fs::weakly_canonical(l.java.executable, cec);
  if (cec) game.java_executable = l.java.executable;
  game.pid = process->pid();
  game.hide_launcher = hidden_for_game.load();
  game.instance_label = req.instance_label.empty() ? req.version_id : req.instance_label;
  game.java_source = l.java.source;
  if (l.requirement.major) game.java_major_needed = l.requirement.major;
  game.started_at = unix_now();
  game.own_launch_args = command.own_launch_args;
  game.tweaks_skipped = command.tweaks_skipped;
  game.discord_hidden = req.discord_hidden;
  watch_game(l.job.app, process, std::move(game), req.row_id);
  return {};
}

// Everything after the argument checks; any failure clears the progress strip.
Result<LaunchOutcome> run_launch(const JobContext& job, const LaunchRequest& req) {
  job.report("progress.preparingMinecraft", {{"version", req.version_id}});
  // Until the game is registered, a second Play would start a second game in the same folder.
  // A row launch holds the row from its own first step already and refused a running game then.
  const bool take_row = !req.row_busy_held;
  if (take_row) TRY(refuse_if_instance_running(req.row_id, "Запуск", req.game_dir));
  if (take_row && !running_games_begin_launch(req.row_id)) {
    launcher_log_write("Отказ: Запуск сборки " + req.row_id + " — её запуск ещё готовится");
    return fail(ErrorKind::Busy, std::string(kGameRunningText));
  }
  struct EndLaunch {
    const std::string& row;
    bool held;
    ~EndLaunch() {
      if (held) running_games_end_launch(row);
    }
  } end_launch{req.row_id, take_row};

  Launch l{job, req};
  TRY(settle_version(l));
  if (auto question = TRY(preflight_questions(l))) return *question;
  TRY(sign_in(l));
  TRY(choose_java(l));
  auto classpath = TRY(prepare_files(l));
  LaunchCommand command;
  AppliedTweaks applied;
  if (auto question = TRY(apply_tweaks(l, command, applied))) return *question;
  TRY(build_command(l, command, applied, std::move(classpath)));
  TRY(start_and_register(l, std::move(command)));
  return LaunchStarted{l.skipped_assets};
}

}  // namespace

std::optional<std::string> java_path_problem(const fs::path& java) {
  std::uint32_t major = 0;
  return java_path_problem(java, major);
}

std::optional<std::string> java_path_problem(const fs::path& java, std::uint32_t& major) {
  std::error_code ec;
  if (!fs::is_regular_file(java, ec)) return "missing";
  auto found = probe_java(java, true);
  // A Java that cannot even run is broken rather than 32-bit.
  if (!found) return "broken";
  major = found->major;
  if (!found->bits64.value_or(false)) return "bits32";
  return std::nullopt;
}

Result<LaunchOutcome> launch_game(AppHandle& app, const LaunchRequest& request) {
  const JobContext job = begin_operation(app, "launch");
  auto outcome = run_launch(job, request);
  // A request the cancel ended may fail inside a stage under that stage's own words.
  if (!outcome && (outcome.error().is(ErrorKind::Cancelled) || job.cancelled()))
    outcome = core::cancelled();
  if (!outcome || !launch_started(*outcome)) job.clear();
  return outcome;
}

Result<nlohmann::ordered_json> launch_answer(const Result<LaunchOutcome>& outcome) {
  if (!outcome) return fail(outcome.error());
  return to_json(*outcome);
}

}  // namespace vorn
