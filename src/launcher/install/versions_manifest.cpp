/*
 * Builds the version catalogue from the official manifest or from a saved copy, and adds the
 * variants for mod loaders. fetch_version_catalogue drives the rest: it gathers the loader sets
 * first, then takes the fresh cache, the manifest or an older cache, in that order of preference.
 * The cache file holds the already expanded list, so a cached list has its loader entries removed
 * and is expanded again with the sets of the current call. The functions share no mutable state;
 * the cache file is what one call leaves for the next.
 */
#include "launcher/install/versions_manifest.h"

#include <algorithm>
#include <future>
#include <memory>
#include <system_error>

#include "core/json.h"
#include "core/runtime.h"
#include "launcher/base/best_effort.h"
#include "launcher/base/storage.h"
#include "launcher/loaders/fabric_meta.h"
#include "launcher/loaders/forge_meta.h"
#include "launcher/loaders/neoforge_meta.h"
#include "launcher/loaders/quilt_meta.h"
#include "launcher/versions/official_vanilla.h"
#include "launcher/versions/vanilla_install.h"
#include "launcher/versions/version_merge.h"

namespace vorn {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr auto kCatalogueTimeout = std::chrono::seconds(45);
constexpr std::string_view kLoaderSuffixes[] = {"-fabric", "-forge", "-quilt", "-neoforge"};

bool blocked(std::string_view id) {
  return std::ranges::find(kBlockedVersionIds, id) != kBlockedVersionIds.end();
}

bool has_loader_suffix(std::string_view id) {
  return std::ranges::any_of(kLoaderSuffixes, [&](std::string_view s) { return id.ends_with(s); });
}

// Runs fn on the task pool; the set is empty when it fails in any way.
std::future<std::set<std::string>> start_loader_fetch(
    std::function<Result<std::set<std::string>>()> fn) {
  // packaged_task can only be moved, so the shared pointer gives the spawned closure something it
  // can copy. Exceptions are turned into an empty set here, otherwise they would come out of get()
  // in the caller. The future does not wait in its destructor, so whoever lends references to fn
  // must call get() before they die.
  auto task = std::make_shared<std::packaged_task<std::set<std::string>()>>([fn = std::move(fn)] {
    try {
      auto r = fn();
      return r ? std::move(*r) : std::set<std::string>{};
    } catch (...) {
      return std::set<std::string>{};
    }
  });
  auto future = task->get_future();
  core::spawn([task] { (*task)(); });
  return future;
}

// Treats an empty text like a missing one, so a latest id is either usable or absent.
std::optional<std::string> non_empty_text(const json& object, const char* key) {
  auto text = core::json_opt_string(object, key);
  if (text && text->empty()) return std::nullopt;
  return text;
}

Result<std::vector<MinecraftVersionBrief>> read_cached_entries(const json& list) {
  std::vector<MinecraftVersionBrief> out;
  try {
    // at() throws on a missing member and get() on a wrong type, so one bad entry fails the whole
    // list instead of being left out. The caller then sees an unreadable cache, not a shortened
    // one.
    for (const auto& e : list.get<std::vector<json>>())
      out.push_back({e.at("id").get<std::string>(), e.at("versionType").get<std::string>(),
                     e.at("releaseTime").get<std::string>()});
  } catch (const json::exception& ex) {
    return fail(ex.what());
  }
  return out;
}

// The fresh-cache rule: modified less than two hours ago, never in the future.
bool cache_is_fresh(const fs::path& path) {
  std::error_code ec;
  const auto modified = fs::last_write_time(path, ec);
  // A missing file lands here as well and simply counts as not fresh.
  if (ec) return false;
  const auto age = fs::file_time_type::clock::now() - modified;
  // A negative age means the file's time lies ahead of the clock, for example after the clock was
  // set back; without the first test such a file would stay fresh until the clock caught up. At
  // exactly 7200 seconds the cache is already stale.
  return age >= fs::file_time_type::duration::zero() && age < kVersionsCacheMaxAge;
}

Result<json> fetch_manifest_document(const core::http::Client& client) {
  auto response = client.get(official_manifest_url());
  if (!response) return fail("Manifest request failed: " + response.error());
  // An answer with an error status is still a successful get(), so it is turned into a failure
  // here; that lets the caller fall back to the cache instead of parsing an error page.
  if (response->status < 200 || response->status > 299)
    return fail("Manifest HTTP " + std::to_string(response->status));
  return core::parse_json(response->body);
}

std::vector<MinecraftVersionBrief> manifest_versions(const json& versions) {
  std::vector<MinecraftVersionBrief> out;
  std::set<std::string> seen;
  for (const auto& e : versions) {
    std::string id = core::json_string(e, "id");
    // insert() both tests and records the id, so the first of two equal ids stays. It copies the
    // id, which leaves the string free to be moved into the entry below.
    if (id.empty() || blocked(id) || !seen.insert(id).second) continue;
    out.push_back({std::move(id), core::json_string(e, "type", "unknown"),
                   core::json_string(e, "releaseTime")});
  }
  return out;
}

VersionCatalogue with_sets(VersionCatalogue cached, const LoaderVersionSets& sets) {
  cached.versions = drop_loader_profiles(std::move(cached.versions), sets);
  return cached;
}

}  // namespace

void sort_versions_newest_first(std::vector<MinecraftVersionBrief>& list) {
  if (list.size() < 2) return;
  // Comparing texts gives the order of time only while the texts share one format: "2024-06-13"
  // sorts before "2023-12-07". Stability matters for a cached list, where a version and its loader
  // variants carry the same time and must stay in their order.
  std::ranges::stable_sort(
      list, [](const auto& a, const auto& b) { return a.release_time > b.release_time; });
}

std::vector<MinecraftVersionBrief> clean_version_list(std::vector<MinecraftVersionBrief> list) {
  std::set<std::string> seen;
  // The set is captured by reference because the algorithm may copy the predicate; each copy must
  // see the same ids.
  std::erase_if(list, [&](const MinecraftVersionBrief& v) {
    return blocked(v.id) || !seen.insert(v.id).second;
  });
  sort_versions_newest_first(list);
  return list;
}

std::vector<MinecraftVersionBrief> expand_loader_versions(
    const std::vector<MinecraftVersionBrief>& list, const LoaderVersionSets& sets) {
  // The order of this table is the order in which the variants follow their version. The names
  // must agree with kLoaderSuffixes, or has_loader_suffix would not recognise the ids made here
  // and a cached list would keep its old variants.
  const std::pair<const char*, const std::set<std::string>*> loaders[] = {
      {"fabric", &sets.fabric},
      {"quilt", &sets.quilt},
      {"forge", &sets.forge},
      {"neoforge", &sets.neoforge}};
  std::vector<MinecraftVersionBrief> out;
  out.reserve(list.size());
  for (const auto& v : list) {
    out.push_back(v);
    // Ids such as "24w14a" pass through alone. The suffix test keeps a variant from being expanded
    // a second time into something like "1.20.1-fabric-fabric".
    if (v.id.find('w') != std::string::npos || has_loader_suffix(v.id)) continue;
    // With "1.20.1" in the fabric and forge sets, a release yields "1.20.1", "1.20.1-fabric" and
    // "1.20.1-forge", the last with the type "release-forge". All three share one release time.
    for (const auto& [name, set] : loaders)
      if (set->contains(v.id))
        out.push_back({v.id + "-" + name, v.version_type + "-" + name, v.release_time});
  }
  return out;
}

std::vector<MinecraftVersionBrief> drop_loader_profiles(std::vector<MinecraftVersionBrief> list,
                                                        const LoaderVersionSets& sets) {
  // The old variants go first, so the result reflects only the given sets: a loader with an empty
  // set has no variants afterwards, even if the cached list had them.
  std::erase_if(list, [](const MinecraftVersionBrief& v) { return has_loader_suffix(v.id); });
  sort_versions_newest_first(list);
  return expand_loader_versions(list, sets);
}

std::set<std::string> forge_game_versions(const json& promotions) {
  std::set<std::string> out;
  const json* promos = core::json_object(promotions, "promos");
  if (!promos || promos->empty()) return out;
  for (const auto& [key, value] : promos->items()) {
    (void)value;
    // "1.20.1-latest" and "1.20.1-recommended" both give "1.20.1", which the set keeps once. A key
    // with neither ending is passed over.
    for (std::string_view suffix : {std::string_view("-recommended"), std::string_view("-latest")})
      if (key.size() >= suffix.size() && key.ends_with(suffix)) {
        out.insert(key.substr(0, key.size() - suffix.size()));
        break;
      }
  }
  return out;
}

LoaderVersionSets fetch_loader_version_sets(const core::http::Client& client) {
  // All four tasks start before the first get(), so their requests can overlap rather than wait
  // for one another.
  auto fabric = start_loader_fetch([&] { return fetch_fabric_game_versions(client); });
  auto quilt = start_loader_fetch([&] { return fetch_quilt_versions(client); });
  auto forge = start_loader_fetch([&]() -> Result<std::set<std::string>> {
    return forge_game_versions(TRY(forge_meta_fetch_promotions(client)));
  });
  auto neoforge = start_loader_fetch([&]() -> Result<std::set<std::string>> {
    std::set<std::string> out;
    // The service lists loader builds, not game versions, so many builds may map to one game
    // version and the set folds them together. A build that yields no game version is skipped.
    for (const auto& v : TRY(fetch_neoforge_versions(client)))
      if (auto game = neoforge_game_version(v)) out.insert(*game);
    return out;
  });
  // All four are awaited before the client they borrow goes away.
  LoaderVersionSets sets;
  sets.fabric = fabric.get();
  sets.quilt = quilt.get();
  sets.forge = forge.get();
  sets.neoforge = neoforge.get();
  return sets;
}

Result<fs::path> versions_cache_path() {
  return TRY(launcher_versions_dir()) / "versions_cache.json";
}

Result<VersionCatalogue> load_versions_cache() {
  const fs::path path = TRY(versions_cache_path());
  const std::string text = TRY(core::read_file(path));
  const json root = TRY(parse_version_document(text));
  VersionCatalogue out;
  // A bare array carries no latest ids, so both stay absent. Any other root than an array or an
  // object is an error, which makes the caller treat the cache as unusable.
  if (root.is_array()) {
    out.versions = TRY(read_cached_entries(root));
  } else if (root.is_object()) {
    auto versions = root.find("versions");
    if (versions == root.end()) return fail("versions_cache: missing versions");
    out.versions = TRY(read_cached_entries(*versions));
    out.latest_release = non_empty_text(root, "latestRelease");
    out.latest_snapshot = non_empty_text(root, "latestSnapshot");
  } else {
    return fail("versions_cache: invalid root");
  }
  out.versions = clean_version_list(std::move(out.versions));
  return out;
}

std::string versions_cache_text(const VersionCatalogue& catalogue) {
  json versions = json::array();
  for (const auto& v : catalogue.versions)
    versions.push_back(
        {{"id", v.id}, {"releaseTime", v.release_time}, {"versionType", v.version_type}});
  json root = json::object();
  root["lastUpdate"] = "";
  root["latestRelease"] =
      catalogue.latest_release ? json(*catalogue.latest_release) : json(nullptr);
  root["latestSnapshot"] =
      catalogue.latest_snapshot ? json(*catalogue.latest_snapshot) : json(nullptr);
  root["versions"] = std::move(versions);
  // With the replace handler, invalid UTF-8 in a text becomes a replacement character; the default
  // handler would throw.
  return root.dump(-1, ' ', false, json::error_handler_t::replace);
}

nlohmann::ordered_json catalogue_to_json(const VersionCatalogue& catalogue) {
  nlohmann::ordered_json versions = nlohmann::ordered_json::array();
  for (const auto& v : catalogue.versions) {
    nlohmann::ordered_json e;
    e["id"] = v.id;
    e["versionType"] = v.version_type;
    e["releaseTime"] = v.release_time;
    versions.push_back(std::move(e));
  }
  nlohmann::ordered_json out;
  out["versions"] = std::move(versions);
  // Absent ids are left out here, while the cache text writes them as null. The ordered type keeps
  // the members in the order they are set.
  if (catalogue.latest_release) out["latestRelease"] = *catalogue.latest_release;
  if (catalogue.latest_snapshot) out["latestSnapshot"] = *catalogue.latest_snapshot;
  return out;
}

Result<VersionCatalogue> fetch_version_catalogue(bool force) {
  const core::http::Client client(kCatalogueTimeout, install_user_agent());
  const LoaderVersionSets sets = fetch_loader_version_sets(client);

  // A fresh file that cannot be read or holds no versions does not end the call: control falls
  // through to the manifest.
  if (!force) {
    if (auto path = versions_cache_path(); path && cache_is_fresh(*path))
      if (auto cached = load_versions_cache(); cached && !cached->versions.empty())
        return with_sets(std::move(*cached), sets);
  }

  // The fallback covers a failed request, an error status and a body that is not JSON. It ignores
  // both the age of the cache and force, since an old list is better than none; only when the
  // cache fails too does the caller get an error, with both causes in it.
  auto document = fetch_manifest_document(client);
  if (!document) {
    auto cached = load_versions_cache();
    if (!cached)
      return fail("Сеть: " + document.error() + ". Кеш versions_cache.json: " + cached.error());
    return with_sets(std::move(*cached), sets);
  }

  // Saved before it is examined; the copy is a convenience, so a failed write is not an error.
  if (auto dir = launcher_versions_dir())
    best_effort(core::save_json_atomic(*dir / "version_manifest_v2.json", *document),
                "копия списка версий");

  const json& doc = *document;
  const json* versions = core::json_array(doc, "versions");
  if (!versions) return fail("Invalid manifest: versions");

  VersionCatalogue out;
  out.versions = manifest_versions(*versions);
  // Sorting comes before expansion so that each variant is placed directly behind its version.
  sort_versions_newest_first(out.versions);
  if (const json* latest = core::json_object(doc, "latest")) {
    out.latest_release = non_empty_text(*latest, "release");
    out.latest_snapshot = non_empty_text(*latest, "snapshot");
  }
  out.versions = expand_loader_versions(out.versions, sets);

  // Writing the file also renews its modification time, which starts the next two-hour period that
  // cache_is_fresh measures.
  if (auto path = versions_cache_path())
    best_effort(core::write_file_atomic(*path, versions_cache_text(out)), "кэш списка версий");
  return out;
}

}  // namespace vorn
