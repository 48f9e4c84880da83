#pragma once
// The Fabric meta service: the game versions Fabric supports, and the loader list and profile
// of one game version.
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "core/http.h"
#include "core/result.h"

namespace vorn {

// The service's "/v2/versions" address (before rewrites).
std::string fabric_versions_url();

// The "version" of every object of "game" whose "version" is a non-empty text. Fails with the
// client's text, the JSON reader's text, or "Fabric meta: ожидался объект с game[]".
Result<std::set<std::string>> fetch_fabric_game_versions(const core::http::Client& client);

// "/v2/versions/loader/<game version>": the loader list, as JSON (the caller checks its shape).
Result<nlohmann::json> fetch_fabric_loader_list(const core::http::Client& client,
                                                std::string_view game_version);
// "/v2/versions/loader/<game version>/<loader>/profile/json".
Result<nlohmann::json> fetch_fabric_profile(const core::http::Client& client,
                                            std::string_view game_version,
                                            std::string_view loader_version);

}  // namespace vorn
