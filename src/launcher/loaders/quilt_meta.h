#pragma once
// The Quilt meta service: the game versions Quilt supports, the loader list and profile of one
// game version, and the choice of the loader version to install.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/http.h"
#include "core/result.h"

namespace vorn {

// The service's "/v3/versions" address (before rewrites).
std::string quilt_versions_url();

// The "version" of every object of "game" (or of a root array) whose "version" is a non-empty
// text. Fails with the client's text, the JSON reader's text, or
// "Quilt meta: ожидался объект с game[] или корневой массив".
Result<std::set<std::string>> fetch_quilt_versions(const core::http::Client& client);

// "/v3/versions/loader/<game version>": the loader list, as JSON (the caller checks its shape).
Result<nlohmann::json> fetch_quilt_loader_list(const core::http::Client& client,
                                               std::string_view game_version);
// "/v3/versions/loader/<game version>/<loader>/profile/json".
Result<nlohmann::json> fetch_quilt_profile(const core::http::Client& client,
                                           std::string_view game_version,
                                           std::string_view loader_version);

// "loader"."version" when text, else the top-level "version" when text; none otherwise.
std::optional<std::string> quilt_loader_version(const nlohmann::json& entry);

// The text's ASCII digits read as one u32; 0 without digits or above 4294967295.
std::uint32_t digits_only(std::string_view text);

// The first entry with sponge-mixin 0.15 or newer, else the first stable-named loader (no
// "beta", no "alpha"), else the first entry's loader.
Result<std::string> pick_quilt_loader(const nlohmann::json& entries);

}  // namespace vorn
