#pragma once
// One registration function per command family; register_all_commands calls each once.

namespace vorn::cmd {

void register_system_commands();
void register_tray_commands();

}  // namespace vorn::cmd
