#include "support/commands.h"

namespace vorn::test {

cmd::Answer call(AppHandle& app, std::string_view name, std::string_view args) {
  cmd::register_all_commands();
  return cmd::call_blocking(app, name, nlohmann::json::parse(args));
}

}  // namespace vorn::test
