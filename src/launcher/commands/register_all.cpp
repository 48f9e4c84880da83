/*
 * Fills the dispatcher with the launcher's commands by calling the families' registration
 * functions one after another. A once flag guards the whole run, so repeated calls add nothing,
 * and a thread that calls during the first run waits until it has finished. Call it before the
 * first command is dispatched.
 */
#include <mutex>

#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"

namespace vorn::cmd {

void register_all_commands() {
  static std::once_flag once;
  std::call_once(once, [] {
    register_system_commands();
    register_launch_commands();
    register_install_commands();
    register_java_commands();
    register_settings_commands();
    register_links_commands();
    register_storage_commands();
    register_log_commands();
    register_whats_new_commands();
    register_installed_versions_commands();
    register_versions_commands();
    register_tray_commands();
    register_instances_commands();
    register_instance_files_commands();
    register_content_commands();
    register_account_commands();
    register_skin_commands();
    register_update_commands();
    register_discord_commands();
    register_import_commands();
    register_track_commands();
    register_transfer_commands();
    register_doctor_commands();
    register_servers_commands();
    register_modpack_commands();
    register_pack_export_commands();
  });
}

}  // namespace vorn::cmd
