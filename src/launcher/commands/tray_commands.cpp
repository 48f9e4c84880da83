// The tray menu's texts and recent instances, as the interface sends them.
#include "launcher/app/tray_menu.h"
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"

namespace vorn::cmd {

void register_tray_commands() {
  register_command("tray_sync", [](const Args& a, Context& ctx) -> Result<json> {
    auto spec = TRY(a.record<TrayMenuSpec>("spec", read_tray_menu_spec));
    spec = clean_tray_spec(std::move(spec));
    remember_tray_spec(spec);
    // The shell ignores the menu while it has no tray icon.
    ctx.app.tray_set_menu(build_tray_menu(spec));
    return json();
  });
}

}  // namespace vorn::cmd
