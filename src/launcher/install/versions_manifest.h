#pragma once
// The version catalogue: every official version, newest first, each followed by a variant per
// mod loader that supports it, with the latest release and snapshot. The official manifest is
// cached for two hours in "versions_cache.json" (and read back at any age when the network is
// down); the loader lists are fetched anew at every call.
#include <array>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/http.h"
#include "core/result.h"

namespace vorn {

struct MinecraftVersionBrief {
  std::string id;
  std::string version_type;  // "release", "snapshot", ..., "release-fabric"
  std::string release_time;
  bool operator==(const MinecraftVersionBrief&) const = default;
};

struct VersionCatalogue {
  std::vector<MinecraftVersionBrief> versions;
  std::optional<std::string> latest_release;
  std::optional<std::string> latest_snapshot;
};

// The game versions each loader's service lists (exact text match).
struct LoaderVersionSets {
  std::set<std::string> fabric;
  std::set<std::string> quilt;
  std::set<std::string> forge;
  std::set<std::string> neoforge;
};

// Ids that never enter the catalogue.
inline constexpr std::array<std::string_view, 6> kBlockedVersionIds = {
    "c0.011a", "c0.0.13a", "c0.0.13a_03", "c0.30_01c", "a1.0.5_01", "inf-20100618"};

// How long a saved catalogue is used instead of the manifest.
inline constexpr std::chrono::seconds kVersionsCacheMaxAge{7200};

// The whole call: loader sets, then the fresh cache (unless force), else the manifest, else
// the cache at any age ("Сеть: ... . Кеш versions_cache.json: ..." when both fail).
Result<VersionCatalogue> fetch_version_catalogue(bool force);

// The four loader sets, fetched at the same time; a loader whose fetch fails gets an empty set.
LoaderVersionSets fetch_loader_version_sets(const core::http::Client& client);

// The game versions of the Forge promotions ("<game>-latest", "<game>-recommended").
std::set<std::string> forge_game_versions(const nlohmann::json& promotions);

// "versions_cache.json" in the launcher's versions folder.
Result<std::filesystem::path> versions_cache_path();
// The saved catalogue (a root object with "versions", or a bare array), cleaned.
Result<VersionCatalogue> load_versions_cache();
// The compact form the cache file holds (keys in ascending order, "lastUpdate" empty).
std::string versions_cache_text(const VersionCatalogue& catalogue);

// Stable, newest releaseTime first (byte order of the texts).
void sort_versions_newest_first(std::vector<MinecraftVersionBrief>& list);
// Without block-listed and repeated ids (the first stays), sorted.
std::vector<MinecraftVersionBrief> clean_version_list(std::vector<MinecraftVersionBrief> list);
// Without loader entries, sorted, then expanded with the given sets.
std::vector<MinecraftVersionBrief> drop_loader_profiles(std::vector<MinecraftVersionBrief> list,
                                                        const LoaderVersionSets& sets);
// Each entry followed by one entry per loader (fabric, quilt, forge, neoforge) whose set lists
// it; ids with a "w" and loader ids get none.
std::vector<MinecraftVersionBrief> expand_loader_versions(
    const std::vector<MinecraftVersionBrief>& list, const LoaderVersionSets& sets);

// The command's answer: {"versions": [{"id", "versionType", "releaseTime"}], "latestRelease",
// "latestSnapshot"}, the latest ids left out when absent.
nlohmann::ordered_json catalogue_to_json(const VersionCatalogue& catalogue);

}  // namespace vorn
