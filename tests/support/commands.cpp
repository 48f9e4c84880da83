/*
 * Turns a command name and JSON text into a blocking dispatcher call, with a Deadline armed for
 * exactly as long as the call lasts.
 */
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
  // Malformed `args` throw here, before the command is started.
  return answer_of(app, name, nlohmann::json::parse(args));
}

Result<nlohmann::ordered_json> result_of(const cmd::Answer& answer) {
  if (!answer.ok) return fail(answer.text);
  return nlohmann::ordered_json::parse(answer.text);
}

}  // namespace vorn::test
