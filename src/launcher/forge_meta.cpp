/*
 * Fetches the Forge promotions JSON by passing its fixed address to the shared fetch_meta_json;
 * nothing is cached here.
 */
#include "launcher/forge_meta.h"

#include "core/endpoints.h"
#include "launcher/loader_meta.h"

namespace vorn {

std::string forge_promotions_url() {
  return std::string(core::endpoints::kForgePromotions);
}

Result<nlohmann::json> forge_meta_fetch_promotions(const core::http::Client& client) {
  return fetch_meta_json(client, forge_promotions_url());
}

}  // namespace vorn
