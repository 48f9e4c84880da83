#include "support/harness.h"

#include "core/runtime.h"
#include "launcher/commands/dispatch.h"
#include "launcher/launch/game_watch.h"

namespace vorn::test {

void harness_start(AppHandle&) {
  cmd::register_all_commands();
}

// As the launcher does, the harness stays until every game it started has ended, so the
// output readers and exit watchers finish their work.
void harness_finish(AppHandle&) {
  wait_for_games_to_end();
  // Nothing started in the background outlives main: exit() tears down what tasks still use.
  core::wait_for_tasks();
}

}  // namespace vorn::test
