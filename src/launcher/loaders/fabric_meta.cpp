/*
 * Adapts the shared LoaderMeta to Fabric: each fetch builds a small descriptor and passes its
 * arguments to the matching LoaderMeta method, whose result is returned unchanged.
 */
#include "launcher/loaders/fabric_meta.h"

#include "core/endpoints.h"
#include "launcher/loaders/loader_meta.h"

namespace vorn {

namespace {

// All three fetches go through this descriptor, so a change here reaches each of them. The
// designated names must follow the order in which LoaderMeta declares its fields.
LoaderMeta fabric_meta() {
  return {.versions_url = fabric_versions_url(),
          .game_list_shape_error = "Fabric meta: ожидался объект с game[]"};
}

}  // namespace

std::string fabric_versions_url() {
  return std::string(core::endpoints::kFabricMeta) + "/v2/versions";
}

Result<std::set<std::string>> fetch_fabric_game_versions(const core::http::Client& client) {
  return fabric_meta().game_versions(client);
}

Result<nlohmann::json> fetch_fabric_loader_list(const core::http::Client& client,
                                                std::string_view game_version) {
  return fabric_meta().loader_list(client, game_version);
}

Result<nlohmann::json> fetch_fabric_profile(const core::http::Client& client,
                                            std::string_view game_version,
                                            std::string_view loader_version) {
  return fabric_meta().profile(client, game_version, loader_version);
}

}  // namespace vorn
