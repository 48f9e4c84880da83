#pragma once
// Keeps the launcher's own runtimes current: a check against each runtime's vendor, run by the
// player or at most once a day by the Java-update thread.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/http.h"
#include "core/result.h"

namespace vorn {

struct JavaUpdateReport {
  std::vector<std::string> updated;  // replaced by a newer build
  std::vector<std::string> fresh;    // already current
  std::vector<std::string> busy;     // a running game uses them (or a download runs)
  std::vector<std::string> failed;   // the vendor was not reachable, or the replacement failed
};
nlohmann::ordered_json to_json(const JavaUpdateReport& report);

// Checks every launcher runtime against its vendor and replaces the ones with a newer build of
// the same major. The reason goes into the log ("игрок нажал «Проверить»", "раз в сутки").
JavaUpdateReport java_updates_check(AppHandle& app, const core::http::Client& client,
                                    std::string_view reason);
// The player's check.
JavaUpdateReport java_updates_check_now(AppHandle& app);

inline constexpr std::int64_t kJavaUpdateInterval = 86400;

// lastCheck of settings/java-updates.json (Unix seconds); nothing when never checked.
std::optional<std::int64_t> java_updates_last_check();
Result<void> java_updates_record_check(std::int64_t unix_seconds);

// One cycle of the daily thread: reads the settings, and when javaAutoUpdate is on and a day
// has passed since lastCheck runs the check and records the time. True when it checked.
bool java_updates_daily_cycle(AppHandle& app, const core::http::Client& client,
                              std::int64_t now_unix);

// The Java-update thread's body: a cycle every ten minutes for the life of the process.
void java_updates_daily(AppHandle& app);
// Starts java_updates_daily on its own detached thread.
void start_java_updates_thread(AppHandle& app);

}  // namespace vorn
