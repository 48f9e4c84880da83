/*
 * Asks Modrinth which of the export's files it already hosts and folds the answers into one
 * ExportLookup for the planners. Hashes go first; the project ids in the resulting hits then drive
 * a second round that fetches client and server sides. The two readers pass over malformed
 * entries, so a gap shows up as an absent hit or absent sides, not as an error. Keys in hits are
 * lower-case, which find_lookup_hit relies on.
 */
#include "launcher/modpacks/export/lookup.h"

#include <algorithm>

#include "core/json.h"
#include "core/text.h"
#include "launcher/content/modrinth.h"

namespace vorn {

using nlohmann::json;

namespace {

constexpr std::size_t kHashesPerRequest = 300;
constexpr std::size_t kIdsPerRequest = 100;

void read_version_files_answer(const json& answer, ExportLookup& lookup) {
  if (!answer.is_object()) return;
  for (const auto& [hash, version] : answer.items()) {
    auto project = core::json_opt_string(version, "project_id");
    const json* files = core::json_array(version, "files");
    if (!project || !files) continue;
    const std::string sha1 = core::ascii_lower(hash);
    // A version can hold several files, so the one with this hash is picked; another file's url
    // would link different bytes.
    const json* file = find_version_file_by_sha1(*files, sha1);
    if (!file) continue;
    auto url = core::json_opt_string(*file, "url");
    // Without an https address the file gets no hit, and the planners treat it as unknown to the
    // catalogue.
    if (!url || !url->starts_with("https://")) continue;
    lookup.hits[sha1] = LookupHit{*project, *url};
  }
}

void read_projects_answer(const json& answer, ExportLookup& lookup) {
  if (!answer.is_array()) return;
  for (const json& project : answer) {
    auto id = core::json_opt_string(project, "id");
    if (!id) continue;
    lookup.sides[*id] = ProjectSides{core::json_string(project, "client_side", "unknown"),
                                     core::json_string(project, "server_side", "unknown")};
  }
}

}  // namespace

bool is_linkable_export_file(std::string_view path) {
  const auto slash = path.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view folder = path.substr(0, slash);
  const std::string_view name = path.substr(slash + 1);
  if (folder != "mods" && folder != "resourcepacks" && folder != "shaderpacks") return false;
  // Only files directly in the folder qualify: "mods/Foo.JAR" passes, while "mods/sub/foo.jar"
  // leaves "sub/foo.jar" as the name and is refused.
  if (name.find('/') != std::string_view::npos) return false;
  const std::string lower = core::ascii_lower(name);
  return lower.ends_with(".jar") || lower.ends_with(".zip");
}

// The stored digest is lower-cased but sha1 is not, so pass it in lower case. The result points
// into files and must not outlive it.
const json* find_version_file_by_sha1(const json& files, std::string_view sha1) {
  if (!files.is_array()) return nullptr;
  for (const json& file : files) {
    const json* hashes = file.is_object() ? core::json_object(file, "hashes") : nullptr;
    auto value = hashes ? core::json_opt_string(*hashes, "sha1") : std::nullopt;
    if (value && core::ascii_lower(*value) == sha1) return &file;
  }
  return nullptr;
}

std::optional<LookupHit> find_lookup_hit(const ExportLookup& lookup, std::string_view sha1) {
  auto it = lookup.hits.find(core::ascii_lower(sha1));
  if (it == lookup.hits.end()) return std::nullopt;
  return it->second;
}

ExportLookup lookup_export_hashes(const std::vector<std::string>& sha1s) {
  ExportLookup lookup;
  if (sha1s.empty()) return lookup;
  auto client = modrinth_client();
  if (!client) {
    lookup.online = false;
    return lookup;
  }
  // 650 hashes make three requests, 0 to 300, 300 to 600 and 600 to 650. A failed one costs its
  // own hits; the later ones are still sent.
  for (std::size_t at = 0; at < sha1s.size(); at += kHashesPerRequest) {
    const std::size_t end = std::min(sha1s.size(), at + kHashesPerRequest);
    const json body = {
        {"hashes", std::vector<std::string>(sha1s.begin() + static_cast<std::ptrdiff_t>(at),
                                            sha1s.begin() + static_cast<std::ptrdiff_t>(end))},
        {"algorithm", "sha1"}};
    auto answer = modrinth_post_json(*client, "/version_files", body);
    if (!answer)
      lookup.online = false;
    else
      read_version_files_answer(*answer, lookup);
  }

  std::vector<std::string> projects;
  for (const auto& [sha1, hit] : lookup.hits) projects.push_back(hit.project_id);
  // unique drops only neighbouring repeats, so the sort has to come first; several files may share
  // one project.
  std::sort(projects.begin(), projects.end());
  projects.erase(std::unique(projects.begin(), projects.end()), projects.end());
  for (std::size_t at = 0; at < projects.size(); at += kIdsPerRequest) {
    const std::size_t end = std::min(projects.size(), at + kIdsPerRequest);
    const std::vector<std::string> batch(projects.begin() + static_cast<std::ptrdiff_t>(at),
                                         projects.begin() + static_cast<std::ptrdiff_t>(end));
    auto answer = modrinth_get_json(*client, "/projects?ids=" + json_array_param(batch));
    if (!answer)
      lookup.online = false;
    else
      read_projects_answer(*answer, lookup);
  }
  return lookup;
}

}  // namespace vorn
