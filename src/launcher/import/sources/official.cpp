/*
 * Turns a launcher folder into importable instances by reading its profile list and the version
 * documents beside it. list_instances orders the profiles, then settles a version and a game
 * folder for each, and drops a profile when either can't be settled. A "latest" profile gets its
 * version from a scan of the installed versions; any other has its version id taken apart by
 * official_version_facts, which trusts the id's own text first and the version document after it.
 * No state is kept between calls, so every listing reads the disk afresh.
 */
#include "launcher/import/sources/official.h"

#include <algorithm>
#include <utility>

#include "core/fs_util.h"
#include "core/json.h"
#include "core/unicode_text.h"
#include "launcher/base/storage.h"
#include "launcher/import/foreign_files.h"
#include "platform/platform.h"

namespace vorn {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct LibraryLoader {
  std::string_view group;
  std::string_view artifact;  // empty: any artifact of the group
  FoundLoader loader;
};

// Groups are compared whole, not by prefix, which is why "net.neoforged.fancymodloader" has a row
// besides "net.neoforged".
constexpr LibraryLoader kLibraryLoaders[] = {
    {"org.quiltmc", "quilt-loader", FoundLoader::Quilt},
    {"net.fabricmc", "fabric-loader", FoundLoader::Fabric},
    {"net.neoforged", "neoforge", FoundLoader::NeoForge},
    {"net.minecraftforge", "fmlloader", FoundLoader::Forge},
    {"net.minecraftforge", "forge", FoundLoader::Forge},
    {"net.neoforged.fancymodloader", "", FoundLoader::NeoForge},
};

// "fabric-loader-0.15.7-1.20.1" with prefix "fabric-loader-": loader version and game version.
std::optional<std::pair<std::string, std::string>> loader_id_parts(std::string_view id,
                                                                   std::string_view prefix) {
  if (!id.starts_with(prefix)) return std::nullopt;
  std::string_view rest = id.substr(prefix.size());
  // The first dash splits, so the game version keeps its own dashes:
  // "fabric-loader-0.15.7-1.20-pre1" gives "0.15.7" and "1.20-pre1".
  auto dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(rest.substr(0, dash)), std::string(rest.substr(dash + 1))};
}

// The loader a version document's libraries name, with its version.
std::optional<std::pair<FoundLoader, std::string>> library_loader(const json& doc) {
  const json* libraries = core::json_array(doc, "libraries");
  if (!libraries) return std::nullopt;
  for (const json& lib : *libraries) {
    const std::string name = core::json_string(lib, "name");
    std::vector<std::string_view> parts;
    std::string_view rest = name;
    // Splits "group:artifact:version" into views of name, which must outlive them. The break has
    // to come before remove_prefix: npos + 1 wraps to 0 and the loop would never end.
    while (true) {
      auto colon = rest.find(':');
      parts.push_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    // Without a third part there is no version to report; parts after the third are ignored.
    if (parts.size() < 3) continue;
    // The document's library order decides between loaders, since the whole table is tried on one
    // library before the next is read.
    for (const LibraryLoader& row : kLibraryLoaders)
      if (parts[0] == row.group && (row.artifact.empty() || parts[1] == row.artifact))
        return std::pair{row.loader, std::string(parts[2])};
  }
  return std::nullopt;
}

std::string last_used(const json& profile) {
  return core::json_string(profile, "lastUsed");
}

}  // namespace

std::vector<fs::path> OfficialSource::candidate_roots() const {
  const fs::path home = platform::home_dir();
  // With an empty home the join would give a relative ".minecraft", looked up in the working
  // directory.
  if (home.empty()) return {};
  return {home / ".minecraft"};
}

std::vector<fs::path> OfficialSource::instance_dirs(const fs::path& root) const {
  return {root};
}

FoundVersion official_version_facts(const fs::path& root, std::string_view id) {
  // These ids carry both versions, so no file is read for them. An id with the prefix but no
  // further dash falls through to the document.
  for (auto [prefix, loader] : {std::pair{"fabric-loader-", FoundLoader::Fabric},
                                std::pair{"quilt-loader-", FoundLoader::Quilt}})
    if (auto parts = loader_id_parts(id, prefix))
      return found_version(parts->second, loader, parts->first);

  // The id names a file only when it is one plain path component.
  std::optional<json> doc;
  if (is_plain_version_id(id))
    doc = read_json_file(root / "versions" / id / (std::string(id) + ".json"));
  // For a loader's document the parent id is the game version, and it is preferred to anything
  // derived from the id below.
  std::optional<std::string> parent;
  if (doc) parent = core::json_opt_string(*doc, "inheritsFrom");

  if (id.starts_with("neoforge-")) {
    const std::string lv(id.substr(9));
    return found_version(parent ? parent : game_version_from_neoforge(lv), FoundLoader::NeoForge,
                         lv);
  }
  // "1.20.1-forge-47.2.0" gives head "1.20.1" and, once its dash is dropped, tail "47.2.0".
  if (auto at = id.find("-forge"); at != std::string_view::npos) {
    const std::string_view head = id.substr(0, at);
    std::string_view tail = id.substr(at + 6);
    while (tail.starts_with('-')) tail.remove_prefix(1);
    // Some ids repeat the game version after the word: "1.12.2-forge1.12.2-14.23.5.2847" must
    // yield "14.23.5.2847".
    if (tail.starts_with(head)) {
      tail.remove_prefix(head.size());
      while (tail.starts_with('-')) tail.remove_prefix(1);
    }
    return found_version(parent ? *parent : std::string(head), FoundLoader::Forge, tail);
  }
  // With no parent the id itself stands for the game version, as for a plain "1.20.1".
  const std::string game = parent ? *parent : std::string(id);
  if (doc && doc->is_object())
    if (auto found = library_loader(*doc)) {
      std::string_view lv = found->second;
      return found_version(game, found->first, lv);
    }
  return found_version(game, FoundLoader::None, std::nullopt);
}

std::optional<std::string> newest_installed_version(const fs::path& versions,
                                                    std::string_view type) {
  std::error_code ec;
  fs::directory_iterator it(versions, ec);
  if (ec) return std::nullopt;
  std::optional<std::pair<std::string, std::string>> best;  // releaseTime, id
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A failed step ends the scan but keeps the best version found so far.
    if (ec) break;
    const std::string id = core::utf8_lossy(it->path().filename().string());
    auto doc = read_json_file(it->path() / (id + ".json"));
    // A document counts only when it is named after its folder; one that inherits is built on
    // another version and is passed over.
    if (!doc || !doc->is_object() || doc->contains("inheritsFrom")) continue;
    if (core::json_string(*doc, "type") != type) continue;
    // Pairs compare as text, first by releaseTime, with the id breaking ties.
    std::pair key{core::json_string(*doc, "releaseTime"), id};
    if (!best || key > *best) best = std::move(key);
  }
  if (!best) return std::nullopt;
  return best->second;
}

std::vector<FoundInstance> OfficialSource::list_instances(const fs::path& root) const {
  const fs::path profiles_file = root / "launcher_profiles.json";
  // Without this file the folder yields nothing, not even the fallback at the end.
  if (!core::is_file_following(profiles_file)) return {};

  std::vector<std::pair<std::string, json>> profiles;
  // Keys and values are copied because the parsed document is gone after this statement.
  if (auto doc = read_json_file(profiles_file))
    if (const json* all = core::json_object(*doc, "profiles"))
      for (const auto& [key, value] : all->items()) profiles.emplace_back(key, value);
  // The times are compared as text, newest first; a stable sort leaves profiles with equal times
  // in key order.
  std::stable_sort(profiles.begin(), profiles.end(), [](const auto& a, const auto& b) {
    return last_used(a.second) > last_used(b.second);
  });

  std::vector<FoundInstance> out;
  for (const auto& [key, profile] : profiles) {
    // A profile without a type is handled as a custom one, by its lastVersionId.
    const std::string type = core::json_string(profile, "type", "custom");
    FoundVersion version;
    if (type == "latest-release" || type == "latest-snapshot") {
      auto newest = newest_installed_version(root / "versions",
                                             type == "latest-release" ? "release" : "snapshot");
      // With no installed version of that type there is nothing to name, so the profile is
      // skipped.
      if (!newest) continue;
      version = found_version(*newest, FoundLoader::None, std::nullopt);
    } else {
      const std::string id = core::trim_unicode_copy(core::json_string(profile, "lastVersionId"));
      if (id.empty()) continue;
      version = official_version_facts(root, id);
    }

    // A profile may play anywhere: reading another launcher's folders is the import's job (it
    // only ever writes into its own). The text is a path by itself, a relative one taken as
    // this process takes it, and kept absolute so the import copies the same folder.
    fs::path game = root;
    const std::string game_dir = core::trim_unicode_copy(core::json_string(profile, "gameDir"));
    if (!game_dir.empty()) {
      std::error_code ec;
      game = fs::absolute(fs::path(game_dir), ec);
      if (ec) continue;
    }
    if (!core::is_dir_following(game)) continue;

    std::string name = core::trim_unicode_copy(core::json_string(profile, "name"));
    if (name.empty()) {
      // Gives for example "Minecraft 1.20.1"; the trim below removes the trailing space left when
      // the game version is unknown.
      name = "Minecraft " + version.game_version.value_or("");
      if (type == "latest-snapshot") name += " snapshot";
      name = core::trim_unicode_copy(name);
    }
    // The profile key is joined to the path because several profiles may share one game folder and
    // must stay distinct.
    out.push_back(describe_found_instance(
        LauncherKind::Official, canonical_path_text(game) + "#" + key, name, game, version));
  }
  // Reached also when the profile file couldn't be parsed or every profile was skipped: the root
  // itself is then offered, with no version facts.
  if (out.empty() && looks_like_game_folder(root))
    out.push_back(describe_found_instance(LauncherKind::Official, canonical_path_text(root),
                                          "Minecraft", root, empty_found_version()));
  return out;
}

}  // namespace vorn
