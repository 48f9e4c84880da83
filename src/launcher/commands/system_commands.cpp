// System queries the interface asks about the computer.
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"

namespace vorn::cmd {

void register_system_commands() {}

}  // namespace vorn::cmd
