// Installing a game version, and the cancel shared by installs and launches.
#include "launcher/base/active_jobs.h"
#include "launcher/base/console_bus.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/base/operation_cancel.h"
#include "launcher/base/running_games.h"
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"
#include "launcher/install/version_install.h"

namespace vorn::cmd {

void register_install_commands() {
  register_command("minecraft_install_vanilla", [](const Args& args, Context& ctx) -> Result<json> {
    const std::string id = args.trimmed("versionId");
    TRY(refuse_if_version_running(id, "Установка"));
    const ActiveJob job("установка версии");
    const HomePersist settings = TRY(load_launcher_settings());
    const InstalledVersion done = TRY(begin_version_install_reported(ctx.app, id, settings));
    // Objects the server did not give are told; a whole install answers null.
    if (done.skipped_assets) return json{{"skippedAssets", done.skipped_assets}};
    return json(nullptr);
  });

  // The running operation is not waited for: it stops with "Отменено" at its next check.
  register_command("minecraft_operation_cancel", [](const Args&, Context& ctx) -> Result<json> {
    operation_cancel_requested.exchange(true);
    console_bus_clear(ctx.app);
    launcher_log_write("Запрошена отмена операции");
    return json(nullptr);
  });
}

}  // namespace vorn::cmd
