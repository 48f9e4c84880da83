#include "support/commands.h"

#include "support/deadline.h"

namespace vorn::test {

cmd::Answer answer_of(AppHandle& app, std::string_view name, cmd::Body body,
                      std::chrono::milliseconds deadline) {
  Deadline limit("the answer of " + std::string(name), deadline);
  return cmd::call_blocking(app, name, std::move(body));
}

cmd::Answer call(AppHandle& app, std::string_view name, std::string_view args) {
  cmd::register_all_commands();
  return answer_of(app, name, nlohmann::json::parse(args));
}

}  // namespace vorn::test
