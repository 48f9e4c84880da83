// The version catalogue and the player's answer to an official re-release.
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"
#include "launcher/official_updates.h"
#include "launcher/versions_catalog.h"

namespace vorn::cmd {

void register_versions_commands() {
  // Only true forces a refresh; false and null keep the two-hour cache.
  register_command("minecraft_fetch_versions",
                   [](const Args& args, Context&) -> Result<nlohmann::ordered_json> {
                     const bool force = args.opt_bool("forceRefresh").value_or(false);
                     return catalogue_to_json(TRY(fetch_version_catalogue(force)));
                   });

  register_command(
      "minecraft_decline_official_version_update", [](const Args& args, Context&) -> Result<json> {
        TRY(decline_official_version_update(args.str("baseVersionId"), args.str("remoteSha1")));
        return json(nullptr);
      });

  register_command("minecraft_apply_official_version_update",
                   [](const Args& args, Context& ctx) -> Result<json> {
                     TRY(apply_official_version_update(ctx.app, args.str("baseVersionId")));
                     return json(nullptr);
                   });
}

}  // namespace vorn::cmd
