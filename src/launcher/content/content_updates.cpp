/*
 * Finds newer Modrinth versions for an instance's content files by their SHA-1 hashes and turns
 * the result into JSON. A row id is first resolved to a version id, game folder and loader; the
 * files are then hashed, matched to their current versions, and asked about again in groups that
 * share a loader set. The full report and the changelog both build on that lookup. A failed lookup
 * request ends the call with an error, while missing project details, installed loader version or
 * changelog list only leave gaps. The set of rows being updated is the state shared between calls.
 */
#include "launcher/content/content_updates.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "core/json.h"
#include "core/runtime.h"
#include "core/text.h"
#include "core/timefmt.h"
#include "core/unicode_text.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/base/storage.h"
#include "launcher/content/catalog_query.h"
#include "launcher/content/catalog_text.h"
#include "launcher/instances/content.h"
#include "launcher/instances/instances.h"

namespace vorn {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr std::size_t kHashChunk = 400;
// These ids travel in a GET query string, not in a POST body like the hashes, so this number also
// bounds the length of the URL.
constexpr std::size_t kProjectChunk = 80;
// Compared with >=, so a project last updated exactly 731 days ago already counts as abandoned.
constexpr std::int64_t kAbandonedSeconds = 63'158'400;  // 731 days
constexpr std::size_t kChangelogEntries = 20;

// Held just while a row is added or removed, not for the length of a job; membership in the set is
// what marks a row as busy.
std::mutex g_updating_mutex;
std::set<std::string> g_updating_rows;

// Sorting comes first because std::unique drops only adjacent duplicates. The sorted form also
// serves as a map key: {"quilt", "fabric"} and {"fabric", "quilt"} become the same list.
std::vector<std::string> sorted_unique(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return items;
}

// Members of a SHA-1 answer that read as versions, under their lower-case names.
void read_version_map(const json& answer, std::map<std::string, ModrinthVersion>& out) {
  // An answer that is not an object adds nothing and raises no error, so its hashes count as
  // unknown to the catalogue.
  if (!answer.is_object()) return;
  for (const auto& [hash, value] : answer.items())
    if (auto v = parse_modrinth_version(value)) out[core::ascii_lower(hash)] = std::move(*v);
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Chooses the loaders an update may be published for. A mod keeps those of its current version
// that the instance accepts: {"fabric", "forge"} in a fabric-only instance gives {"fabric"}. If
// none remain, the instance's whole list is used. An empty result means that no newer version is
// asked for.
std::vector<std::string> query_loaders(const ScannedContentFile& file,
                                       const ModrinthVersion& current,
                                       const std::vector<std::string>& instance_loaders) {
  switch (file.kind) {
    case ContentKind::Mod: {
      std::vector<std::string> out;
      for (const auto& l : current.loaders)
        if (contains(instance_loaders, l) || l == "datapack") out.push_back(l);
      return out.empty() ? instance_loaders : out;
    }
    case ContentKind::ResourcePack:
      return current.loaders.empty() ? std::vector<std::string>{"minecraft"} : current.loaders;
    case ContentKind::Shader:
      return current.loaders;
    case ContentKind::Datapack:
      return {"datapack"};
  }
  return {};
}

std::string file_name_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

// The size must be above zero, or the index never advances. Five items with size 2 give runs of 2,
// 2 and 1; an empty list gives no runs and therefore no requests.
std::vector<std::vector<std::string>> id_chunks(const std::vector<std::string>& items,
                                                std::size_t size) {
  std::vector<std::vector<std::string>> out;
  for (std::size_t i = 0; i < items.size(); i += size)
    out.emplace_back(items.begin() + static_cast<std::ptrdiff_t>(i),
                     items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), i + size)));
  return out;
}

// The kind is set only for the four exact words below. Any other loader word stays in loader_word
// while kind remains empty, and code that tests kind then treats the instance as having no mod
// loader.
Result<InstanceLoaderInfo> instance_loader_kind(std::string_view row_id) {
  const ResolvedRow row = TRY(resolve_instance_row(row_id));
  const VersionLoader split = strip_loader_suffix(row.source_version_id);
  InstanceLoaderInfo info{row.source_version_id, row.game_dir, split.game_version, split.loader,
                          std::nullopt};
  if (split.loader == "fabric") info.kind = LoaderKind::Fabric;
  if (split.loader == "quilt") info.kind = LoaderKind::Quilt;
  if (split.loader == "forge") info.kind = LoaderKind::Forge;
  if (split.loader == "neoforge") info.kind = LoaderKind::NeoForge;
  return info;
}

// Reads the version document from disk on each call, so a loader changed in the meantime is seen.
// Callers cannot tell a failed read from an instance without a loader.
std::optional<std::string> detect_installed_loader(const InstanceLoaderInfo& info) {
  if (!info.kind) return std::nullopt;
  auto settings = load_launcher_settings();
  if (!settings) return std::nullopt;
  auto path = game_version_json_path(info.version_id, settings->minecraft_directory);
  if (!path) return std::nullopt;
  auto text = core::read_file(*path);
  if (!text) return std::nullopt;
  auto doc = core::parse_json(*text);
  if (!doc) return std::nullopt;
  return document_loader_version(*doc, *info.kind);
}

// Moving a std::optional leaves the source engaged, so a plain move would make both guards release
// the row. The exchange empties the source and leaves one owner.
InstanceUpdateGuard::InstanceUpdateGuard(InstanceUpdateGuard&& other) noexcept
    : row_(std::exchange(other.row_, std::nullopt)) {}

InstanceUpdateGuard::~InstanceUpdateGuard() {
  // An emptied guard has to return before locking: the temporary in begin_instance_update is
  // destroyed while that function still holds this non-recursive mutex.
  if (!row_) return;
  std::lock_guard lock(g_updating_mutex);
  g_updating_rows.erase(*row_);
}

// The test and the insertion are one emplace under the lock, so two simultaneous callers cannot
// both get the row. The caller must keep the returned guard alive for the whole job.
Result<InstanceUpdateGuard> begin_instance_update(std::string_view row_id) {
  std::lock_guard lock(g_updating_mutex);
  if (!g_updating_rows.emplace(row_id).second)
    return fail("Эта сборка уже обновляется — подожди немного");
  return InstanceUpdateGuard(std::string(row_id));
}

Result<std::vector<ScannedContentFile>> hash_instance_files(const InstanceLoaderInfo& info,
                                                            const std::vector<std::string>& paths) {
  const fs::path game_dir = info.game_dir;
  // The closure captures copies, so it holds no references to the caller's arguments.
  return core::run_blocking([game_dir, paths] { return scan_listed_content(game_dir, paths); });
}

// Offsets make text order unreliable: "2024-01-01T01:00:00+02:00" sorts after
// "2024-01-01T00:00:00Z" but is two hours... earlier by one hour as an instant. Equal times are
// not later, and the text decides as soon as either side fails to parse.
bool published_later(std::string_view candidate, std::string_view current) {
  core::SystemTime a, b;
  if (core::parse_rfc3339(candidate, a) && core::parse_rfc3339(current, b)) return a > b;
  return candidate > current;
}

// Works in two rounds: hashes to current versions, then hashes per loader set to newer ones. The
// entries keep the order of the input files and leave out those the catalogue does not know; one
// failed request fails the whole check.
Result<std::vector<UpdateLookupEntry>> check_content_updates(
    const core::http::Client& client, const InstanceLoaderInfo& info,
    const std::vector<ScannedContentFile>& files) {
  std::vector<std::string> hashes;
  for (const auto& f : files) hashes.push_back(f.sha1);
  // Two copies of the same file are asked about once, yet both get their own entry further down.
  hashes = sorted_unique(std::move(hashes));
  std::vector<UpdateLookupEntry> entries;
  if (hashes.empty()) return entries;

  std::map<std::string, ModrinthVersion> current;
  for (const auto& chunk : id_chunks(hashes, kHashChunk)) {
    const json answer = TRY(
        modrinth_post_json(client, "/version_files", {{"hashes", chunk}, {"algorithm", "sha1"}}));
    read_version_map(answer, current);
  }

  const std::vector<std::string> instance_loaders = parse_loader_kind(info.loader_word);
  std::map<std::vector<std::string>, std::vector<std::string>> groups;  // loaders -> hashes
  for (const auto& f : files) {
    auto it = current.find(f.sha1);
    if (it == current.end()) continue;
    UpdateLookupEntry e{f, it->second, query_loaders(f, it->second, instance_loaders),
                        std::nullopt};
    // The sorted key lets files whose loaders differ only in order share requests.
    if (!e.query_loaders.empty()) groups[sorted_unique(e.query_loaders)].push_back(f.sha1);
    entries.push_back(std::move(e));
  }

  // The loader set is part of the key because one hash can be asked about under several sets, for
  // example when the same file is scanned both as a mod and as a datapack.
  std::map<std::pair<std::vector<std::string>, std::string>, ModrinthVersion> newer;
  for (const auto& [loaders, group_hashes] : groups) {
    for (const auto& chunk : id_chunks(sorted_unique(group_hashes), kHashChunk)) {
      const json answer =
          TRY(modrinth_post_json(client, "/version_files/update",
                                 {{"hashes", chunk},
                                  {"algorithm", "sha1"},
                                  {"loaders", loaders},
                                  {"game_versions", json::array({info.game_version})}}));
      std::map<std::string, ModrinthVersion> found;
      read_version_map(answer, found);
      for (auto& [hash, v] : found) newer[{loaders, hash}] = std::move(v);
    }
  }

  for (auto& e : entries) {
    if (e.query_loaders.empty()) continue;
    // Must rebuild the key exactly as it was built for grouping; an unsorted list could miss its
    // answer.
    auto it = newer.find({sorted_unique(e.query_loaders), e.file.sha1});
    if (it == newer.end()) continue;
    const ModrinthVersion& c = it->second;
    // A candidate counts only if it is another version of the same project, was published later,
    // and does not itself contain the installed file. Without the last test a re-release of
    // identical bytes would be offered as an update.
    if (c.id != e.current.id && c.project_id == e.current.project_id &&
        published_later(c.date_published, e.current.date_published) &&
        !contains(c.file_sha1s, e.file.sha1))
      e.update = c;
  }
  return entries;
}

Result<UpdateLookupEntry> lookup_file_update(const core::http::Client& client,
                                             const InstanceLoaderInfo& info,
                                             std::string_view path) {
  const auto files = TRY(hash_instance_files(info, {std::string(path)}));
  if (files.empty()) return fail("Файл не найден — возможно, его уже обновили или удалили");
  auto entries = TRY(check_content_updates(client, info, files));
  if (entries.empty()) return fail("Этого файла нет на Modrinth");
  // The list is not empty here, so back() is valid. It yields an lvalue, hence the explicit move
  // out of the local vector.
  return std::move(entries.back());
}

ordered_json version_summary_json(const ModrinthVersion& v) {
  ordered_json j;
  j["id"] = v.id;
  j["number"] = v.version_number;
  j["name"] = v.name;
  j["published"] = v.date_published;
  j["channel"] = v.version_type;
  return j;
}

// An updatable "Zoom" comes before "Alpha" without an update. Items equal in both respects compare
// false both ways, as a sort requires.
bool update_item_order(const UpdateItemKey& a, const UpdateItemKey& b) {
  if (a.has_update != b.has_update) return a.has_update;
  return core::unicode_lower(a.title) < core::unicode_lower(b.title);
}

// A blank title counts as missing, but a usable one is returned untrimmed. Otherwise the file name
// serves: "mods/a.jar.disabled" gives "a.jar", and repeated suffixes are stripped too.
std::string update_item_title(std::string_view path, const std::optional<std::string>& title) {
  if (title && !core::trim_unicode(*title).empty()) return *title;
  std::string name = file_name_of(path);
  while (name.ends_with(".disabled")) name.resize(name.size() - 9);
  return name;
}

// Expects an errno value, such as the one move_file returns.
std::string file_busy_message(int error) {
  if (error == EACCES || error == EPERM || error == EBUSY || error == ETXTBSY)
    return "Файл занят — закрой игру и попробуй ещё раз";
  return io_error_text(error);
}

std::string_view project_health_name(ProjectHealth health) {
  switch (health) {
    case ProjectHealth::Fine:
      return "fine";
    case ProjectHealth::Archived:
      return "archived";
    case ProjectHealth::Abandoned:
      return "abandoned";
  }
  return "fine";
}

// Does not fail as a whole: a chunk without a usable answer is skipped and the other chunks still
// count. Callers must therefore cope with an absent project.
std::map<std::string, ProjectState> fetch_project_states(
    const core::http::Client& client, const std::vector<std::string>& ids,
    std::chrono::system_clock::time_point now) {
  std::map<std::string, ProjectState> out;
  for (const auto& chunk : id_chunks(ids, kProjectChunk)) {
    auto answer = modrinth_get_json(client, "/projects?ids=" + json_array_param(chunk));
    if (!answer || !answer->is_array()) continue;
    for (const auto& p : *answer) {
      const std::string id = core::json_string(p, "id");
      if (id.empty()) continue;
      ProjectState s;
      s.title = core::json_string(p, "title");
      s.slug = core::json_string(p, "slug");
      s.project_type = core::json_string(p, "project_type");
      if (auto icon = core::json_opt_string(p, "icon_url"); icon && !icon->empty())
        s.icon_url = icon;
      core::SystemTime updated;
      // Archived takes precedence over age. A project whose update date cannot be parsed stays
      // Fine.
      if (core::json_string(p, "status") == "archived")
        s.health = ProjectHealth::Archived;
      else if (core::parse_rfc3339(core::json_string(p, "updated"), updated) &&
               std::chrono::duration_cast<std::chrono::seconds>(now - updated).count() >=
                   kAbandonedSeconds)
        s.health = ProjectHealth::Abandoned;
      out[id] = std::move(s);
    }
  }
  return out;
}

Result<ordered_json> content_updates_check(std::string_view row_id) {
  const InstanceLoaderInfo info = TRY(instance_loader_kind(row_id));
  const core::http::Client client = TRY(modrinth_client());
  const fs::path game_dir = info.game_dir;
  const auto files = core::run_blocking([game_dir] { return scan_instance_content(game_dir); });
  const auto entries = TRY(check_content_updates(client, info, files));
  std::vector<std::string> projects;
  for (const auto& e : entries) projects.push_back(e.current.project_id);
  // Several files can belong to one project, so the ids are made unique before they are requested.
  const auto states = fetch_project_states(client, sorted_unique(std::move(projects)));

  struct Item {
    UpdateItemKey key;
    ordered_json json;
  };
  std::vector<Item> items;
  for (const auto& e : entries) {
    auto state = states.find(e.current.project_id);
    // Points into the map, which is not changed while the items are built. Null means the
    // project's state is missing; the title then comes from the file name, the text fields are
    // empty and the health is "fine".
    const ProjectState* s = state == states.end() ? nullptr : &state->second;
    const std::string title =
        update_item_title(e.file.relative_path, s ? std::optional(s->title) : std::nullopt);
    ordered_json j;
    j["path"] = e.file.relative_path;
    j["fileName"] = file_name_of(e.file.relative_path);
    j["kind"] = content_kind_name(e.file.kind);
    j["world"] = nullable_json(e.file.world);
    j["enabled"] = e.file.enabled;
    j["projectId"] = e.current.project_id;
    j["projectType"] = s ? s->project_type : "";
    j["slug"] = s ? s->slug : "";
    j["title"] = title;
    j["iconUrl"] = nullable_json(s ? s->icon_url : std::nullopt);
    j["health"] = project_health_name(s ? s->health : ProjectHealth::Fine);
    j["current"] = version_summary_json(e.current);
    j["update"] = e.update ? version_summary_json(*e.update) : ordered_json(nullptr);
    items.push_back({{title, e.update.has_value()}, std::move(j)});
  }
  // The stable sort keeps scan order among items with the same title and update state.
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return update_item_order(a.key, b.key); });

  ordered_json report;
  report["items"] = ordered_json::array();
  for (auto& item : items) report["items"].push_back(std::move(item.json));
  // Each file yields at most one entry, so the unsigned subtraction cannot wrap: 10 files with 7
  // entries give 3.
  report["unknown"] = files.size() - entries.size();
  report["gameVersion"] = info.game_version;
  report["loader"] = nullptr;
  if (info.kind)
    report["loader"] = {{"loader", loader_kind_name(*info.kind)},
                        {"installed", nullable_json(detect_installed_loader(info))}};
  return report;
}

namespace {

std::optional<core::SystemTime> published_at(const ModrinthVersion& v) {
  core::SystemTime t;
  if (!core::parse_rfc3339(v.date_published, t)) return std::nullopt;
  return t;
}

// The summary without its id, and the changelog as cleaned HTML.
ordered_json changelog_entry_json(const ModrinthVersion& v) {
  ordered_json j = version_summary_json(v);
  j.erase("id");
  j["html"] = render_markdown_html(v.changelog);
  return j;
}

// The versions published after the installed one up to the update itself, the update always
// among them, newest first.
std::vector<ModrinthVersion> changelog_versions(const core::http::Client& client,
                                                const InstanceLoaderInfo& info,
                                                const UpdateLookupEntry& entry) {
  // Requires entry.update to be set; content_update_changelog calls this only when it is.
  const ModrinthVersion& update = *entry.update;
  const std::string path = "/project/" + percent_encode(entry.current.project_id) +
                           "/version?game_versions=" + json_array_param({info.game_version}) +
                           "&loaders=" + json_array_param(entry.query_loaders);
  const auto installed_at = published_at(entry.current);
  const auto update_at = published_at(update);
  std::vector<std::pair<std::optional<core::SystemTime>, ModrinthVersion>> list;
  // Without the list the update alone is told.
  if (auto versions = modrinth_get_json(client, path); versions && versions->is_array())
    for (const auto& value : *versions) {
      auto v = parse_modrinth_version(value);
      if (!v || v->id == entry.current.id) continue;
      const auto at = published_at(*v);
      // The lower bound is exclusive and the upper inclusive: with 1 March installed and an update
      // of 20 March, 10 and 20 March stay while 1 March and 2 April go. An unreadable bound is not
      // applied, but a listed version without a readable date is dropped.
      if (!at || (installed_at && *at <= *installed_at) || (update_at && *at > *update_at))
        continue;
      list.emplace_back(at, std::move(*v));
    }
  // Covers a failed request as well as an update that the list lacks or the filter dropped for its
  // date.
  if (std::none_of(list.begin(), list.end(),
                   [&](const auto& e) { return e.second.id == update.id; }))
    list.emplace_back(update_at, update);
  // Undated versions sort last. Only the update appended above can be undated, since the loop
  // skips such versions.
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return a.first && (!b.first || *a.first > *b.first);
  });
  std::vector<ModrinthVersion> out;
  for (auto& e : list) out.push_back(std::move(e.second));
  return out;
}

}  // namespace

// Hashes the file again instead of relying on an earlier report, so the result follows what is on
// disk now.
Result<ordered_json> content_update_changelog(std::string_view row_id, std::string_view path) {
  const InstanceLoaderInfo info = TRY(instance_loader_kind(row_id));
  const core::http::Client client = TRY(modrinth_client());
  const UpdateLookupEntry entry = TRY(lookup_file_update(client, info, path));
  const std::vector<ModrinthVersion> news =
      entry.update ? changelog_versions(client, info, entry) : std::vector<ModrinthVersion>{};
  ordered_json page;
  page["entries"] = ordered_json::array();
  // The list is already newest first, so the cut drops the oldest. With 25 versions, 20 are
  // rendered and "more" is true; with exactly 20 it is false.
  for (std::size_t i = 0; i < news.size() && i < kChangelogEntries; ++i)
    page["entries"].push_back(changelog_entry_json(news[i]));
  page["more"] = news.size() > kChangelogEntries;
  return page;
}

}  // namespace vorn
