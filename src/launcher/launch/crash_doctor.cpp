/*
 * Turns a finished game into a stored diagnosis and carries out the repairs offered for it. An
 * ended game's output, crash files and mod records are gathered into one piece of evidence,
 * classified, stored, logged and sent as an event. The repair calls come later and separately; the
 * Java repair reads the stored diagnosis, while the mod repairs work from the ids and names they
 * are given. That single diagnosis is the shared state, guarded by a mutex and cleared only after
 * a repair has succeeded.
 */
#include "launcher/launch/crash_doctor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <system_error>

#include "core/json.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "launcher/base/console_bus.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/base/running_games.h"
#include "launcher/base/storage.h"
#include "launcher/instances/content.h"
#include "launcher/instances/instance_prefs.h"
#include "launcher/instances/instances.h"
#include "launcher/java/java_runtime.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr std::string_view kLogPrefix = "Daradaz-доктор: ";
// The limits are 1 MiB for a crash report and 256 KiB for the JVM's error file, so a huge file
// cannot flood the evidence.
constexpr std::size_t kCrashReportBytes = 1 << 20;
constexpr std::size_t kFatalErrorBytes = 256 << 10;

// Guards g_pending; it is held just for the copy, the store or the reset, never during file work
// or classification.
std::mutex g_pending_mutex;
std::optional<CrashDiagnosis> g_pending;

std::string read_head(const fs::path& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // The buffer starts at the full limit and is cut to gcount, which is right for shorter files
  // too, where read itself reports failure.
  std::string out(limit, '\0');
  in.read(out.data(), static_cast<std::streamsize>(limit));
  out.resize(static_cast<std::size_t>(in.gcount()));
  // The limit can cut a multi-byte character in half, so the bytes pass through utf8_lossy before
  // they join the evidence.
  return core::utf8_lossy(out);
}

// The crash report the game wrote during this run: the newest one not older than its start.
std::string newest_crash_report(const fs::path& game_dir, std::int64_t started_at) {
  std::error_code ec;
  fs::directory_iterator it(game_dir / "crash-reports", ec);
  if (ec) return {};
  std::optional<fs::path> newest;
  std::int64_t newest_time = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    struct stat st {};
    // stat follows links and gives the modification time in epoch seconds, the unit compared with
    // started_at.
    if (::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::int64_t when = st.st_mtim.tv_sec;
    // With a start at 1000 and files at 990, 1005 and 1010, the first is stale and the last wins.
    // A file stamped exactly at the start still counts.
    if (when < started_at || (newest && when < newest_time)) continue;
    newest = it->path();
    newest_time = when;
  }
  return newest ? read_head(*newest, kCrashReportBytes) : std::string();
}

void log_doctor(const std::string& text) {
  launcher_log_write(std::string(kLogPrefix) + text);
}

// Drops the row's chosen Java and, with a floor, raises its minimum.
Result<void> forget_chosen_java(const std::string& row, std::optional<std::uint32_t> floor) {
  if (row.empty()) return fail("Пустой id");
  // Without a floor the row's java_min stays as it was.
  TRY(change_instance_prefs(row, [&](InstancePrefs& p) {
    p.java_path.reset();
    if (floor) p.java_min = *floor;
  }));
  return {};
}

// The launcher runtime folder (its key) that holds the Java, when it is one of them.
std::optional<std::string> launcher_runtime_key(const std::string& java_path) {
  auto dir = java_runtimes_dir();
  if (!dir) return std::nullopt;
  std::error_code ec;
  // Both paths are resolved first because lexically_relative compares text only and would be
  // misled by links.
  const fs::path java = fs::weakly_canonical(java_path, ec);
  if (ec) return std::nullopt;
  const fs::path root = fs::weakly_canonical(*dir, ec);
  if (ec) return std::nullopt;
  // With root /r, /r/jre17/bin/java becomes "jre17/bin/java" and the key "jre17". A path outside
  // the root, the root itself or a file directly in it gives no key, which matters because the key
  // names a folder to delete.
  const fs::path rel = java.lexically_relative(root);
  auto first = rel.begin();
  if (rel.empty() || first == rel.end() || *first == ".." || *first == "." ||
      std::next(first) == rel.end())
    return std::nullopt;
  return first->string();
}

// The repair depends on where the Java came from: a launcher runtime is deleted, a chosen one is
// dropped from the row, and for others only a log line is written. A launcher path that is absent
// or not inside the runtimes folder counts as success with nothing done.
Result<void> fix_bad_java(const CrashDiagnosis& d, const std::string& row) {
  const std::string source = d.java_source.value_or("");
  if (source == "launcher") {
    if (!d.java_path) return {};
    auto key = launcher_runtime_key(*d.java_path);
    if (!key) return {};
    TRY(remove_launcher_runtime(*key));
    log_doctor("удалил сломанную Java лаунчера " + *key + ", при запуске скачаю заново");
  } else if (source == "chosen") {
    TRY(forget_chosen_java(row, std::nullopt));
    log_doctor("для «" + row + "» убрал выбранную Java, дальше подбираю сам");
  } else {
    log_doctor("игра шла на Java с компьютера, при запуске снова попробую скачать свою");
  }
  return {};
}

}  // namespace

ordered_json serialize_crash_diagnosis(const CrashDiagnosis& d) {
  // ordered_json keeps insertion order, so the order of these assignments is the order of the
  // keys.
  ordered_json j;
  j["rowId"] = d.row_id;
  j["kind"] = d.kind;
  j["title"] = d.title;
  j["explanation"] = d.explanation;
  j["modFile"] = core::nullable_json(d.mod_file);
  j["modName"] = core::nullable_json(d.mod_name);
  j["projectId"] = core::nullable_json(d.project_id);
  j["dependencyId"] = core::nullable_json(d.dependency_id);
  j["dependencyName"] = core::nullable_json(d.dependency_name);
  j["dependencyProjectId"] = core::nullable_json(d.dependency_project_id);
  j["modId"] = core::nullable_json(d.mod_id);
  j["need"] = core::nullable_json(d.need);
  j["have"] = core::nullable_json(d.have);
  j["java"] = core::nullable_json(d.java);
  j["javaSource"] = core::nullable_json(d.java_source);
  j["javaPath"] = core::nullable_json(d.java_path);
  j["rowLabel"] = core::nullable_json(d.row_label);
  return j;
}

std::optional<CrashDiagnosis> pending_crash() {
  std::lock_guard lock(g_pending_mutex);
  // Returns a copy, so the caller can go on using it after another thread replaces the pending
  // one.
  return g_pending;
}

void store_pending_crash(CrashDiagnosis diagnosis) {
  std::lock_guard lock(g_pending_mutex);
  g_pending = std::move(diagnosis);
}

void clear_pending_crash() {
  std::lock_guard lock(g_pending_mutex);
  g_pending.reset();
}

CrashEvidence gather_crash_evidence(const EndedGame& ended) {
  const RunningGame& game = ended.game;
  CrashEvidence e;
  e.row_id = game.row_id;
  if (is_copy_id(game.row_id) && !game.instance_label.empty()) e.row_label = game.instance_label;
  e.exit_code = ended.exit_code;
  // The tail goes in first, then the crash report, then the JVM's error file. Rules that scan
  // lines take the first match, so this order decides which source wins.
  for (const auto& line : ended.tail) {
    e.text += line.text;
    e.text += '\n';
  }
  // With an empty folder the paths below would be relative to the launcher's own working
  // directory.
  if (!game.game_dir.empty()) {
    e.text += newest_crash_report(game.game_dir, game.started_at);
    e.text += '\n';
    // The JVM puts the process id in this file's name, which ties it to this game. An absent file
    // simply adds no text.
    e.text += read_head(game.game_dir / ("hs_err_pid" + std::to_string(game.pid) + ".log"),
                        kFatalErrorBytes);
    e.mods = read_mod_index(game.game_dir / "mods");
    e.content = load_installed_content(game.game_dir);
  }
  e.any_output = ended.any_output;
  e.ran = ended.ran;
  e.own_launch_args = game.own_launch_args;
  // A memory limit counts as set from 512 MB up; an absent value does not count, and unreadable
  // settings leave the field at its default.
  if (auto settings = load_launcher_settings())
    e.memory_set = settings->memory_mb && *settings->memory_mb >= 512;
  e.java_source = game.java_source;
  e.java_path = game.java_executable.string();
  e.java_needed = game.java_major_needed;
  return e;
}

void examine_crashed_game(AppHandle& app, const EndedGame& ended) {
  CrashDiagnosis d = classify_crash(gather_crash_evidence(ended));
  // Stored before the event goes out, so a listener that reacts by asking for the pending
  // diagnosis already finds this one.
  store_pending_crash(d);
  log_doctor("«" + d.row_id + "» закрылась с кодом " + std::to_string(ended.exit_code) + " — " +
             d.kind);
  console_bus_clear(app);
  app.emit("game-crashed", serialize_crash_diagnosis(d));
}

Result<void> doctor_fix_java(std::string_view row_id) {
  const std::string row(row_id);
  auto d = pending_crash();
  // The Java repair applies only if the pending diagnosis belongs to this row.
  if (d && d->row_id == row) {
    if (d->kind == "java") {
      // A diagnosis without a number falls back to 25. A need of 21 sets the minimum to 21, while
      // a need of 8 only drops the chosen Java, since a floor is passed from 9 up.
      const std::uint32_t need = d->java.value_or(25);
      TRY(forget_chosen_java(row, need >= 9 ? std::optional(need) : std::nullopt));
      log_doctor("для «" + row + "» буду брать Java не ниже " + std::to_string(need) +
                 ", нужная скачается при запуске");
    } else if (d->kind == "badJava") {
      TRY(fix_bad_java(*d, row));
    }
  }
  clear_pending_crash();
  return {};
}

Result<void> doctor_remove_mod_file(std::string_view row_id, std::string_view file_name) {
  const std::string row(row_id);
  TRY(refuse_if_instance_running(row, "Удаление мода", copy_row_folder(row)));
  const std::string name(file_name);
  // The name is joined to the mods folder and then deleted, so separators and ".." are refused to
  // keep the path inside it. The .jar ending is checked without regard to case.
  if (name.empty() || name.find_first_of("/\\") != std::string::npos ||
      name.find("..") != std::string::npos || !core::ascii_lower(name).ends_with(".jar"))
    return fail("Странное имя файла");
  const ResolvedRow resolved = TRY(resolve_instance_row(row));
  const fs::path file = resolved.game_dir / "mods" / name;
  std::error_code ec;
  // symlink_status does not follow links, so a link is left alone. A file that is already gone
  // counts as removed, and only a failed unlink is an error.
  if (fs::is_regular_file(fs::symlink_status(file, ec)) && ::unlink(file.c_str()) != 0)
    return fail(last_io_error_text());
  clear_pending_crash();
  return {};
}

// "geckolib3" gives "geckolib" and "geckolib3"; "fabric_api" gives "fabric-api" once, because the
// dashed form equals the table's slug. An empty id gives no candidates.
std::vector<std::string> doctor_mod_candidates(std::string_view mod_id) {
  std::vector<std::string> out;
  if (auto known = known_library_mod(mod_id)) out.emplace_back(known->slug);
  std::string dashed(mod_id);
  std::ranges::replace(dashed, '_', '-');
  if (!dashed.empty() && std::ranges::find(out, dashed) == out.end()) out.push_back(dashed);
  return out;
}

Result<std::string> doctor_install_mod(std::string_view row_id, std::string_view mod_id,
                                       const DoctorModInstaller& install) {
  const std::string row(row_id);
  TRY(refuse_if_instance_running(row, "Установка мода", copy_row_folder(row)));
  const std::string id(mod_id);
  for (const auto& project : doctor_mod_candidates(id)) {
    auto installed = TRY(install(row, project));
    // An empty answer means this candidate is not a mod in the catalogue, so the next is tried;
    // the diagnosis is cleared only once something is installed.
    if (installed) {
      clear_pending_crash();
      return *installed;
    }
  }
  return fail("Не нашёл мод «" + id + "» на Modrinth");
}

}  // namespace vorn
