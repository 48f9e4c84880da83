#pragma once
// Forge version ids and the ForgeWrapper start of a Forge version document.
#include <nlohmann/json.hpp>
#include <string_view>

namespace vorn {

// Ends with "-forge" but not with "-neoforge".
bool is_forge_like_id(std::string_view version_id);

// The document starts the game through ForgeWrapper (its mainClass names the tool).
bool uses_forgewrapper(const nlohmann::json& document);

}  // namespace vorn
