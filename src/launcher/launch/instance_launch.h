#pragma once
// Playing a library row: the row is held busy from the first step, resolved to the version it
// plays and its own game folder, and launched with its Java preferences; its play statistics
// and its "play-stats-changed" events carry the row's id.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "core/result.h"
#include "launcher/launch/launch_outcome.h"

namespace vorn {

// The launch's answer, or a newer version of the row's track to ask about first. The row id and
// the nick come trimmed and non-empty (the command checks them), a server and its name trimmed
// and not blank.
Result<LaunchOutcome> instances_launch_row(AppHandle& app, const std::string& row,
                                           const std::string& nick,
                                           const std::optional<std::string>& server,
                                           const std::optional<std::string>& server_name);

inline constexpr std::string_view kLaunchRowLabel = "Запуск";

}  // namespace vorn
