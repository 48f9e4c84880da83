/*
 * Installs catalogue projects into an instance and keeps the record of installed content in step
 * with the files on disk. An install works through a stack of projects: a version is chosen, its
 * file downloaded, the record changed, and the version's dependencies are pushed for later turns.
 * Data packs take a separate route into one world, or the ordinary one when no world is given. In
 * each route the file is in place before the record names it. The same record also yields the
 * links between mods, with dependency lists it lacks fetched from the catalogue in batches.
 */
#include "launcher/content/content_deps.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include "core/fs_util.h"
#include "core/json.h"
#include "core/unicode_text.h"
#include "launcher/base/broken_files.h"
#include "launcher/base/console_bus.h"
#include "launcher/base/job_context.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/running_games.h"
#include "launcher/content/content_updates.h"
#include "launcher/content/modrinth.h"
#include "launcher/instances/instances.h"

namespace vorn {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kPhase = "content";
constexpr std::size_t kVersionsPerRequest = 80;
constexpr std::string_view kNoLoaderText =
    "Моды не работают в обычной версии без загрузчика — выбери сборку с Fabric, Forge, NeoForge "
    "или Quilt.";

// A recorded dependency that is already there: its file in place, or switched off and
// switched back on (the player asked for a project that needs it).
bool dependency_present(const fs::path& game_dir, const std::string& project_id) {
  // Read anew for each dependency, because the installs of the same run keep changing the record.
  const InstalledContent content = load_installed_content(game_dir);
  auto it = content.find(project_id);
  if (it == content.end()) return false;
  auto enabled = content_entry_path(game_dir, it->second);
  if (!enabled) return false;
  if (core::is_file_following(*enabled)) return true;
  const fs::path disabled = disabled_content_path(game_dir, it->second);
  // A recorded project with neither form on disk counts as absent, so it is downloaded again.
  if (!core::is_file_following(disabled)) return false;
  std::error_code ec;
  fs::rename(disabled, *enabled, ec);
  // A failed rename also answers absent, and the caller then installs the project afresh.
  if (ec) return false;
  launcher_log_write("Моды: зависимость " + project_id + " была выключена — включил её снова (" +
                     enabled->filename().string() + ")");
  return true;
}

// The old entry's files once the new file is in place: its switched-off form always, its
// enabled form when it is another file than the new one.
void remove_replaced_files(const fs::path& game_dir, const InstalledEntry& old,
                           const fs::path& new_file) {
  auto enabled = content_entry_path(game_dir, old);
  if (!enabled) return;
  std::error_code ec;
  fs::path disabled = *enabled;
  disabled += ".disabled";
  fs::remove(disabled, ec);
  // With a-1.jar replaced by a-2.jar the old one goes. When both have one name, the path already
  // holds the new download, and removing it would undo the install.
  if (*enabled != new_file) fs::remove(*enabled, ec);
}

struct VersionFileSource {
  std::string url, sha1;
};
Result<VersionFileSource> version_file_source(const json& file) {
  auto url = core::json_opt_string(file, "url");
  if (!url) return fail("У файла нет ссылки");
  const json* hashes = core::json_object(file, "hashes");
  return VersionFileSource{*url, hashes ? core::json_string(*hashes, "sha1") : ""};
}

// A temporary file of its own beside the target, "<stem>.part" or, when that name is taken,
// "<stem>-2.part" and on: a file already there under any of these names is never touched.
Result<fs::path> write_fresh_part(const fs::path& target, std::string_view bytes) {
  fs::path stem = target;
  stem.replace_extension();
  for (int n = 1; n <= 100; ++n) {
    fs::path part = stem;
    part += (n == 1 ? std::string() : "-" + std::to_string(n)) + ".part";
    // O_EXCL makes the check and the creation one step: an existing name, even a dangling link,
    // gives EEXIST and the next number is tried, up to 100.
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return fail(last_io_error_text());
    // Flushed to disk before the caller renames it, so that after a crash the final name does not
    // stand for data that was never written.
    bool written = core::write_all(fd, bytes) && ::fsync(fd) == 0;
    // Saved at once, since close below can overwrite errno. The value means something only when
    // the write failed.
    int err = errno;
    if (::close(fd) != 0 && written) {
      written = false;
      err = errno;
    }
    if (written) return part;
    ::unlink(part.c_str());
    return fail(io_error_text(err));
  }
  return fail(io_error_text(EEXIST));
}

// A data pack lands in its world through a temporary name and is then moved into place. A
// file already there under its name is replaced only when the record says it is this
// project's own; the same bytes count as landed.
Result<void> place_datapack(const fs::path& game_dir, const std::string& project,
                            const InstalledEntry& entry, const std::string& bytes) {
  const fs::path dir = game_dir / fs::path(entry.folder);
  const fs::path target = dir / entry.file_name;
  const std::string taken = "В этом мире уже лежит другой файл с именем " + entry.file_name +
                            " — убери его и попробуй ещё раз";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(io_error_text(ec));
  const InstalledContent content = load_installed_content(game_dir);
  const auto recorded = content.find(project);
  // Both folder and name must match: a record of the same project in another world does not make
  // this file its own.
  const bool ours = recorded != content.end() && recorded->second.folder == entry.folder &&
                    recorded->second.file_name == entry.file_name;
  if (fs::exists(fs::symlink_status(target, ec))) {
    // The same bytes end the work without a write, whoever put the file there; the caller then
    // records it as this project's.
    if (auto held = core::read_file(target); held && *held == bytes) return {};
    if (!ours) return fail(taken);
  }
  const fs::path part = TRY(write_fresh_part(target, bytes));
  // The project's own file is replaced in one step by rename. Otherwise the no-replace form is
  // needed, because a file may have appeared since the check above; EEXIST then gives the player
  // the same message as that check.
  const int err = ours ? (::rename(part.c_str(), target.c_str()) == 0 ? 0 : errno)
                       : rename_no_replace(part, target);
  if (err == 0) return {};
  ::unlink(part.c_str());
  return fail(err == EEXIST ? taken : io_error_text(err));
}

Result<json> requested_version(const core::http::Client& client, std::string_view project_id,
                               std::string_view version_id) {
  json version = TRY(modrinth_get_json(client, "/version/" + percent_encode(version_id)));
  // A version id on its own would fetch any project's version, so the owner named in the answer
  // must equal project_id, compared as plain text.
  const json* project = core::json_member(version, "project_id");
  if (!project || !project->is_string() || project->get<std::string>() != project_id)
    return fail("Эта версия от другого проекта");
  return version;
}

// One project into its folder and the record; the new file is checked and in place before
// anything of the old one is removed.
struct Landed {
  std::string file_name;
  std::vector<std::string> requires_ids;
};

Result<Landed> land_version(const core::http::Client& client, const fs::path& game_dir,
                            const std::string& project_id, const json& version,
                            const std::string& folder, InstalledEntry entry,
                            const std::function<void(const std::string&)>& on_start) {
  const json* file = primary_version_file(version);
  if (!file) return fail("У версии нет файлов");
  // The name comes from the catalogue and becomes part of a path, so it is checked before target
  // is built.
  const std::string name = TRY(check_mod_file_name(core::json_string(*file, "filename")));
  on_start(core::json_opt_string(version, "name").value_or(name));
  const fs::path target = game_dir / fs::path(folder) / name;
  // A failed download returns here, so the record still names the old version.
  TRY(download_version_file(client, *file, target));

  entry.version_id = core::json_string(version, "id");
  entry.file_name = name;
  entry.folder = folder;
  Landed landed{name, entry.requires_ids.value_or(std::vector<std::string>{})};
  TRY(change_installed_content(game_dir, [&](InstalledContent& content) {
    // The old entry is what tells the old file names, so its files are removed before the
    // assignment below overwrites it.
    if (auto old = content.find(project_id); old != content.end())
      remove_replaced_files(game_dir, old->second, target);
    content[project_id] = entry;
    return true;
  }));
  return landed;
}

}  // namespace

Result<json> choose_project_version(const core::http::Client& client, std::string_view project_id,
                                    const VersionLoader& target, std::string_view project_type) {
  std::string path = "/project/" + percent_encode(project_id) +
                     "/version?game_versions=" + json_array_param({target.game_version});
  if (project_type == "datapack") {
    path += "&loaders=" + json_array_param({"datapack"});
  } else if (project_type == "mod") {
    const std::vector<std::string> loaders = parse_loader_kind(target.loader);
    // Without a loader the query would lose its loader filter and could offer files the instance
    // cannot run, so it fails before the request.
    if (loaders.empty()) return fail(std::string(kNoLoaderText));
    path += "&loaders=" + json_array_param(loaders);
  }
  const json versions = TRY(modrinth_get_json(client, path));
  if (!versions.is_array() || versions.empty())
    return fail("Нет подходящей версии для Minecraft " + target.game_version);
  // The first release in the catalogue's order wins. From beta, release, release the second is
  // taken; from beta, alpha, with no release, the first.
  for (const auto& v : versions)
    if (v.is_object() && core::json_string(v, "version_type") == "release") return v;
  return versions.front();
}

Result<void> download_version_file(const core::http::Client& client, const json& file,
                                   const fs::path& target) {
  const VersionFileSource source = TRY(version_file_source(file));
  return download_to_file(client, {source.url}, source.sha1, target);
}

Result<std::vector<std::string>> install_project_version(
    AppHandle& app, std::string_view row_id, std::string_view project_type,
    std::string_view project_id, const std::optional<std::string>& version_id) {
  const JobContext job{app, {}, kPhase};
  const std::string folder = TRY(content_folder_for_type(project_type));
  const ResolvedRow row = TRY(resolve_instance_row(row_id));
  const VersionLoader target = strip_loader_suffix(row.source_version_id);
  const core::http::Client client = TRY(modrinth_client());

  // Taken from the end, so a version's last dependency is installed first.
  std::vector<std::pair<std::string, bool>> pending = {{std::string(project_id), false}};
  std::set<std::string> seen;
  std::vector<std::string> installed;
  while (!pending.empty()) {
    // A copy, not a reference: pop_back on the next line destroys the element.
    auto [id, dependency] = pending.back();
    pending.pop_back();
    // Breaks cycles and repeats: if A needs B and B needs A, the second A is skipped.
    if (!seen.insert(id).second) continue;
    // The project asked for is never skipped, so asking again reinstalls it. A dependency already
    // there is passed over along with its own requirements.
    if (dependency && dependency_present(row.game_dir, id)) continue;

    json version;
    // The requested version belongs to the first project alone; dependencies get whatever fits the
    // instance.
    if (!dependency && version_id)
      version = TRY(requested_version(client, id, *version_id));
    else
      version = TRY(choose_project_version(client, id, target, project_type));

    InstalledEntry entry;
    entry.dependency = dependency;
    entry.requires_ids =
        project_type == "mod" ? parse_version_dependencies(version) : std::vector<std::string>{};
    entry.game_version = target.game_version;
    entry.loader = target.loader;
    const auto done = static_cast<std::uint32_t>(installed.size());
    // The total is an estimate that moves as dependencies are found: the first project shows 0 of
    // 1, and if it needs two more, the next download shows 1 of 3.
    const auto total = static_cast<std::uint32_t>(installed.size() + pending.size() + 1);
    // An error ends the whole run, yet the projects landed before it stay on disk and in the
    // record.
    Landed landed = TRY(land_version(client, row.game_dir, id, version, folder, std::move(entry),
                                     [&](const std::string& name) {
                                       job.report(done, total, "progress.downloadingName",
                                                  {{"name", name}}, ProgressVariant::Determinate);
                                     }));
    installed.push_back(id);
    for (auto& dep : landed.requires_ids) pending.emplace_back(std::move(dep), true);
  }
  // At least one is installed by now, since the first project either lands or returns an error.
  if (installed.size() == 1)
    job.report(1, 1, "progress.contentDone", json::object(), ProgressVariant::Success);
  else
    job.report(1, 1, "progress.contentDoneMany", {{"n", installed.size()}},
               ProgressVariant::Success);
  return installed;
}

Result<std::vector<std::string>> content_install(AppHandle& app, std::string_view row_id,
                                                 std::string_view project_id,
                                                 std::string_view project_type,
                                                 const std::optional<std::string>& version_id) {
  const std::string row(row_id);
  if (project_type == "mod")
    TRY(refuse_if_instance_running(row, "Установка мода", copy_row_folder(row)));
  auto installed = install_project_version(app, row, project_type, project_id, version_id);
  // install_project_version reports its own success but not its failure; that is left to this
  // wrapper.
  if (!installed)
    JobContext{app, {}, kPhase}.report(1, 1, "progress.contentFailed",
                                       {{"error", installed.error()}}, ProgressVariant::Error);
  return installed;
}

// An unset answer means the catalogue has no such mod: the project is unknown or of another type.
// Other failures stay errors.
Result<std::optional<std::string>> install_missing_mod(AppHandle& app, std::string_view row_id,
                                                       std::string_view project) {
  const core::http::Client client = TRY(modrinth_client());
  auto found = modrinth_get_json(client, "/project/" + percent_encode(project));
  if (!found) {
    if (found.error().is(ErrorKind::NotFound)) return std::nullopt;
    return fail(found.error());
  }
  if (core::json_string(*found, "project_type") != "mod") return std::nullopt;
  // The given word may be a slug; the record is keyed by the id from the answer, so that later
  // lookups by dependency id find it.
  const std::string id = core::json_string(*found, "id", project);
  TRY(install_project_version(app, row_id, "mod", id, std::nullopt));
  return id;
}

std::vector<std::string> list_instance_worlds(const fs::path& game_dir) {
  std::vector<std::pair<std::string, std::string>> worlds;  // lower-case form, name
  std::error_code ec;
  // A missing saves folder or an error midway ends the loop, and what was collected so far is
  // answered.
  for (fs::directory_iterator it(game_dir / "saves", ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // level.dat is what marks a folder as a Minecraft world. Names that are not valid UTF-8 are
    // left out because they could not go into JSON.
    if (!core::is_valid_utf8(name) || !core::is_file_following(it->path() / "level.dat")) continue;
    worlds.emplace_back(core::unicode_lower(name), std::move(name));
  }
  std::stable_sort(worlds.begin(), worlds.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (auto& w : worlds) out.push_back(std::move(w.second));
  return out;
}

Result<nlohmann::ordered_json> datapack_plan(std::string_view row_id, std::string_view project_id) {
  const ResolvedRow row = TRY(resolve_instance_row(row_id));
  const VersionLoader target = strip_loader_suffix(row.source_version_id);
  const core::http::Client client = TRY(modrinth_client());
  const std::string project(project_id);
  nlohmann::ordered_json plan;
  // The mod form is preferred on an instance with a loader. Any failure here, not just a missing
  // version, leads on to the data pack.
  if (target.loader && choose_project_version(client, project, target, "mod")) {
    plan["mode"] = "mod";
    return plan;
  }
  auto datapack = choose_project_version(client, project, target, "datapack");
  if (datapack) {
    plan["mode"] = "world";
    plan["worlds"] = list_instance_worlds(row.game_dir);
  } else {
    plan["mode"] = "unavailable";
    plan["reason"] = datapack.error();
  }
  return plan;
}

Result<std::vector<std::string>> datapack_install(AppHandle& app, std::string_view row_id,
                                                  std::string_view project_id,
                                                  const std::optional<std::string>& world) {
  const std::string row(row_id);
  const std::string project(project_id);
  const JobContext job{app, {}, kPhase};
  // Wrapped in a lambda so that each early return passes through the one failure report at the
  // end.
  auto put = [&]() -> Result<std::vector<std::string>> {
    if (!world || world->empty()) return install_project_version(app, row, "mod", project, {});
    const ResolvedRow resolved = TRY(resolve_instance_row(row));
    const auto worlds = list_instance_worlds(resolved.game_dir);
    // The world's name becomes part of a folder path, so it must equal one of the listed names
    // exactly.
    if (std::find(worlds.begin(), worlds.end(), *world) == worlds.end())
      return fail("Такого мира нет в этой сборке");
    const VersionLoader target = strip_loader_suffix(resolved.source_version_id);
    const core::http::Client client = TRY(modrinth_client());
    const json version = TRY(choose_project_version(client, project, target, "datapack"));
    const json* file = primary_version_file(version);
    if (!file) return fail("У версии нет файлов");
    const std::string name = TRY(check_mod_file_name(core::json_string(*file, "filename")));
    job.report("progress.datapackPutting", {{"world", *world}});
    const VersionFileSource source = TRY(version_file_source(*file));
    const std::string bytes = TRY(download_verified(client, {source.url}, source.sha1));

    InstalledEntry entry;
    entry.version_id = core::json_string(version, "id");
    entry.file_name = name;
    entry.folder = "saves/" + *world + "/datapacks";
    entry.game_version = target.game_version;
    // Must come before the record changes: place_datapack reads the record to tell whether the
    // file is this project's, and with the new entry written first another file of that name would
    // pass as its own and be overwritten.
    TRY(place_datapack(resolved.game_dir, project, entry, bytes));
    TRY(change_installed_content(resolved.game_dir, [&](InstalledContent& content) {
      content[project] = entry;
      return true;
    }));
    job.report(1, 1, "progress.datapackDone", {{"world", *world}}, ProgressVariant::Success);
    return std::vector<std::string>{project};
  };
  auto installed = put();
  if (!installed)
    job.report(1, 1, "progress.datapackFailed", {{"error", installed.error()}},
               ProgressVariant::Error);
  return installed;
}

std::map<std::string, std::vector<std::string>> fetch_version_requirements(
    const std::vector<std::string>& version_ids) {
  std::map<std::string, std::vector<std::string>> found;
  auto client = modrinth_client();
  if (!client) return found;
  for (const auto& chunk : id_chunks(version_ids, kVersionsPerRequest)) {
    auto answer = modrinth_get_json(*client, "/versions?ids=" + json_array_param(chunk));
    if (!answer) continue;  // asked again next time
    // Every id of an answered batch gets a list, empty if the catalogue left it out. An id absent
    // from the map was therefore not answered for, and a caller can ask again.
    for (const auto& id : chunk) found[id];
    if (answer->is_array())
      for (const auto& v : *answer)
        if (auto id = core::json_opt_string(v, "id"); id && found.contains(*id))
          found[*id] = parse_version_dependencies(v);
  }
  return found;
}

Result<nlohmann::ordered_json> instance_mod_links(std::string_view row_id) {
  const ResolvedRow row = TRY(resolve_instance_row(row_id));
  const InstalledContent record = load_installed_content(row.game_dir);
  std::vector<std::string> missing;
  for (const auto& [id, entry] : record)
    if (entry.folder == "mods" && !entry.requires_ids && !entry.version_id.empty())
      missing.push_back(entry.version_id);
  // Sorted first because unique removes only neighbouring duplicates.
  std::sort(missing.begin(), missing.end());
  missing.erase(std::unique(missing.begin(), missing.end()), missing.end());

  // Stays on the record as read above when nothing is missing or the update fails.
  const InstalledContent* links_from = &record;
  InstalledContent fresh;
  if (!missing.empty()) {
    const auto found = fetch_version_requirements(missing);
    // The record is read again for the write: another job may have changed it meanwhile.
    if (!found.empty() && change_installed_content(row.game_dir, [&](InstalledContent& content) {
          // Entries are matched by version id again, so one updated meanwhile does not receive the
          // old version's list, and a list already set is kept.
          bool changed = false;
          for (auto& [id, entry] : content)
            if (auto it = found.find(entry.version_id); !entry.requires_ids && it != found.end()) {
              entry.requires_ids = it->second;
              changed = true;
            }
          // Copied even when nothing changed, so that the reply uses the newer record.
          fresh = content;
          return changed;
        }))
      links_from = &fresh;
  }

  nlohmann::ordered_json links = nlohmann::ordered_json::array();
  for (const auto& [id, entry] : *links_from) {
    if (entry.folder != "mods") continue;
    auto file = resolve_content_file(row.game_dir, entry);
    // A mod whose file is not found is left out, as is a name JSON could not carry.
    if (!file || !core::is_valid_utf8(file->filename().string())) continue;
    nlohmann::ordered_json link;
    link["projectId"] = id;
    link["file"] = file->filename().string();
    link["requires"] = entry.requires_ids.value_or(std::vector<std::string>{});
    link["dependency"] = entry.dependency;
    links.push_back(std::move(link));
  }
  return links;
}

}  // namespace vorn
