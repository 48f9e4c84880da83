// The version catalogue and the player's answer to an official re-release.
#include "launcher/base/launcher_settings.h"
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"
#include "launcher/install/official_reinstall.h"
#include "launcher/install/versions_manifest.h"
#include "launcher/versions/official_updates.h"

namespace vorn::cmd {

namespace {

// Serves the version catalogue and the two answers to an official re-release, declining it or
// applying it. Declining needs the remote hash as well as the version id, while applying needs the
// id, the launcher settings and the application handle.
Result<ordered_json> decline_official_update(const Args& args, Context&) {
  // The vorn:: prefix is needed: the plain name would find this handler, which takes other
  // arguments.
  TRY(vorn::decline_official_update(args.trimmed("baseVersionId"), args.trimmed("remoteSha1")));
  return ordered_json(nullptr);
}

Result<ordered_json> apply_official_update(const Args& args, Context& ctx) {
  // Settings are loaded anew for each call, and a failed load ends the command before the update
  // is touched.
  const HomePersist settings = TRY(load_launcher_settings());
  TRY(vorn::apply_official_update(ctx.app, settings, args.trimmed("baseVersionId")));
  return ordered_json(nullptr);
}

}  // namespace

void register_versions_commands() {
  // Only true forces a refresh; false and null keep the two-hour cache.
  register_command("minecraft_fetch_versions",
                   [](const Args& args, Context&) -> Result<ordered_json> {
                     const bool force = args.opt_bool("forceRefresh").value_or(false);
                     return catalogue_to_json(TRY(fetch_version_catalogue(force)));
                   });
  register_command("minecraft_decline_official_version_update", decline_official_update);
  register_command("minecraft_apply_official_version_update", apply_official_update);
}

}  // namespace vorn::cmd
