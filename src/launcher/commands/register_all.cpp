#include <mutex>

#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"

namespace vorn::cmd {

void register_all_commands() {
  static std::once_flag once;
  std::call_once(once, [] {
    register_system_commands();
    register_tray_commands();
  });
}

}  // namespace vorn::cmd
