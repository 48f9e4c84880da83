/*
 * Asks the Quilt meta service for game versions, loader lists and profiles, and picks a loader
 * version from such a list. The three fetch functions pass their arguments to a LoaderMeta holding
 * Quilt's settings. pick_quilt_loader makes up to three attempts over the entries in the order
 * they came, without sorting them; the first attempt reads the sponge-mixin version out of an
 * entry's libraries and judges it with the help of digits_only. Nothing is kept between calls.
 */
#include "launcher/loaders/quilt_meta.h"

#include "core/endpoints.h"
#include "core/json.h"
#include "core/text.h"
#include "launcher/loaders/loader_meta.h"

namespace vorn {

using nlohmann::json;

namespace {

// The closing colon keeps out longer artifact names and leaves the version at the start of the
// rest.
constexpr std::string_view kMixinPrefix = "net.fabricmc:sponge-mixin:";

LoaderMeta quilt_meta() {
  return {.versions_url = quilt_versions_url(),
          .game_list_2xx_only = true,
          .game_list_may_be_root = true,
          .game_list_shape_error = "Quilt meta: ожидался объект с game[] или корневой массив"};
}

// The version of the entry's first sponge-mixin library, cut at ":" and before "+".
std::optional<std::string> sponge_mixin_version(const json& entry) {
  const json* meta = core::json_object(entry, "launcherMeta");
  const json* libs = meta ? core::json_object(*meta, "libraries") : nullptr;
  const json* common = libs ? core::json_array(*libs, "common") : nullptr;
  if (!common) return std::nullopt;
  for (const auto& lib : *common) {
    const std::string name = core::json_string(lib, "name");
    std::string_view n = name;
    if (!n.starts_with(kMixinPrefix)) continue;
    std::string_view v = n.substr(kMixinPrefix.size());
    // "net.fabricmc:sponge-mixin:0.15.3+mixin.0.8.7" gives "0.15.3". Where ":" or "+" is absent,
    // find answers npos and substr keeps the whole text.
    v = v.substr(0, v.find(':'));
    v = v.substr(0, v.find('+'));
    return std::string(v);
  }
  return std::nullopt;
}

// 0.15.3 passes by its minor number, 0.12.5 fails, and 1.0 passes by its major alone. Without a
// dot the minor counts as 0.
bool mixin_is_new(std::string_view version) {
  const std::size_t dot = version.find('.');
  const std::uint32_t major = digits_only(version.substr(0, dot));
  std::uint32_t minor = 0;
  if (dot != std::string_view::npos) {
    std::string_view rest = version.substr(dot + 1);
    minor = digits_only(rest.substr(0, rest.find('.')));
  }
  return major != 0 || minor >= 15;
}

}  // namespace

std::string quilt_versions_url() {
  return std::string(core::endpoints::kQuiltMeta) + "/v3/versions";
}

Result<std::set<std::string>> fetch_quilt_versions(const core::http::Client& client) {
  return quilt_meta().game_versions(client);
}

Result<json> fetch_quilt_loader_list(const core::http::Client& client,
                                     std::string_view game_version) {
  return quilt_meta().loader_list(client, game_version);
}

Result<json> fetch_quilt_profile(const core::http::Client& client, std::string_view game_version,
                                 std::string_view loader_version) {
  return quilt_meta().profile(client, game_version, loader_version);
}

std::optional<std::string> quilt_loader_version(const json& entry) {
  if (const json* loader = core::json_object(entry, "loader"))
    if (auto v = core::json_opt_string(*loader, "version")) return v;
  return core::json_opt_string(entry, "version");
}

// Other characters are skipped rather than ending the number, so "15a2" reads as 152.
std::uint32_t digits_only(std::string_view text) {
  std::uint64_t value = 0;
  bool any = false;
  for (char c : text) {
    if (c < '0' || c > '9') continue;
    any = true;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return 0;
  }
  return any ? static_cast<std::uint32_t>(value) : 0;
}

Result<std::string> pick_quilt_loader(const json& entries) {
  // Named so that list can refer to either array without a copy. Input that is not an array
  // becomes an empty list and ends at the last error.
  const json empty = json::array();
  const json& list = entries.is_array() ? entries : empty;
  for (const auto& e : list) {
    auto mixin = sponge_mixin_version(e);
    if (!mixin || !mixin_is_new(*mixin)) continue;
    if (auto v = quilt_loader_version(e)) return *v;
    // A matching entry without a version ends the choice with an error; later entries and the
    // stable-name attempt are not tried.
    return fail("Quilt meta: combo с новым sponge-mixin без loader.version");
  }
  for (const auto& e : list) {
    auto v = quilt_loader_version(e);
    if (!v) continue;
    // Lowered so that "Beta" and "ALPHA" are caught as well; the answer keeps its own spelling.
    const std::string low = core::ascii_lower(*v);
    if (low.find("beta") == std::string::npos && low.find("alpha") == std::string::npos) return *v;
  }
  if (!list.empty())
    if (auto v = quilt_loader_version(list.front())) return *v;
  return fail("Quilt meta loader: ни у одной записи нет version");
}

}  // namespace vorn
