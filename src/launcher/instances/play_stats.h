#pragma once
// Play statistics per row (instances/play_stats.json): when it was last started and how long it
// was played in all.
#include <cstdint>
#include <map>
#include <string>

#include "core/result.h"

namespace vorn {

struct PlayStat {
  std::int64_t last_played = 0;     // Unix seconds
  std::uint64_t total_seconds = 0;  // seconds played in all
};

// Row id -> statistics; missing, unreadable or invalid file: empty. Never fails.
std::map<std::string, PlayStat> load_play_stats();
// lastPlayed := now for the key.
Result<void> record_play_start(const std::string& key, std::int64_t now_unix);
// totalSeconds += seconds for the key (lastPlayed unchanged).
Result<void> record_play_time(const std::string& key, std::uint64_t seconds);

}  // namespace vorn
