#include "support/harness.h"

#include "launcher/commands/dispatch.h"

namespace vorn::test {

void harness_start(AppHandle&) { cmd::register_all_commands(); }

void harness_finish(AppHandle&) {}

}  // namespace vorn::test
