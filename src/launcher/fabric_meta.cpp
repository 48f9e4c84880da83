/*
 * Reads Fabric's meta service: the set of supported game versions, the loader list for one game
 * version, and a launch profile. All three requests go through get_json, and only the first has
 * its answer checked for shape.
 */
#include "launcher/fabric_meta.h"

#include "core/endpoints.h"
#include "core/json.h"

namespace vorn {

using nlohmann::json;

namespace {

Result<json> get_json(const core::http::Client& client, const std::string& url) {
  auto response = TRY(client.get(url));
  // Other statuses go on to the JSON parser, so a body that is not JSON still fails there.
  if (response.status >= 400 && response.status <= 599)
    return fail(core::http::status_error(response.status));
  return core::parse_json(response.body);
}

}  // namespace

std::string fabric_versions_url() {
  return std::string(core::endpoints::kFabricMeta) + "/v2/versions";
}

Result<std::set<std::string>> fetch_fabric_game_versions(const core::http::Client& client) {
  const json doc = TRY(get_json(client, fabric_versions_url()));
  const auto game = doc.is_object() ? doc.find("game") : doc.end();
  if (!doc.is_object() || game == doc.end() || !game->is_array())
    return fail("Fabric meta: ожидался объект с game[]");
  // Entries without a usable version are skipped, so an empty array gives an empty set, not an
  // error.
  std::set<std::string> out;
  for (const auto& e : *game) {
    if (!e.is_object()) continue;
    auto v = e.find("version");
    if (v != e.end() && v->is_string() && !v->get_ref<const std::string&>().empty())
      out.insert(v->get<std::string>());
  }
  return out;
}

// The version goes into the path unencoded, so it must already be fit for a URL.
Result<json> fetch_fabric_loader_list(const core::http::Client& client,
                                      std::string_view game_version) {
  return get_json(client, fabric_versions_url() + "/loader/" + std::string(game_version));
}

Result<json> fetch_fabric_profile(const core::http::Client& client, std::string_view game_version,
                                  std::string_view loader_version) {
  return get_json(client, fabric_versions_url() + "/loader/" + std::string(game_version) + "/" +
                              std::string(loader_version) + "/profile/json");
}

}  // namespace vorn
