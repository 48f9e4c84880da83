// Discord rich presence: the interface asks for a sync after it saved the settings.
#include "launcher/app/discord_presence.h"
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"

namespace vorn::cmd {

void register_discord_commands() {
  // The launch and the exit watcher sync through the same module.
  install_discord_presence_hooks();

  register_command("discord_presence_sync", [](const Args&, Context&) -> Result<ordered_json> {
    TRY(sync_discord_presence());
    return ordered_json(nullptr);
  });
}

}  // namespace vorn::cmd
