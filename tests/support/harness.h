#pragma once
// What the harness does around its calls, as the launcher would around the interface's:
// set-up before the first call, and waiting for background work (running games, every task
// still on the pool) at the end.
#include "core/app_handle.h"

namespace vorn::test {

void harness_start(AppHandle& app);
void harness_finish(AppHandle& app);

}  // namespace vorn::test
