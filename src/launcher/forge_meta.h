#pragma once
// The Forge promotions file: which game versions have a latest or recommended Forge build.
#include <nlohmann/json.hpp>
#include <string>

#include "core/http.h"
#include "core/result.h"

namespace vorn {

// The address of "promotions_slim.json" (before rewrites).
std::string forge_promotions_url();

// One GET with the caller's client. A failed request, a status from 400 to 599 or a body that
// is not JSON fails with the client's own text.
Result<nlohmann::json> forge_meta_fetch_promotions(const core::http::Client& client);

}  // namespace vorn
