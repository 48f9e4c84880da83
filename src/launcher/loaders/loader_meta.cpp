/*
 * Fetches JSON from a loader meta service and reduces its game list to a set of version names. The
 * loader list, the profile and the lenient form of the game list go through fetch_meta_json.
 * Addresses are made by plain appending to versions_url, so that field must not end in a slash.
 */
#include "launcher/loaders/loader_meta.h"

#include "core/json.h"

namespace vorn {

using nlohmann::json;

Result<json> fetch_meta_json(const core::http::Client& client, std::string_view url) {
  auto response = TRY(client.get(url));
  if (response.status >= 400 && response.status <= 599)
    return fail(core::http::status_error(response.status));
  return core::parse_json(response.body);
}

Result<std::set<std::string>> LoaderMeta::game_versions(const core::http::Client& client) const {
  json doc;
  // The strict form leaves the status check to get_text; the lenient one refuses only 400 to 599.
  if (game_list_2xx_only) {
    const std::string body = TRY(client.get_text(versions_url));
    doc = TRY(core::parse_json(body));
  } else {
    doc = TRY(fetch_meta_json(client, versions_url));
  }
  // An array under "game" wins. A bare array at the root counts only where the service allows it,
  // otherwise it ends in the shape error.
  const json* list = core::json_array(doc, "game");
  if (!list && game_list_may_be_root && doc.is_array()) list = &doc;
  if (!list) return fail(std::string(game_list_shape_error));
  std::set<std::string> out;
  for (const auto& e : *list)
    if (auto v = core::json_string(e, "version"); !v.empty()) out.insert(std::move(v));
  return out;
}

Result<json> LoaderMeta::loader_list(const core::http::Client& client,
                                     std::string_view game_version) const {
  return fetch_meta_json(client, versions_url + "/loader/" + std::string(game_version));
}

Result<json> LoaderMeta::profile(const core::http::Client& client, std::string_view game_version,
                                 std::string_view loader_version) const {
  return fetch_meta_json(client, versions_url + "/loader/" + std::string(game_version) + "/" +
                                     std::string(loader_version) + "/profile/json");
}

}  // namespace vorn
