/*
 * Looks up a ready-made Forge profile for one build and game version, going from the index to its
 * entry and on to the profile body. The parsed index is shared by the whole process behind a
 * mutex, which is held only while the cache is read or written, never during a request. Two
 * threads that both find the cache stale may therefore both download, and the last store stays.
 * Each failing step answers none, so callers need no error handling.
 */
#include "launcher/loaders/forge_qv_catalog.h"

#include <chrono>
#include <mutex>

#include "core/endpoints.h"
#include "core/hash.h"
#include "core/json.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "launcher/base/launcher_log.h"

namespace vorn {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// The limit itself counts as expired: an index 119 seconds old is served, one of 120 seconds is
// fetched again.
constexpr auto kIndexLifetime = std::chrono::seconds(120);

// The last index fetched and parsed, with the instant taken just before its fetch began.
struct CatalogIndexCache {
  // Guards both fields below, which are written together so that an index never carries another
  // fetch's time.
  std::mutex mutex;
  std::optional<json> index;
  Clock::time_point fetched_at;
};
CatalogIndexCache catalog_index_cache;

// Hands out a copy, so the caller can go on reading it after the lock is gone and another thread
// has replaced the index.
std::optional<json> kept_index(Clock::time_point now) {
  std::lock_guard lock(catalog_index_cache.mutex);
  if (!catalog_index_cache.index) return std::nullopt;
  if (now - catalog_index_cache.fetched_at >= kIndexLifetime) return std::nullopt;
  return catalog_index_cache.index;
}

// A body from a status outside 400..599, or none.
std::optional<std::string> get_body(const core::http::Client& client, const std::string& url) {
  auto response = client.get(url);
  if (!response || (response->status >= 400 && response->status <= 599)) return std::nullopt;
  return std::move(response->body);
}

}  // namespace

std::string forge_catalog_base() {
  // The slashes are cut because the caller puts its own "/" before the file name.
  std::string base =
      std::string(core::endpoints::kMakerServer) + "/launcher/v1/net.minecraftforge/";
  while (base.ends_with('/')) base.pop_back();
  return base;
}

// The walk is strict: an entry that is not an object or has no version text ends the search, even
// if a match would follow. A matching build without "requires" ends it too, whereas a "requires"
// that is not a list, or another game version, only moves on to the next entry.
std::optional<json> find_catalog_profile(const json& index, std::string_view forge_build,
                                         std::string_view game_version) {
  const json* versions = core::json_array(index, "versions");
  if (!versions) return std::nullopt;
  for (const json& entry : *versions) {
    if (!entry.is_object()) return std::nullopt;
    auto version = core::json_opt_string(entry, "version");
    if (!version) return std::nullopt;
    if (*version != forge_build) continue;
    auto requires_it = entry.find("requires");
    if (requires_it == entry.end()) return std::nullopt;
    if (!requires_it->is_array()) continue;
    for (const json& r : *requires_it) {
      if (core::json_opt_string(r, "uid") != "net.minecraft") continue;
      if (core::json_opt_string(r, "equals") == game_version) return entry;
      break;  // the first "net.minecraft" requirement decides
    }
  }
  return std::nullopt;
}

std::optional<json> fetch_catalog_profile(const core::http::Client& client,
                                          std::string_view forge_build,
                                          std::string_view game_version) {
  if (forge_build.empty() || game_version.empty()) return std::nullopt;
  // Taken before the request, so download time counts towards the lifetime: after a 5 second
  // download the index is kept for 115 more.
  const auto now = Clock::now();
  std::optional<json> index = kept_index(now);
  if (!index) {
    auto body = get_body(client, std::string(core::endpoints::kMakerServer) +
                                     "/launcher/v1/net.minecraftforge/1.json");
    if (!body) return std::nullopt;
    auto parsed = core::parse_json(*body);
    if (!parsed) return std::nullopt;
    // The index is stored before its format is checked, so one with an unknown format is also kept
    // and not requested again until it expires.
    std::lock_guard lock(catalog_index_cache.mutex);
    catalog_index_cache.index = *parsed;
    catalog_index_cache.fetched_at = now;
    index = std::move(*parsed);
  }

  // The parser stores a plain 1 as unsigned, so a text "1" or a fractional 1.0 ends here without a
  // log line; another whole number such as 2 gets one below.
  const json* format = core::json_member(*index, "formatVersion");
  if (!format || !format->is_number_unsigned()) return std::nullopt;
  if (format->get<std::uint64_t>() != 1) {
    launcher_log_write("Forge meta: неизвестный formatVersion в каталоге");
    return std::nullopt;
  }
  auto entry = find_catalog_profile(*index, forge_build, game_version);
  if (!entry) return std::nullopt;

  const std::string url = forge_catalog_base() + "/" + std::string(forge_build) + ".json";
  auto body = get_body(client, url);
  if (!body) return std::nullopt;
  // The digest covers the body's raw bytes, so it is compared before parsing. Trimming and
  // lower-casing make stray spaces and letter case in the index irrelevant.
  if (auto digest = core::json_opt_string(*entry, "sha256")) {
    const std::string expected = core::ascii_lower(core::trim_unicode(*digest));
    if (!expected.empty() && core::hash_hex(core::HashKind::Sha256, *body) != expected) {
      const std::string tail =
          expected.size() > 8 ? expected.substr(expected.size() - 8) : expected;
      launcher_log_write("Forge meta: sha256 не совпал для " + url + " (ожидалось …" + tail + ")");
      return std::nullopt;
    }
  }
  auto profile = core::parse_json(*body);
  if (!profile) return std::nullopt;
  launcher_log_write("Forge meta: загружен профиль " + url);
  return std::move(*profile);
}

// The old time may stay, because kept_index looks at the index first and reads the time only when
// there is one.
void reset_catalog_index_cache_for_tests() {
  std::lock_guard lock(catalog_index_cache.mutex);
  catalog_index_cache.index.reset();
}

}  // namespace vorn
