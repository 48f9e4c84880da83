// System queries the interface asks about the computer.
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"
#include "platform/platform.h"

namespace vorn::cmd {

void register_system_commands() {
  // Total physical memory in MiB, rounded down; 0 when the system does not say. Never fails.
  register_command("system_memory_mb", [](const Args&, Context&) -> Result<json> {
    return json(platform::total_memory_bytes() >> 20);
  });
}

}  // namespace vorn::cmd
