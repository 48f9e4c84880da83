// The what's-new dialog: the notes new for this player, and dismissing them.
#include "launcher/app/whats_new.h"
#include "launcher/base/storage.h"
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"

namespace vorn::cmd {

void register_whats_new_commands() {
  register_command("whats_new_pending",
                   [](const Args&, Context&) -> Result<nlohmann::ordered_json> {
                     return whats_new_pending_from(whats_new_notes(), resolve_data_root().fresh);
                   });

  register_command("whats_new_dismiss", [](const Args& args, Context&) -> Result<json> {
    TRY(whats_new_dismiss_build(args.trimmed("build")));
    return nullptr;
  });
}

}  // namespace vorn::cmd
