// Modpacks: installing a catalogue pack as a new instance, listing a pack's versions, and the
// icons of instances made from packs.
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"
#include "launcher/modpacks/modpack.h"

namespace vorn::cmd {

void register_modpack_commands() {
  register_command("modpack_install", [](const Args& a, Context& ctx) -> Result<ordered_json> {
    return to_json(TRY(modpack_install(ctx.app, a.trimmed("projectId"), a.trimmed("title"),
                                       a.opt_trimmed("versionId"))));
  });
  register_command("modpack_versions", [](const Args& a, Context&) -> Result<ordered_json> {
    return modpack_versions(a.trimmed("projectId"));
  });
  register_command("instances_backfill_icons", [](const Args&, Context&) -> Result<ordered_json> {
    return ordered_json(TRY(instances_backfill_icons()));
  });
}

}  // namespace vorn::cmd
