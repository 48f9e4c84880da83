/*
 * Finds the instances of other launchers and turns chosen ones into library copies. A scan gathers
 * records from the sources and registers them, which drops repeated ids, marks those already
 * imported and stores the rest; a run looks its ids up in that store, so a scan has to come first.
 * The run takes the chosen instances one after another: install the version, copy the files, write
 * the marker, finish the row. The store and the current run are globals, each behind its own
 * mutex, and a cancel reaches the run through atomic flags.
 */
#include "launcher/import/importer.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <set>

#include "core/fs_util.h"
#include "core/json.h"
#include "core/runtime.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "launcher/base/best_effort.h"
#include "launcher/base/console_bus.h"
#include "launcher/base/file_copy.h"
#include "launcher/base/job_context.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/base/operation_cancel.h"
#include "launcher/base/storage.h"
#include "launcher/import/foreign_files.h"
#include "launcher/import/sources/import_source.h"
#include "launcher/install/version_install.h"
#include "launcher/instances/instance_copies.h"
#include "launcher/instances/instances.h"

namespace vorn {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Every instance a scan reported, one per id: the import run takes its instances from here.
std::mutex g_found_mutex;
// Guarded by g_found_mutex. A newer record replaces the one with the same id and nothing else is
// removed, so an id from an earlier scan can still be imported.
std::vector<FoundInstance> g_found_instances;

// The running import: its own cancel flag, and whether it is installing a version, which the
// shared cancel of installs stops as it stops any other (minecraft_operation_cancel, or
// import_cancel handing its cancel on). None while no import runs.
struct CurrentImport {
  std::atomic<bool> cancel{false};
  std::atomic<bool> installing{false};
};
std::mutex g_current_mutex;
// Guarded by g_current_mutex. The run holds its own reference, so its flags stay valid after the
// guard has emptied this one.
std::shared_ptr<CurrentImport> g_current_import;

// Empties current_import when the run ends, in every outcome.
class ImportGuard {
 public:
  ImportGuard() = default;
  ~ImportGuard() {
    std::lock_guard lock(g_current_mutex);
    g_current_import.reset();
  }
  ImportGuard(const ImportGuard&) = delete;
  ImportGuard& operator=(const ImportGuard&) = delete;
};

constexpr std::string_view kNoVersion = "Не понял, какая версия Minecraft у этой сборки";
constexpr std::string_view kFolderGone = "Папка сборки пропала";
constexpr std::string_view kNothingChosen = "Не выбрано ни одной сборки";
constexpr std::string_view kAlreadyRunning = "Перенос уже идёт";

// Compared with the lower-cased entry name, so a new entry must be written in lower case. The
// names count only directly under the game folder: "logs" is left out there, "config/logs" is not.
constexpr std::string_view kTopLevelNames[] = {
    "bin",
    "logs",
    ".vorn",
    "debug",
    "assets",
    ".cache",
    "runtime",
    "natives",
    ".fabric",
    "versions",
    "webcache",
    "libraries",
    "webcache2",
    "downloads",
    ".mixin.out",
    "instance.cfg",
    "profile.json",
    "crash-reports",
    "instance.json",
    "mmc-pack.json",
    "usercache.json",
    "server-resource-packs",
    "minecraftinstance.json",
};

// The sourceId of every library copy's import marker.
std::set<std::string> imported_source_ids() {
  // Settings or a manifest that can't be loaded give an empty set, so nothing shows as imported; a
  // copy without a readable marker is passed over.
  std::set<std::string> ids;
  auto settings = load_launcher_settings();
  if (!settings) return ids;
  auto manifest = load_instances_manifest();
  if (!manifest) return ids;
  for (const InstanceCopyRecord& copy : manifest->copies) {
    if (!is_copy_id(copy.id)) continue;
    auto folder = instances_copies_dir(settings->minecraft_directory, copy.id);
    if (!folder) continue;
    auto marker = read_json_file(*folder / ".vorn" / "imported.json");
    if (!marker) continue;
    if (auto source = core::json_opt_string(*marker, "sourceId")) ids.insert(*source);
  }
  return ids;
}

// The launcher's own folders that a copy must never take in.
std::vector<fs::path> own_game_folders(const HomePersist& settings) {
  auto root = games_root_dir(settings.minecraft_directory);
  // Without a games root the copy still runs, and the filter then goes by names and the target
  // folder alone.
  if (!root) return {};
  return {*root / "home", *root / "versions", *root / "libraries"};
}

// The version the import installs, like any install under the shared cancel of installs (the
// install clears it first); the import's own cancel reaches it through import_cancel.
Result<InstalledVersion> install_import_version(AppHandle& app, std::string_view id,
                                                const HomePersist& settings,
                                                CurrentImport& current) {
  // Raised around the install alone. import_cancel reads it to decide whether to raise the shared
  // flag too; doing that while files are being copied would stop other installs for nothing.
  current.installing.store(true);
  auto installed = begin_version_install_reported(app, id, settings);
  current.installing.store(false);
  return installed;
}

// The new row and the skipped asset objects of its version.
struct ImportedCopy {
  std::string row_id;
  std::uint32_t skipped_assets = 0;
};

Result<ImportedCopy> import_one(const JobContext& job, const FoundInstance& found,
                                std::size_t index, std::size_t total, CurrentImport& current) {
  AppHandle& app = job.app;
  const core::CancelToken cancel = job.cancel;
  if (cancel) return core::cancelled();
  if (!found.install_version_id) return fail(std::string(kNoVersion));
  {
    // Opening a listing proves that the folder can be read, not merely that it exists, before a
    // long install begins. The block closes the listing again at once.
    std::error_code ec;
    fs::directory_iterator probe(found.game_folder, ec);
    if (ec || !core::is_dir_following(found.game_folder)) return fail(std::string(kFolderGone));
  }
  emit_import_progress(app, total, found, index, "loader", 0, 0);
  const HomePersist settings = TRY(load_launcher_settings());
  const InstalledVersion version =
      TRY(install_import_version(app, *found.install_version_id, settings, current));
  // The install may succeed although a cancel arrived meanwhile; asking here keeps a copy from
  // being started for it.
  if (cancel) return core::cancelled();

  // In the library only once its files are in place: a failed, cancelled or killed import
  // leaves no half-made instance behind.
  UnfinishedCopy copy =
      TRY(begin_instance_copy(*found.install_version_id, found.name, std::nullopt));

  // The copy is taken from the real folder, so a game folder reached through a link (the
  // launcher's own root) is walked rather than skipped as a link.
  const ImportCopyFilter filter{core::canonical_or_given(found.game_folder), copy.folder(),
                                own_game_folders(settings)};

  // The lambda gathers TRY failures and exceptions into one result, so the marker and the final
  // row are reached only after a complete copy.
  auto copied = [&]() -> Result<void> {
    CopyPlan plan;
    // The filter is asked during this planning walk; the planned files are copied afterwards, and
    // the cancel token goes to both steps.
    TRY(copy_folder_recursive(
        plan, filter.source, copy.folder(),
        [&](const fs::path& entry) { return exclude_from_import_copy(filter, entry); }, cancel));
    // An exception from the copy becomes an ordinary failure, so it ends up in this instance's
    // outcome and the run goes on to the next one.
    try {
      const std::uint32_t skipped = TRY(core::run_blocking([&]() -> Result<std::uint32_t> {
        return copy_planned_files(
            std::move(plan), cancel, [&](std::uint64_t done, std::uint64_t size) {
              emit_import_progress(app, total, found, index, "copy", done, size);
            });
      }));
      if (skipped > 0)
        launcher_log_write("Импорт: пропущено файлов, которые стали не обычными файлами: " +
                           std::to_string(skipped));
      return {};
    } catch (const std::exception& e) {
      return fail(std::string("Копирование сборки прервалось: ") + e.what());
    }
  }();
  if (!copied) return fail(copied.error());

  // Written before the copy is finished, so a row that appears in the library already has its
  // marker. Failing to write it does not fail the import: later scans just show the instance as
  // not imported.
  std::error_code ec;
  fs::create_directories(copy.folder() / ".vorn", ec);
  if (!ec)
    best_effort(core::write_file_atomic(copy.folder() / ".vorn" / "imported.json",
                                        imported_marker_text(found)),
                "отметка об импорте");
  return ImportedCopy{TRY(finish_instance_copy(copy)).id, version.skipped_assets};
}

// For failures that come before the run has a JobContext to report through.
void report_run_failure(AppHandle& app, std::string_view error) {
  console_bus_emit_progress(app, "import", 1, 1,
                            progress_params("progress.importFailedWith", json{{"error", error}}),
                            ProgressVariant::Error);
}

}  // namespace

std::vector<FoundInstance> scan_other_launchers() {
  std::vector<FoundInstance> all;
  for (const auto& source : list_import_sources()) {
    // A fresh set for each source: two sources may both read one folder, while two links to the
    // same folder within one source share their canonical text and are listed once.
    std::set<std::string> seen;
    for (const fs::path& root : source->candidate_roots()) {
      if (!core::is_dir_following(root)) continue;
      if (!seen.insert(canonical_path_text(root)).second) continue;
      for (FoundInstance& f : source->list_instances(root)) all.push_back(std::move(f));
    }
  }
  return register_found_instances(std::move(all));
}

std::vector<FoundInstance> register_found_instances(std::vector<FoundInstance> found) {
  // Done before the lock is taken, because it reads a marker file per library copy and would
  // otherwise hold up a run that is starting.
  const std::set<std::string> imported = imported_source_ids();
  std::vector<FoundInstance> kept;
  std::set<std::string> ids;
  for (FoundInstance& f : found) {
    // The insert fails for a repeated id, so the earliest record wins and the order of the sources
    // decides which that is.
    if (!ids.insert(f.id).second) continue;
    f.imported = imported.contains(f.id);
    kept.push_back(std::move(f));
  }
  std::lock_guard lock(g_found_mutex);
  for (const FoundInstance& f : kept) {
    std::erase_if(g_found_instances, [&](const FoundInstance& old) { return old.id == f.id; });
    g_found_instances.push_back(f);
  }
  return kept;
}

ordered_json import_scan_result_json(const std::vector<FoundInstance>& found) {
  ordered_json list = ordered_json::array();
  for (const FoundInstance& f : found) list.push_back(to_json(f));
  ordered_json out;
  out["instances"] = std::move(list);
  return out;
}

ordered_json to_json(const ImportOutcome& o) {
  ordered_json out;
  out["id"] = o.id;
  out["name"] = o.name;
  out["rowId"] = core::nullable_json(o.row_id);
  out["error"] = core::nullable_json(o.error);
  // As the install's own answer: told only when some were skipped.
  if (o.skipped_assets) {
    out["versionId"] = core::nullable_json(o.version_id);
    out["skippedAssets"] = o.skipped_assets;
  }
  return out;
}

ordered_json to_json(const ImportReport& r) {
  ordered_json outcomes = ordered_json::array();
  for (const ImportOutcome& o : r.outcomes) outcomes.push_back(to_json(o));
  ordered_json out;
  out["outcomes"] = std::move(outcomes);
  out["cancelled"] = r.cancelled;
  return out;
}

Result<ImportReport> run_import(AppHandle& app, const std::vector<std::string>& ids) {
  // Copied out under the lock, so a scan that replaces records during the run can't touch the ones
  // being imported.
  std::vector<FoundInstance> chosen;
  {
    std::lock_guard lock(g_found_mutex);
    for (const std::string& id : ids) {
      auto it = std::find_if(g_found_instances.begin(), g_found_instances.end(),
                             [&](const FoundInstance& f) { return f.id == id; });
      // An unknown id is skipped without a word; the run fails only when no id was known.
      if (it != g_found_instances.end()) chosen.push_back(*it);
    }
  }
  if (chosen.empty()) {
    report_run_failure(app, kNothingChosen);
    return fail(std::string(kNothingChosen));
  }

  auto current = std::make_shared<CurrentImport>();
  {
    // The test and the assignment share one lock, so of two runs started together just one gets
    // the slot.
    std::lock_guard lock(g_current_mutex);
    if (g_current_import) {
      report_run_failure(app, kAlreadyRunning);
      return fail(std::string(kAlreadyRunning));
    }
    g_current_import = current;
  }
  // Created only once the slot is taken, since a guard alive during the "already running" return
  // would empty the other run's slot. It also has to stay outside the block above: its destructor
  // locks the same mutex.
  ImportGuard guard;
  const JobContext job{app, core::CancelToken(current->cancel), "import"};
  const core::CancelToken cancel = job.cancel;

  ImportReport report;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const FoundInstance& found = chosen[i];
    auto done = import_one(job, found, i, chosen.size(), *current);
    // The four values fill id, name, row_id and error in the order of declaration; version_id and
    // skipped_assets keep their defaults until the import succeeds.
    ImportOutcome outcome{found.id, found.name, std::nullopt, std::nullopt};
    if (done) {
      outcome.row_id = done->row_id;
      outcome.version_id = found.install_version_id;
      outcome.skipped_assets = done->skipped_assets;
    } else
      outcome.error = done.error();
    // The second test catches an install stopped through the shared flag while this run's own flag
    // stayed down. Other errors let the loop go on. An instance that finished just as the cancel
    // came keeps its row in the report.
    const bool stopped = cancel.requested() || (!done && done.error().is(ErrorKind::Cancelled));
    report.outcomes.push_back(std::move(outcome));
    if (stopped) {
      report.cancelled = true;
      break;
    }
  }

  std::size_t count = 0;
  for (const ImportOutcome& o : report.outcomes) count += o.row_id.has_value();
  // Three outcomes with one failure give a count of 2. A cancelled run reports as cancelled even
  // at 0, and a single success is enough for "importDone".
  const json params{{"count", count}};
  if (report.cancelled)
    job.report(1, 1, "progress.importCancelled", params, ProgressVariant::Success);
  else if (count == 0)
    job.report(1, 1, "progress.importFailed", params, ProgressVariant::Error);
  else
    job.report(1, 1, "progress.importDone", params, ProgressVariant::Success);
  return report;
}

void import_cancel() {
  // Holding the lock keeps the guard from emptying the slot between the test and the two stores.
  std::lock_guard lock(g_current_mutex);
  if (!g_current_import) return;
  g_current_import->cancel.store(true);
  if (g_current_import->installing.load()) operation_cancel_requested.store(true);
}

bool exclude_from_import_copy(const ImportCopyFilter& filter, const fs::path& entry) {
  const std::string name = core::ascii_lower(core::utf8_lossy(entry.filename().string()));
  // Applies at every depth, unlike the names below.
  if (name.size() >= 5 && name.ends_with(".part")) return true;
  // Compares the paths as written, so the walk must start from filter.source itself, as import_one
  // makes it do.
  if (entry.parent_path() == filter.source) {
    for (std::string_view listed : kTopLevelNames)
      if (name == listed) return true;
    if (name.size() >= 9 && name.starts_with("launcher_")) return true;
    if (name.ends_with(".log")) return true;
  }
  // If the source contains the new copy's folder, walking into it would copy the copy into itself;
  // the launcher's own folders could lie below the source in the same way.
  if (core::is_dir_following(entry)) {
    if (core::same_path(entry, filter.target)) return true;
    for (const fs::path& own : filter.own_folders)
      if (core::same_path(entry, own)) return true;
  }
  return false;
}

void emit_import_progress(AppHandle& app, std::size_t total, const FoundInstance& found,
                          std::size_t index, std::string_view stage, std::uint64_t done,
                          std::uint64_t size) {
  // The event carries the zero-based index and raw byte counts, while the console report gets
  // index + 1 and a share in thousandths.
  ordered_json payload;
  payload["id"] = found.id;
  payload["index"] = index;
  payload["total"] = total;
  payload["stage"] = stage;
  payload["done"] = done;
  payload["size"] = size;
  app.emit("import-progress", payload);
  const bool copy = stage == "copy";
  // 512 of 2048 bytes gives 250. A size of 0, as in the "loader" stage, gives 0 instead of a
  // division by zero.
  const auto permille = static_cast<std::uint32_t>(size == 0 ? 0 : done * 1000 / size);
  console_bus_emit_progress(
      app, "import", permille, 1000,
      progress_params(copy ? "progress.importCopy" : "progress.importLoader",
                      json{{"name", found.name}, {"index", index + 1}, {"total", total}}),
      copy ? ProgressVariant::Determinate : ProgressVariant::Indeterminate);
}

std::string imported_marker_text(const FoundInstance& found) {
  ordered_json marker;
  marker["launcher"] = launcher_kind_word(found.launcher);
  marker["path"] = found.path;
  // imported_source_ids reads this key back, so renaming it would make earlier imports look new.
  marker["sourceId"] = found.id;
  return marker.dump();
}

}  // namespace vorn
