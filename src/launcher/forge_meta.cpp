#include "launcher/forge_meta.h"

#include "core/endpoints.h"
#include "core/json.h"

namespace vorn {

std::string forge_promotions_url() {
  return std::string(core::endpoints::kForgePromotions);
}

Result<nlohmann::json> forge_meta_fetch_promotions(const core::http::Client& client) {
  auto response = TRY(client.get(forge_promotions_url()));
  if (response.status >= 400 && response.status <= 599)
    return fail(core::http::status_error(response.status));
  return core::parse_json(response.body);
}

}  // namespace vorn
