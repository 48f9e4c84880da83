#pragma once
// The Forge promotions file (which game versions have a latest or recommended Forge build) and
// the merge of a component-form Forge profile into the official version document it extends.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/http.h"
#include "core/result.h"

namespace vorn {

// The address of "promotions_slim.json" (before rewrites).
std::string forge_promotions_url();

// One GET with the caller's client. A failed request, a status from 400 to 599 or a body that
// is not JSON fails with the client's own text.
Result<nlohmann::json> forge_meta_fetch_promotions(const core::http::Client& client);

// The full Forge version (1.20.1-47.2.0) of a game version: "-latest" when it is a text, else
// "-recommended"; the game version is put in front unless the value already starts with it.
std::optional<std::string> pick_forge_promotion(const nlohmann::json& promotions,
                                                std::string_view game_version);

// The words of a text split at runs of Unicode white space, as a JSON array of texts.
nlohmann::json split_argument_words(std::string_view text);

// The official document with the profile's libraries, main class, arguments (always the list
// form; "+tweakers" become "--tweakClass" pairs), JVM arguments and Maven files folded in;
// "minecraftArguments" and "inheritsFrom" removed. Pure.
Result<nlohmann::json> merge_forge_profile(const nlohmann::json& official,
                                           const nlohmann::json& profile);

}  // namespace vorn
