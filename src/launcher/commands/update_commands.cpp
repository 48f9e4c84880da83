// The launcher's own update: the state, the check, the download and the install.
#include "launcher/app/self_update.h"
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"

namespace vorn::cmd {

void register_update_commands() {
  register_command("launcher_update_state", [](const Args&, Context& ctx) -> Result<ordered_json> {
    return launcher_update_snapshot(ctx.app);
  });

  register_command("launcher_update_check", [](const Args&, Context& ctx) -> Result<ordered_json> {
    return check_launcher_update(ctx.app, kUpdateReasonPlayer);
  });

  register_command("launcher_update_download",
                   [](const Args&, Context& ctx) -> Result<ordered_json> {
                     TRY(download_launcher_update(ctx.app));
                     return ordered_json(nullptr);
                   });

  // On success the application is already ending and the new version runs.
  register_command("launcher_update_install",
                   [](const Args&, Context& ctx) -> Result<ordered_json> {
                     TRY(install_launcher_update(ctx.app));
                     return ordered_json(nullptr);
                   });
}

}  // namespace vorn::cmd
