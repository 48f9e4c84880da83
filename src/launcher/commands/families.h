/*
 * Declares the entry points through which the command families add their handlers to the
 * dispatcher, so the code that calls them needs no header of the features behind the commands. A
 * new family needs a declaration here, a definition in its own source and a call in
 * register_all_commands.
 */
#pragma once
// One registration function per command family; register_all_commands calls each once.

namespace vorn::cmd {

void register_system_commands();
void register_launch_commands();
void register_install_commands();
void register_java_commands();
void register_settings_commands();
void register_links_commands();
void register_storage_commands();
void register_log_commands();
void register_whats_new_commands();
void register_installed_versions_commands();
void register_versions_commands();
void register_tray_commands();
void register_instances_commands();
void register_instance_files_commands();
void register_content_commands();
void register_account_commands();
void register_skin_commands();
void register_update_commands();
void register_discord_commands();
void register_import_commands();
void register_track_commands();
void register_transfer_commands();
void register_doctor_commands();
void register_servers_commands();
void register_modpack_commands();
void register_pack_export_commands();

}  // namespace vorn::cmd
