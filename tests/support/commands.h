#pragma once
// One command call through the real dispatcher, for tests that speak to the back end the way
// the interface does. Brings the test helpers into scope with it.
#include <chrono>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/app_handle.h"
#include "core/result.h"
#include "launcher/commands/dispatch.h"
#include "support/temp_home.h"

namespace vorn::test {

// How long a test waits for one answer: far more than any call of the suite takes, even a game
// start on a busy machine, and well under CTest's limit.
inline constexpr std::chrono::seconds kAnswerDeadline{120};

// Runs one call and waits for its answer; no answer within `deadline` fails the test and ends
// the program (see Deadline).
cmd::Answer answer_of(AppHandle& app, std::string_view name, cmd::Body body,
                      std::chrono::milliseconds deadline = kAnswerDeadline);

// Registers every command (once), then answer_of with `args` as JSON text.
cmd::Answer call(AppHandle& app, std::string_view name, std::string_view args = "{}");

// An answer read back as the body's result: its JSON value, or its error text.
Result<nlohmann::ordered_json> result_of(const cmd::Answer& answer);

}  // namespace vorn::test
