#pragma once
// An Ely.by player's skin and cape, looked up by nick at the Ely.by skin system and shown as
// the same SkinProfile view as a Microsoft account's. Answers are kept 300 s per nick.
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/result.h"

namespace vorn {

inline constexpr std::size_t kMaxElyTextureBytes = 2'097'152;  // exclusive

// "http://" or "https://", then the host of the Ely.by site, of its skin system or of the
// game's texture host, then "/".
bool is_allowed_texture_url(std::string_view address);

// The Ely.by skin and cape of a nick (the command trimmed it).
Result<nlohmann::ordered_json> skins_ely(std::string_view name);

// Empties the lookup cache (tests).
void forget_ely_skins_for_tests();

}  // namespace vorn
