/*
 * Runs a modpack export from the chosen settings to the written pack, and serves what surrounds
 * it: the overview, the saved preset, cancelling and revealing the result. pack_export_run tidies
 * the settings, claims export_running and hands an ExportJob to run_pack_export, which saves the
 * preset, hashes the files, looks the hashes up, then plans and writes the pack. export_running
 * admits one run at a time, and export_cancel_requested carries a cancel to that run. The preset
 * is written by to_json and read back by parse_export_settings, so the two must agree on keys and
 * words.
 */
#include "launcher/modpacks/export/commands.h"

#include <chrono>
#include <system_error>

#include "core/cancel.h"
#include "core/json.h"
#include "core/unicode_text.h"
#include "launcher/base/active_jobs.h"
#include "launcher/base/best_effort.h"
#include "launcher/base/job_context.h"
#include "launcher/content/catalog_query.h"
#include "launcher/content/modrinth.h"
#include "launcher/instances/instance_library.h"
#include "launcher/instances/instances.h"
#include "launcher/modpacks/export/exporter.h"
#include "launcher/modpacks/export/hashes.h"
#include "launcher/modpacks/export/lookup.h"
#include "launcher/modpacks/export/plan.h"
#include "platform/platform.h"

namespace vorn {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

// Claimed by pack_export_run, released by ExportGuard and read by pack_export_cancel.
std::atomic<bool> export_running{false};

namespace {

// The two limits count characters, not bytes, and apply after trimming.
constexpr std::size_t kNameChars = 120;
constexpr std::size_t kVersionChars = 40;
constexpr std::string_view kDefaultVersion = "1.0.0";
constexpr std::string_view kNothingToExport = "Нечего выгружать — отметь хотя бы одну папку";
constexpr auto kIconTimeout = std::chrono::seconds(15);
constexpr std::size_t kIconMaxBytes = 4 * 1024 * 1024;

// The four folders a server pack is made of, whatever was chosen.
const std::vector<std::string> kServerSelection = {"mods", "config", "defaultconfigs", "kubejs"};

// These words are saved in the preset, so parse_export_settings must accept each of them; the same
// holds for format_text.
std::string_view target_text(ExportTarget t) {
  return t == ExportTarget::Server ? "server" : "mrpack";
}
std::string_view format_text(ServerPackFormat f) {
  return f == ServerPackFormat::Folder ? "folder" : "zip";
}

fs::path export_preset_path(const fs::path& game_dir) {
  return game_dir / ".vorn" / "export.json";
}

// Releases both flags when the run ends in any way, the cancel flag first.
class ExportGuard {
 public:
  ExportGuard() = default;
  ~ExportGuard() {
    // With export_running still set no new run can start, so this store cannot wipe a cancel meant
    // for the next one. A request slipping in between the two stores is cleared when the next run
    // begins.
    export_cancel_requested.store(false);
    export_running.store(false);
  }
  ExportGuard(const ExportGuard&) = delete;
  ExportGuard& operator=(const ExportGuard&) = delete;
};

struct ExportJob {
  JobContext context;  // the export's own cancel and phase
  ExportInstanceInfo info;
  InstanceLoader loader;
  ExportSettings settings;  // name and version after their rules
};

// Steps wrapped in TRY end the run with their error, and pack_export_run turns that into the
// closing progress message. Only success is reported from here.
Result<ExportReport> run_pack_export(const ExportJob& job) {
  const ExportSettings& s = job.settings;
  const bool server = s.target == ExportTarget::Server;
  // Points into job, which therefore has to outlive the progress object.
  const ExportProgress progress{&job.context.app};

  // The preset is kept even when the run fails later.
  best_effort(core::save_json_atomic(export_preset_path(job.info.game_dir), to_json(s)),
              "настройки экспорта");
  job.context.report("progress.exportCollecting", json{{"name", s.name}});

  json dependencies;
  // Done before the hashing, so that a loader that cannot be expressed as dependencies fails the
  // run early. A server pack leaves this null and does not use it.
  if (!server) dependencies = TRY(mrpack_dependencies(job.loader));

  // A server pack ignores the chosen list. For an mrpack an unset list means the tree's default
  // nodes, while an empty list is taken as it stands and not replaced by the defaults.
  std::vector<std::string> selection;
  if (server) {
    selection = kServerSelection;
  } else if (s.selected) {
    selection = *s.selected;
  } else {
    for (const ExportTreeNode& node : build_export_tree(job.info.game_dir))
      if (node.default_on) selection.push_back(node.path);
  }

  const HashedExport hashed = TRY(hash_export_files(job.info.game_dir, selection, progress));
  // Ends the run before the lookup and before the output folder is asked for.
  if (hashed.files.empty()) return fail(std::string(kNothingToExport));

  job.context.report("progress.exportLookup");
  // Files without a SHA-1 stay in the export but are not looked up.
  std::vector<std::string> sha1s;
  for (const ExportFile& f : hashed.files)
    if (f.sha1) sha1s.push_back(*f.sha1);
  // The lookup answers no error: when it is not online the export goes on and the report is marked
  // offline.
  const ExportLookup lookup = lookup_export_hashes(sha1s);
  // Picks up a cancel requested during the lookup, before the planning and writing start.
  TRY(job.context.check_cancel());

  const fs::path folder = TRY(export_output_folder());
  // Used for file names only; the index below keeps the name as typed.
  const std::string safe = sanitize_export_name(s.name);

  ExportReport report;
  report.target = s.target;
  report.offline = !lookup.online;
  report.minecraft = job.loader.minecraft;
  report.loader = job.loader.loader;
  report.loader_version = job.loader.loader_version;

  WrittenExport written;
  if (server) {
    const ServerPlan plan = plan_server_pack(hashed.files, lookup);
    report.mods = plan.mods;
    report.client_only = plan.client_only;
    const bool as_folder = s.server_format == ServerPackFormat::Folder;
    // With safe as "Pack" the name is "Pack-server", with the extension "zip" for an archive and
    // no extension for a folder.
    const ExportDestination destination{
        folder, safe + "-server", as_folder ? std::nullopt : std::optional<std::string>("zip")};
    written = TRY(write_server_pack(progress, destination, as_folder, plan.files));
  } else {
    std::optional<std::string> icon;
    // An unset choice counts as yes. A failed download leaves the icon empty and does not stop the
    // export.
    if (s.include_icon.value_or(true) && job.info.icon_url)
      icon = download_export_icon(*job.info.icon_url);
    const MrpackPlan plan = plan_mrpack_export(hashed.files, lookup);
    // Linked files are listed in the pack's index, embedded ones are handed to the writer to go
    // into the pack itself.
    report.linked = static_cast<std::uint32_t>(plan.index_files.size());
    report.embedded = static_cast<std::uint32_t>(plan.embed.size());
    const json index = {{"formatVersion", 1},        {"game", "minecraft"},
                        {"versionId", s.version},    {"name", s.name},
                        {"files", plan.index_files}, {"dependencies", dependencies}};
    // Sanitized again because the version is joined on as typed: "Pack" and "1.0.0" give "Pack
    // 1.0.0".
    const ExportDestination destination{folder, sanitize_export_name(safe + " " + s.version),
                                        "mrpack"};
    written = TRY(write_mrpack(progress, destination, index, icon, plan.embed));
  }
  // Files can be skipped while hashing and again while writing, so both counts are added.
  report.skipped = hashed.skipped + written.skipped;
  // A path need not be valid UTF-8, and by default the JSON library throws when it dumps a string
  // that is not.
  report.path = core::utf8_lossy(written.path.string());
  report.file_name = core::utf8_lossy(written.path.filename().string());

  job.context.report(1, 1, "progress.exportDone", json{{"file", report.file_name}},
                     ProgressVariant::Success);
  return report;
}

}  // namespace

Result<ExportSettings> parse_export_settings(const json& value) {
  if (!value.is_object()) return fail(core::json_type_error(value, "struct ExportSettings"));
  ExportSettings s;
  // An absent key leaves the target untouched, so the value it held before the call serves as the
  // default. A value of another type is an error.
  auto text = [&](const char* key, std::string& out) -> Result<void> {
    const json* v = core::json_member(value, key);
    if (!v) return {};
    if (!v->is_string()) return fail(core::json_type_error(*v, "a string"));
    out = v->get<std::string>();
    return {};
  };
  TRY(text("name", s.name));
  TRY(text("version", s.version));
  // Null counts as unset, which differs from an empty list: unset later selects the default
  // folders, empty selects none.
  if (const json* v = core::json_member(value, "selected"); v && !v->is_null()) {
    if (!v->is_array()) return fail(core::json_type_error(*v, "a sequence"));
    std::vector<std::string> list;
    for (const json& item : *v) {
      if (!item.is_string()) return fail(core::json_type_error(item, "a string"));
      list.push_back(item.get<std::string>());
    }
    s.selected = std::move(list);
  }
  // Only "server" and "folder" assign the enums below; "mrpack" and "zip" are accepted and leave
  // the struct's initial values.
  std::string target = "mrpack", format = "zip";
  TRY(text("target", target));
  TRY(text("serverFormat", format));
  if (target == "server")
    s.target = ExportTarget::Server;
  else if (target != "mrpack")
    return fail("unknown variant \"" + target + "\", expected \"mrpack\" or \"server\"");
  if (format == "folder")
    s.server_format = ServerPackFormat::Folder;
  else if (format != "zip")
    return fail("unknown variant \"" + format + "\", expected \"zip\" or \"folder\"");
  if (const json* v = core::json_member(value, "includeIcon"); v && !v->is_null()) {
    if (!v->is_boolean()) return fail(core::json_type_error(*v, "a boolean"));
    s.include_icon = v->get<bool>();
  }
  return s;
}

// An unset selection or icon choice is written in a form the parser reads back as unset, so a
// saved preset keeps that state.
ordered_json to_json(const ExportSettings& s) {
  ordered_json out;
  out["name"] = s.name;
  out["version"] = s.version;
  out["selected"] = nullable_json(s.selected);
  out["target"] = target_text(s.target);
  out["serverFormat"] = format_text(s.server_format);
  out["includeIcon"] = nullable_json(s.include_icon);
  return out;
}

// A preset that is absent, is not valid JSON or breaks the settings' rules counts as no preset, so
// it cannot block the overview.
std::optional<ExportSettings> load_saved_export_settings(const fs::path& game_dir) {
  auto text = core::read_file(export_preset_path(game_dir));
  if (!text) return std::nullopt;
  auto value = core::parse_json_strict(*text);
  if (!value) return std::nullopt;
  auto settings = parse_export_settings(*value);
  if (!settings) return std::nullopt;
  return std::move(*settings);
}

Result<ExportInstanceInfo> export_instance_info(std::string_view row_id) {
  const ResolvedRow row = TRY(resolve_instance_row(row_id));
  const LibraryView library = TRY(list_instance_rows());
  ExportInstanceInfo info;
  info.source_version_id = row.source_version_id;
  info.game_dir = row.game_dir;
  // Stands as the label when the row is not in the library list or its own label is blank.
  info.label = row.source_version_id;
  for (const InstanceRow& r : library.rows) {
    if (r.row_id != row_id) continue;
    // Trimmed only for the test: the label is kept as written, and pack_export_run trims it when
    // it serves as the pack name.
    if (!core::trim_unicode(r.label).empty()) info.label = r.label;
    if (r.icon_url && r.icon_url->starts_with("https://")) info.icon_url = r.icon_url;
    break;
  }
  return info;
}

// Fails only when the row or the library cannot be read. A missing preset gives a null "saved",
// and a present one is parsed and written anew, so keys unknown to the parser are dropped.
Result<ordered_json> load_export_overview(std::string_view row_id) {
  const ExportInstanceInfo info = TRY(export_instance_info(row_id));
  const InstanceLoader loader = detect_instance_loader(info.source_version_id);
  ordered_json tree = ordered_json::array();
  for (const ExportTreeNode& node : build_export_tree(info.game_dir)) tree.push_back(to_json(node));
  const auto saved = load_saved_export_settings(info.game_dir);
  ordered_json out;
  out["label"] = info.label;
  out["iconUrl"] = nullable_json(info.icon_url);
  out["minecraft"] = loader.minecraft;
  out["loader"] = nullable_json(loader.loader);
  out["loaderVersion"] = nullable_json(loader.loader_version);
  out["tree"] = std::move(tree);
  out["saved"] = saved ? to_json(*saved) : ordered_json();
  return out;
}

// A server run fills mods and clientOnly, an mrpack run linked and embedded; the other pair keeps
// the struct's initial values.
ordered_json to_json(const ExportReport& r) {
  ordered_json out;
  out["path"] = r.path;
  out["fileName"] = r.file_name;
  out["target"] = target_text(r.target);
  out["linked"] = r.linked;
  out["embedded"] = r.embedded;
  out["skipped"] = r.skipped;
  out["mods"] = r.mods;
  out["clientOnly"] = r.client_only;
  out["offline"] = r.offline;
  out["minecraft"] = r.minecraft;
  out["loader"] = nullable_json(r.loader);
  out["loaderVersion"] = nullable_json(r.loader_version);
  return out;
}

// Returns the same result it reports. An unknown row or a busy exporter is refused before any
// progress is shown.
Result<ExportReport> pack_export_run(AppHandle& app, std::string_view row_id,
                                     const ExportSettings& settings) {
  ExportInstanceInfo info = TRY(export_instance_info(row_id));

  ExportSettings s = settings;
  // Trimmed before the cut, so outer spaces do not use up the limit, and a name of spaces alone
  // falls back to the instance label.
  s.name = std::string(core::utf8_prefix_chars(core::trim_unicode(settings.name), kNameChars));
  if (s.name.empty()) s.name = core::trim_unicode_copy(info.label);
  s.version =
      std::string(core::utf8_prefix_chars(core::trim_unicode(settings.version), kVersionChars));
  if (s.version.empty()) s.version = kDefaultVersion;
  InstanceLoader loader = detect_instance_loader(info.source_version_id);

  bool idle = false;
  // Test and claim are one atomic step, so two callers cannot both pass. The refused one returns
  // before a guard exists and so leaves the running export's flags alone.
  if (!export_running.compare_exchange_strong(idle, true))
    return fail(std::string(kExportBusyText));
  const JobContext job{app, export_cancel_requested, "export"};
  Result<ExportReport> result;
  {
    // Declared first and so destroyed last: the active job ends before the flags are released. The
    // block closes ahead of the messages below, so a new export can already start when they are
    // sent.
    const ExportGuard guard;
    export_cancel_requested.store(false);
    const ActiveJob active("выгрузка сборки");
    // The context is copied into the job, which keeps it usable for clear and report afterwards.
    result = run_pack_export(ExportJob{job, std::move(info), std::move(loader), std::move(s)});
  }
  if (result) return result;
  // A cancel removes the progress display instead of showing a failure, yet the caller still
  // receives the Cancelled error.
  if (result.error().is(ErrorKind::Cancelled)) {
    job.clear();
    return result;
  }
  job.report(1, 1, "progress.exportFailed", json{{"error", result.error()}},
             ProgressVariant::Error);
  return result;
}

// Only a request: the run stops at its next check. Without a running export it does nothing.
void pack_export_cancel() {
  if (export_running.load()) export_cancel_requested.store(true);
}

// Only an existing file lying directly in the export folder is revealed. Any other path, or a
// reveal that fails, opens the folder itself.
Result<void> pack_export_reveal(std::string_view path_text) {
  const fs::path folder = TRY(export_output_folder());
  const fs::path path(path_text);
  if (path.has_parent_path() && core::same_path(path.parent_path(), folder) &&
      core::exists_following(path)) {
    if (platform::reveal_file(path)) return {};
  }
  return platform::open_path(folder);
}

std::optional<std::string> download_export_icon(std::string_view url) {
  if (!url.starts_with("https://")) return std::nullopt;
  auto catalogue = modrinth_client();
  if (!catalogue) return std::nullopt;
  // An own set of options taken from the catalogue's client, so the shorter timeouts below apply
  // to this download alone.
  core::http::ClientOptions options = catalogue->options();
  options.timeout = kIconTimeout;
  options.connect_timeout = kIconTimeout;
  const core::http::Client client(std::move(options));
  auto response = client.get(url);
  // A response can arrive with an error status, so its body must not be taken for an image.
  if (!response || response->status >= 400) return std::nullopt;
  // A body of exactly 4194304 bytes still passes.
  if (response->body.size() > kIconMaxBytes) return std::nullopt;
  return std::move(response->body);
}

}  // namespace vorn
