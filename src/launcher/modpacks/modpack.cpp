#include "launcher/modpacks/modpack.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <system_error>

#include "core/cancel.h"
#include "core/download.h"
#include "core/fs_util.h"
#include "core/hash.h"
#include "core/json.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "launcher/base/active_jobs.h"
#include "launcher/base/best_effort.h"
#include "launcher/base/console_bus.h"
#include "launcher/base/job_context.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/base/storage.h"
#include "launcher/content/modrinth.h"
#include "launcher/install/version_install.h"
#include "launcher/instances/controls_copy.h"
#include "launcher/instances/instance_copies.h"
#include "launcher/instances/instances.h"
#include "launcher/modpacks/modpack_format.h"
#include "platform/platform.h"

namespace vorn {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr std::size_t kParallelFiles = 8;
constexpr std::string_view kChecksumText = "Файл скачался с ошибкой (не совпала контрольная сумма)";
constexpr std::string_view kNoDownloadText = "Не удалось скачать файл";
// Overrides may unpack to this many times the archive's size (text compresses well, but no real
// pack comes near this), or to this much whatever the archive's size.
constexpr std::uint64_t kMaxUnpackRatio = 100;
constexpr std::uint64_t kUnpackFloorBytes = std::uint64_t{16} << 20;

// ---- Downloads with fallback addresses ----

// One file with the addresses to try in order.
struct FallbackFile {
  std::vector<std::string> urls;
  fs::path dest;
  std::optional<std::string> sha1;
  std::optional<std::uint64_t> size;
};

// What a landed file's own check says: nothing, or a fault (final: no other address helps).
struct LandedFault {
  std::string text;
  bool final = false;
};
using OnLanded = std::function<std::optional<LandedFault>(std::size_t index)>;

struct FallbackFailure {
  std::size_t index;
  std::string text;
};

// The texts of a failed download, as the catalogue's own downloads word them.
std::string download_failure_text(const core::DownloadFailure& f) {
  switch (f.kind) {
    case core::DownloadFailureKind::Checksum:
      return std::string(kChecksumText);
    case core::DownloadFailureKind::Size:
      return "Файл скачался с ошибкой (не совпал размер)";
    case core::DownloadFailureKind::HttpStatus:
      return "Сервер ответил " + std::to_string(f.status);
    default:
      return f.text;
  }
}

// Each file from its first address, a file that failed from its next one, a round per address,
// every round one batch. Answers the first file that failed at its last address (or a cancel).
Result<void> download_with_fallbacks(const core::http::Client& client,
                                     const std::vector<FallbackFile>& files,
                                     core::CancelToken cancel, const OnLanded& on_landed,
                                     std::optional<FallbackFailure>& failed) {
  std::vector<std::size_t> pending(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) pending[i] = i;
  // A file that fails everywhere is reported by its first address's fault: the mirror's 404
  // after a checksum failure says nothing of what went wrong.
  std::vector<std::optional<std::string>> first_fault(files.size());
  for (std::size_t round = 0; !pending.empty(); ++round) {
    std::vector<core::DownloadItem> items;
    for (std::size_t i : pending)
      items.push_back({files[i].urls[round], files[i].dest, files[i].sha1, files[i].size});
    std::vector<std::optional<LandedFault>> faults(pending.size());
    core::DownloadOptions options;
    options.concurrency = kParallelFiles;
    options.cancel = cancel;
    options.byte_counter = &downloaded_bytes_total;
    options.describe_error = [](const core::DownloadItem&, const core::DownloadFailure& f) {
      return download_failure_text(f);
    };
    options.on_file_done = [&](std::size_t, std::size_t, const core::DownloadItem& item) {
      // The batch answers with its own item; its place in the batch names the file.
      const auto at = static_cast<std::size_t>(&item - items.data());
      faults[at] = on_landed(pending[at]);
    };
    auto missed = core::download_many(client, items, options, core::keep_going);
    if (cancel.requested()) return core::cancelled();
    std::vector<std::pair<std::size_t, std::string>> retry;  // pending slot, text
    for (const auto& m : missed) {
      if (m.failure.kind == core::DownloadFailureKind::Cancelled) return core::cancelled();
      retry.emplace_back(m.index, m.failure.text);
    }
    for (std::size_t at = 0; at < faults.size(); ++at) {
      if (!faults[at]) continue;
      if (faults[at]->final) {
        failed = FallbackFailure{pending[at], faults[at]->text};
        return {};
      }
      retry.emplace_back(at, faults[at]->text);
    }
    std::sort(retry.begin(), retry.end());
    std::vector<std::size_t> next;
    for (const auto& [at, text] : retry) {
      const std::size_t i = pending[at];
      if (!first_fault[i]) first_fault[i] = text;
      if (round + 1 >= files[i].urls.size()) {
        failed = FallbackFailure{i, *first_fault[i]};
        return {};
      }
      next.push_back(i);
    }
    pending = std::move(next);
  }
  return {};
}

// The addresses to try for a file: those on a host it may come from, in order, then the
// mirror's copies of those on the catalogue's file host (only when the bytes can be checked).
std::vector<std::string> file_candidates(const std::vector<std::string>& urls, bool checkable,
                                         bool (*allowed)(std::string_view)) {
  std::vector<std::string> out;
  for (const auto& url : urls) {
    if (allowed(url))
      out.push_back(url);
    else
      launcher_log_write("Сборка: не качаю файл не с разрешённого хоста: " + url);
  }
  if (checkable) {
    const std::size_t direct = out.size();
    for (std::size_t i = 0; i < direct; ++i)
      if (auto mirror = catalogue_mirror_url(out[i])) out.push_back(std::move(*mirror));
  }
  return out;
}

// ---- The catalogue version and its pack file ----

Result<json> choose_catalogue_version(const core::http::Client& client,
                                      const std::string& project_id,
                                      const std::optional<std::string>& version_id) {
  if (version_id) {
    const json version = TRY(modrinth_get_json(client, "/version/" + percent_encode(*version_id)));
    if (core::json_opt_string(version, "project_id") != project_id)
      return fail("Эта версия не от этой сборки");
    return version;
  }
  const json list =
      TRY(modrinth_get_json(client, "/project/" + percent_encode(project_id) + "/version"));
  if (!list.is_array() || list.empty()) return fail("У сборки нет версий для скачивания");
  for (const json& v : list)
    if (core::json_opt_string(v, "version_type") == "release") return v;
  return list.front();
}

struct PackFile {
  std::string url;
  std::string sha1;
  std::optional<std::uint64_t> size;
};

Result<PackFile> choose_pack_file(const json& version) {
  const json* file = primary_version_file(version);
  if (!file) return fail("У сборки нет файла");
  auto url = file->is_object() ? core::json_opt_string(*file, "url") : std::nullopt;
  // The pack comes from the catalogue's own hosts over TLS, like every catalogue file.
  if (!url || !is_catalogue_file_url(*url)) return fail("У сборки нет ссылки");
  const json* hashes = core::json_object(*file, "hashes");
  return PackFile{*url, hashes ? core::json_string(*hashes, "sha1") : "",
                  core::json_opt_u64(*file, "size")};
}

// The pack streamed to a file of the launcher's own (never into memory), in a folder of this
// install's own ("<pid>-<n>" under launcher/modpacks), removed afterwards with the folder.
class StagedPack {
 public:
  explicit StagedPack(fs::path folder) : folder_(std::move(folder)) {}
  ~StagedPack() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  StagedPack(const StagedPack&) = delete;
  StagedPack& operator=(const StagedPack&) = delete;
  fs::path path() const { return folder_ / "pack.mrpack"; }

 private:
  fs::path folder_;
};

// What installs killed midway left under launcher/modpacks (their process is gone): the pack
// and its partial downloads.
void remove_leftover_packs(const fs::path& staging_dir) {
  std::error_code ec;
  for (fs::directory_iterator it(staging_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::size_t dash = name.find('-');
    if (dash == 0 || dash > 9 || name.find_first_not_of("0123456789") != dash) continue;
    const auto writer = static_cast<pid_t>(std::stol(name.substr(0, dash)));
    if (writer == ::getpid() || !core::writer_gone(writer)) continue;
    std::error_code gone;
    fs::remove_all(it->path(), gone);
  }
}

Result<void> download_pack(const core::http::Client& client, const PackFile& file,
                           const fs::path& dest, core::CancelToken cancel) {
  FallbackFile f{file_candidates({file.url}, !file.sha1.empty(), is_catalogue_file_url), dest,
                 std::nullopt, file.size};
  if (!file.sha1.empty()) f.sha1 = file.sha1;
  std::optional<FallbackFailure> failed;
  TRY(download_with_fallbacks(
      client, {f}, cancel, [](std::size_t) { return std::nullopt; }, failed));
  if (failed) return fail(failed->text);
  return {};
}

// ---- The pack's plan, checked before anything is written ----

struct PlannedFile {
  const PackIndexEntry* entry;
  fs::path relative;  // inside the game folder
  std::vector<std::string> urls;
};

struct PlannedOverride {
  std::string entry;
  fs::path relative;
  std::uint64_t size;  // as the archive declares it; the extraction stops there
};

struct PackPlan {
  std::vector<PackIndexEntry> entries;
  std::vector<PlannedFile> files;
  std::vector<PlannedOverride> overrides;
};

std::string strange_path(std::string_view path) {
  return "Странный путь в сборке: " + std::string(path);
}

// Rounded up, without wrapping round for sizes near the top of the range.
std::string mib_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  return std::to_string(bytes / kMiB + (bytes % kMiB != 0 ? 1 : 0)) + " МиБ";
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > ~std::uint64_t{0} - a ? ~std::uint64_t{0} : a + b;
}

Result<void> plan_pack(const OpenedPack& pack, PackPlan& plan) {
  plan.entries = read_pack_index_entries(pack.index);
  for (const PackIndexEntry& e : plan.entries) {
    auto relative = check_pack_path(fs::path(), e.path);
    if (!relative) return fail(strange_path(e.path));
    // Nothing is fetched unverified: the format gives every file both digests.
    if (!is_hex_digest(e.sha1, 40) || !e.sha512 || !is_hex_digest(*e.sha512, 128))
      return fail(e.path + ": в сборке нет контрольной суммы файла (sha1 и sha512)");
    if (is_launcher_record_path(*relative)) {
      launcher_log_write("Сборка: пропускаю файл в папке лаунчера: " + e.path);
      continue;
    }
    PlannedFile f{&e, std::move(*relative), file_candidates(e.downloads, true, is_pack_file_host)};
    if (f.urls.empty()) return fail(e.path + ": " + std::string(kNoDownloadText));
    plan.files.push_back(std::move(f));
  }
  for (PackOverride& o : pack_overrides(pack.zip.entries())) {
    auto relative = check_pack_path(fs::path(), o.relative);
    if (!relative) {
      launcher_log_write("Сборка: пропускаю файл со странным путём: " + o.entry);
      continue;
    }
    if (is_launcher_record_path(*relative)) {
      launcher_log_write("Сборка: пропускаю файл в папке лаунчера: " + o.entry);
      continue;
    }
    plan.overrides.push_back(PlannedOverride{std::move(o.entry), std::move(*relative), o.size});
  }
  return {};
}

// What the pack would write, measured before anything is: the overrides' declared sizes
// against the archive they come from, and everything against the free space.
Result<void> check_pack_room(const PackPlan& plan, std::uint64_t archive_bytes,
                             const fs::path& games_root) {
  std::uint64_t overrides = 0;
  for (const PlannedOverride& o : plan.overrides) overrides = saturating_add(overrides, o.size);
  const std::uint64_t ratio_cap = archive_bytes > ~std::uint64_t{0} / kMaxUnpackRatio
                                      ? ~std::uint64_t{0}
                                      : archive_bytes * kMaxUnpackRatio;
  if (overrides > std::max(ratio_cap, kUnpackFloorBytes))
    return fail("Сборка подозрительно сжата: из архива в " + mib_text(archive_bytes) +
                " получилось бы " + mib_text(overrides) + " файлов");
  std::uint64_t needed = overrides;
  for (const PlannedFile& f : plan.files)
    needed = saturating_add(needed, f.entry->size.value_or(0));
  auto volume = platform::volume_info(games_root);
  if (volume && needed > volume->free_bytes)
    return fail("Не хватает места на диске: сборке нужно " + mib_text(needed) + ", свободно " +
                mib_text(volume->free_bytes));
  return {};
}

// ---- Filling the new copy ----

// A checked file moved from the staging folder to its place in the instance.
Result<void> move_into_place(const fs::path& game_dir, const fs::path& staged,
                             const fs::path& relative) {
  const fs::path target = game_dir / relative;
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return fail(io_error_text(ec));
  if (!pack_target_free_of_links(game_dir, target))
    return fail(strange_path(relative.generic_string()));
  fs::rename(staged, target, ec);
  if (ec) return fail(io_error_text(ec));
  return {};
}

Result<void> fill_copy(const JobContext& job, const core::http::Client& client,
                       const fs::path& game_dir, const PackPlan& plan, const OpenedPack& pack,
                       const std::string& name) {
  const core::CancelToken cancel = job.cancel;
  const fs::path staging = game_dir / ".vorn" / "pack-staging";
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{staging};

  std::vector<FallbackFile> files;
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    const PackIndexEntry& e = *plan.files[i].entry;
    FallbackFile f{plan.files[i].urls, staging / ("f" + std::to_string(i)), std::nullopt, e.size};
    if (!e.sha1.empty()) f.sha1 = e.sha1;
    files.push_back(std::move(f));
  }
  const auto total = static_cast<std::uint32_t>(files.size());
  std::uint32_t done = 0;
  auto on_landed = [&](std::size_t i) -> std::optional<LandedFault> {
    const PackIndexEntry& e = *plan.files[i].entry;
    if (e.sha512) {
      auto digest = core::hash_file_hex(core::HashKind::Sha512, files[i].dest);
      if (!digest) return LandedFault{digest.error(), true};
      if (!core::ascii_iequals(*digest, *e.sha512)) {
        std::error_code ec;
        fs::remove(files[i].dest, ec);
        return LandedFault{std::string(kChecksumText), false};
      }
    }
    if (auto moved = move_into_place(game_dir, files[i].dest, plan.files[i].relative); !moved)
      return LandedFault{moved.error(), true};
    ++done;
    job.report(done, total, "progress.modpackFiles",
               json{{"name", name}, {"done", done}, {"total", total}},
               ProgressVariant::Determinate);
    return std::nullopt;
  };
  std::optional<FallbackFailure> failed;
  TRY(download_with_fallbacks(client, files, cancel, on_landed, failed));
  if (failed) return fail(plan.files[failed->index].entry->path + ": " + failed->text);

  for (std::size_t i = 0; i < plan.overrides.size(); ++i) {
    if (cancel) return core::cancelled();
    const PlannedOverride& o = plan.overrides[i];
    // Streamed through a name of its own, so no entry's temporary file meets another's.
    const fs::path staged = staging / ("o" + std::to_string(i));
    std::error_code ec;
    fs::create_directories(staging, ec);
    if (ec) return fail(io_error_text(ec));
    TRY(pack.zip.extract_to(o.entry, staged, o.size));
    TRY(move_into_place(game_dir, staged, o.relative));
  }
  return {};
}

std::string modpack_record_text(const std::string& name, const std::string& project_id,
                                const std::string& version_id) {
  ordered_json record;
  record["name"] = name;
  record["projectId"] = project_id;
  record["versionId"] = version_id;
  return record.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

ordered_json summary_of(const json& v) {
  ordered_json out;
  out["id"] = core::json_string(v, "id");
  out["name"] = core::json_string(v, "name");
  out["versionNumber"] = core::json_string(v, "version_number");
  out["versionType"] = core::json_string(v, "version_type", "release");
  ordered_json games = ordered_json::array(), loaders = ordered_json::array();
  if (const json* g = core::json_member(v, "game_versions"))
    for (const auto& s : json_string_list(*g)) games.push_back(s);
  if (const json* l = core::json_member(v, "loaders"))
    for (const auto& s : json_string_list(*l)) loaders.push_back(s);
  out["gameVersions"] = std::move(games);
  out["loaders"] = std::move(loaders);
  out["published"] = core::json_string(v, "date_published");
  return out;
}

}  // namespace

ordered_json to_json(const ModpackInstallResult& r) {
  ordered_json out;
  out["rowId"] = r.row_id;
  out["label"] = r.label;
  out["versionId"] = r.version_id;
  // Told only when some were skipped, as the install's own answer does.
  if (r.skipped_assets) out["skippedAssets"] = r.skipped_assets;
  return out;
}

std::optional<std::string> fetch_project_icon_url(const core::http::Client& client,
                                                  std::string_view project_id) {
  auto project = modrinth_get_json(client, "/project/" + percent_encode(project_id));
  if (!project || !project->is_object()) return std::nullopt;
  auto icon = core::json_opt_string(*project, "icon_url");
  if (!icon || !icon->starts_with("https://")) return std::nullopt;
  return icon;
}

Result<ModpackInstallResult> install_modpack(AppHandle& app, const std::string& project_id,
                                             const std::string& title,
                                             const std::optional<std::string>& version_id) {
  const core::http::Client client = TRY(modrinth_client());
  // One cancel for the whole install: minecraft_operation_cancel stops it at any stage.
  const JobContext job = begin_operation(app, "modpack");
  const core::CancelToken cancel = job.cancel;
  job.report("progress.modpackDownloading", json{{"title", title}});

  const json version = TRY(choose_catalogue_version(client, project_id, version_id));
  const PackFile file = TRY(choose_pack_file(version));
  const fs::path staging_dir = TRY(launcher_dir()) / "modpacks";
  remove_leftover_packs(staging_dir);
  const StagedPack staged(staging_dir /
                          (std::to_string(::getpid()) + "-" + prefixed_hex_id('p', random_u64())));
  TRY(download_pack(client, file, staged.path(), cancel));
  const OpenedPack pack = TRY(open_modpack(staged.path()));

  const json* deps_value = core::json_member(pack.index, "dependencies");
  const json deps = deps_value ? *deps_value : json::object();
  const std::string game_version = TRY(read_pack_dependencies(deps));
  std::string name = title;
  if (auto n = core::json_opt_string(pack.index, "name"); n && !core::trim_unicode(*n).empty())
    name = *n;
  std::string label = name;
  if (auto number = core::json_opt_string(version, "version_number"); number && !number->empty())
    label += " " + *number;

  PackPlan plan;
  TRY(plan_pack(pack, plan));
  const HomePersist settings = TRY(load_launcher_settings());
  const fs::path games_root = TRY(games_root_dir(settings.minecraft_directory));
  {
    std::error_code ec;
    const std::uint64_t archive_bytes = fs::file_size(staged.path(), ec);
    if (ec) return fail(io_error_text(ec));
    TRY(check_pack_room(plan, archive_bytes, games_root));
  }
  if (cancel) return core::cancelled();

  job.report("progress.installingMinecraft", json{{"version", game_version}});
  const InstalledVersion game = TRY(install_version_under(
      app, game_version, settings, InstallRequest{cancel, pack_loader_version(deps), games_root}));
  const auto icon = fetch_project_icon_url(client, project_id);
  // In the library only once its files are in place: a failed, cancelled or killed install
  // leaves no half-filled instance behind.
  UnfinishedCopy copy = TRY(begin_instance_copy(game_version, label, icon));
  TRY(fill_copy(job, client, copy.folder(), plan, pack, name));

  copy_controls_from_last_played(copy.folder(), false);
  best_effort(core::write_file_atomic(
                  copy.folder() / ".vorn" / "modpack.json",
                  modpack_record_text(name, project_id, core::json_string(version, "id"))),
              "запись о сборке " + copy.folder().string());
  const NewInstanceCopy made = TRY(finish_instance_copy(copy));
  job.report(1, 1, "progress.modpackDone", json{{"name", label}}, ProgressVariant::Success);
  return ModpackInstallResult{made.id, label, game_version, game.skipped_assets};
}

Result<ModpackInstallResult> modpack_install(AppHandle& app, const std::string& project_id,
                                             const std::string& title,
                                             const std::optional<std::string>& version_id) {
  const ActiveJob active("установка сборки");
  auto result = install_modpack(app, project_id, title, version_id);
  if (!result) {
    // The window words the failure in its own language; the log keeps what went wrong.
    if (!result.error().is(ErrorKind::Cancelled))
      launcher_log_write("Сборка «" + title + "» не поставилась: " + result.error());
    JobContext{app, {}, "modpack"}.report(1, 1, "progress.modpackFailed",
                                          json{{"error", result.error()}}, ProgressVariant::Error);
  }
  return result;
}

Result<ordered_json> modpack_versions(std::string_view project_id) {
  const core::http::Client client = TRY(modrinth_client());
  const json list =
      TRY(modrinth_get_json(client, "/project/" + percent_encode(project_id) + "/version"));
  ordered_json out = ordered_json::array();
  if (!list.is_array()) return out;
  for (const json& v : list)
    if (!core::json_string(v, "id").empty()) out.push_back(summary_of(v));
  return out;
}

Result<std::uint32_t> instances_backfill_icons() {
  const core::http::Client client = TRY(modrinth_client());
  const HomePersist settings = TRY(load_launcher_settings());
  const InstancesManifest manifest = TRY(load_instances_manifest());
  std::uint32_t found = 0;
  for (const InstanceCopyRecord& copy : manifest.copies) {
    if (copy.icon_url || !is_copy_id(copy.id)) continue;
    auto folder = instances_copies_dir(settings.minecraft_directory, copy.id);
    if (!folder) continue;
    auto text = core::read_file(*folder / ".vorn" / "modpack.json");
    if (!text) continue;
    auto record = core::parse_json(*text);
    if (!record) continue;
    auto project = core::json_opt_string(*record, "projectId");
    if (!project) continue;
    auto icon = fetch_project_icon_url(client, *project);
    if (!icon) continue;
    {
      // Read again right before the change, so what others saved meanwhile stays.
      std::lock_guard lock(instances_manifest_mutex());
      InstancesManifest fresh = TRY(load_instances_manifest());
      auto it = std::find_if(fresh.copies.begin(), fresh.copies.end(),
                             [&](const InstanceCopyRecord& c) { return c.id == copy.id; });
      if (it != fresh.copies.end()) {
        it->icon_url = *icon;
        TRY(save_instances_manifest(fresh));
      }
    }
    ++found;
  }
  return found;
}

}  // namespace vorn
