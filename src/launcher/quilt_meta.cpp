/*
 * Asks the Quilt meta service for version lists, loader lists and profiles, and picks one loader
 * version out of a loader list. The fetchers use the caller's HTTP client, parse the body as JSON
 * and pass failures up as Result errors. pick_quilt_loader does no network work: it reads a list
 * fetched earlier and judges entries by their Mixin version and loader version. Nothing is kept
 * between calls.
 */
#include "launcher/quilt_meta.h"

#include <algorithm>
#include <cctype>

#include "core/endpoints.h"
#include "core/json.h"

namespace vorn {

using nlohmann::json;

namespace {

// The closing colon belongs to the prefix, so the text left after cutting it starts with the
// version itself.
constexpr std::string_view kMixinPrefix = "net.fabricmc:sponge-mixin:";

Result<json> get_json(const core::http::Client& client, const std::string& url) {
  auto response = TRY(client.get(url));
  if (response.status >= 400 && response.status <= 599)
    return fail(core::http::status_error(response.status));
  return core::parse_json(response.body);
}

std::string lower_ascii(std::string s) {
  std::ranges::transform(s, s.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The version of the entry's first sponge-mixin library, cut at ":" and before "+".
std::optional<std::string> sponge_mixin_version(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto meta = entry.find("launcherMeta");
  if (meta == entry.end() || !meta->is_object()) return std::nullopt;
  auto libs = meta->find("libraries");
  if (libs == meta->end() || !libs->is_object()) return std::nullopt;
  auto common = libs->find("common");
  if (common == libs->end() || !common->is_array()) return std::nullopt;
  for (const auto& lib : *common) {
    if (!lib.is_object()) continue;
    auto name = lib.find("name");
    if (name == lib.end() || !name->is_string()) continue;
    std::string_view n = name->get_ref<const std::string&>();
    if (!n.starts_with(kMixinPrefix)) continue;
    std::string_view v = n.substr(kMixinPrefix.size());
    // When find() gives npos, substr takes the whole rest, so a missing mark cuts nothing:
    // "0.15.2+mixin.0.8.7" has no ":" left and ends as "0.15.2".
    v = v.substr(0, v.find(':'));
    v = v.substr(0, v.find('+'));
    return std::string(v);
  }
  return std::nullopt;
}

// True from 0.15 on: "0.15.2" gives major 0 and minor 15, "0.12.5" stops at minor 12 and is old,
// and "1.0" passes by its major alone. Without a dot the minor stays 0.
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
  // Any status outside 2xx is a failure here, not only 400 to 599.
  const std::string body = TRY(client.get_text(quilt_versions_url()));
  const json doc = TRY(core::parse_json(body));
  const json* list = nullptr;
  if (doc.is_object()) {
    // An object whose "game" is missing or not an array leaves list null and ends in the error
    // below; an empty array succeeds with an empty set.
    if (auto game = doc.find("game"); game != doc.end() && game->is_array()) list = &*game;
  } else if (doc.is_array()) {
    list = &doc;
  }
  if (!list) return fail("Quilt meta: ожидался объект с game[] или корневой массив");
  std::set<std::string> out;
  for (const auto& e : *list) {
    if (!e.is_object()) continue;
    auto v = e.find("version");
    if (v != e.end() && v->is_string() && !v->get_ref<const std::string&>().empty())
      out.insert(v->get<std::string>());
  }
  return out;
}

Result<json> fetch_quilt_loader_list(const core::http::Client& client,
                                     std::string_view game_version) {
  return get_json(client, quilt_versions_url() + "/loader/" + std::string(game_version));
}

Result<json> fetch_quilt_profile(const core::http::Client& client, std::string_view game_version,
                                 std::string_view loader_version) {
  return get_json(client, quilt_versions_url() + "/loader/" + std::string(game_version) + "/" +
                              std::string(loader_version) + "/profile/json");
}

// The nested loader.version wins; the entry's own "version" is used when the nested one is absent
// or not a string.
std::optional<std::string> quilt_loader_version(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  if (auto loader = entry.find("loader"); loader != entry.end() && loader->is_object())
    if (auto v = loader->find("version"); v != loader->end() && v->is_string())
      return v->get<std::string>();
  if (auto v = entry.find("version"); v != entry.end() && v->is_string())
    return v->get<std::string>();
  return std::nullopt;
}

// Joins the digits and skips everything else, so "15-rc2" gives 152. No digits, or a number above
// 4294967295, gives 0; checking after each digit keeps the 64-bit value from overflowing.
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

// Tries three rules in list order: the first entry with a new Mixin, even a beta; then the first
// version without "beta" or "alpha"; then the front entry. Input that is not an array counts as
// empty and fails.
Result<std::string> pick_quilt_loader(const json& entries) {
  const json empty = json::array();
  const json& list = entries.is_array() ? entries : empty;
  for (const auto& e : list) {
    auto mixin = sponge_mixin_version(e);
    if (!mixin || !mixin_is_new(*mixin)) continue;
    if (auto v = quilt_loader_version(e)) return *v;
    // A new-Mixin entry without a version ends the search here; the later rules are not tried.
    return fail("Quilt meta: combo с новым sponge-mixin без loader.version");
  }
  for (const auto& e : list) {
    auto v = quilt_loader_version(e);
    if (!v) continue;
    const std::string low = lower_ascii(*v);
    if (low.find("beta") == std::string::npos && low.find("alpha") == std::string::npos) return *v;
  }
  if (!list.empty())
    if (auto v = quilt_loader_version(list.front())) return *v;
  return fail("Quilt meta loader: ни у одной записи нет version");
}

}  // namespace vorn
