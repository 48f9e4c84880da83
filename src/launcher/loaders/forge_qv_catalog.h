#pragma once
// The maker's Forge profile catalogue: ready-made Forge profiles in the component form, listed
// by an index that names each Forge build's game version and the SHA-256 of its profile. Any
// failure of the catalogue only means "no catalogue profile": the install has other roads.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/http.h"

namespace vorn {

// The catalogue base without trailing slashes.
std::string forge_catalog_base();

// A copy of the index entry for the Forge build whose first "net.minecraft" requirement
// equals the game version; none when the search ends without one.
std::optional<nlohmann::json> find_catalog_profile(const nlohmann::json& index,
                                                   std::string_view forge_build,
                                                   std::string_view game_version);

// The profile document of the build, its digest checked when the index gives one. The index is
// kept for 120 seconds (process-wide); the profile never is. Never fails; at most one log line.
std::optional<nlohmann::json> fetch_catalog_profile(const core::http::Client& client,
                                                    std::string_view forge_build,
                                                    std::string_view game_version);

// Empties the kept index (tests).
void reset_catalog_index_cache_for_tests();

}  // namespace vorn
