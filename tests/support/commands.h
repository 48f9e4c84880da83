#pragma once
// One command call through the real dispatcher, for tests that speak to the back end the way
// the interface does. Brings the test helpers into scope with it.
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/app_handle.h"
#include "launcher/commands/dispatch.h"
#include "support/temp_home.h"

namespace vorn::test {

// Registers every command (once), runs one call and waits for its answer. `args` is JSON text.
cmd::Answer call(AppHandle& app, std::string_view name, std::string_view args = "{}");

}  // namespace vorn::test
