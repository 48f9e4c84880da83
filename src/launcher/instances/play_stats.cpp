/*
 * Keeps a last start time and a play total for each row in one JSON object keyed by row id. Each
 * public call takes the mutex once and then goes through the read helper; the two recorders change
 * one field of the loaded map and write the whole map back.
 */
#include "launcher/instances/play_stats.h"

#include <mutex>
#include <system_error>

#include "core/fs_util.h"
#include "core/json.h"
#include "launcher/base/storage.h"

namespace vorn {

using nlohmann::json;

namespace {

// Held across the whole read, change and write, so that two recorders in this process can't each
// load the same map and lose one update. The "_locked" helpers expect it held and must not lock it
// again, since std::mutex is not recursive.
std::mutex g_stats_mutex;

Result<std::filesystem::path> play_stats_path() {
  auto dir = TRY(instances_dir());
  return dir / "play_stats.json";
}

std::map<std::string, PlayStat> read_stats_locked() {
  std::map<std::string, PlayStat> out;
  auto path = play_stats_path();
  if (!path) return out;
  auto text = core::read_file(*path);
  if (!text) return out;
  auto parsed = core::parse_json(*text);
  if (!parsed || !parsed->is_object()) return out;
  for (const auto& [key, value] : parsed->items()) {
    if (!value.is_object()) continue;
    PlayStat s;
    // A field that is missing or of the wrong type leaves its default 0 and the rest of the row
    // still counts. A negative "totalSeconds" parses as a signed number, so it is dropped too.
    if (auto lp = value.find("lastPlayed"); lp != value.end() && lp->is_number_integer())
      s.last_played = lp->get<std::int64_t>();
    if (auto ts = value.find("totalSeconds"); ts != value.end() && ts->is_number_unsigned())
      s.total_seconds = ts->get<std::uint64_t>();
    out[key] = s;
  }
  return out;
}

Result<void> write_stats_locked(const std::map<std::string, PlayStat>& stats) {
  auto path = TRY(play_stats_path());
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fail(io_error_text(ec));
  json j = json::object();
  for (const auto& [key, s] : stats)
    j[key] = {{"lastPlayed", s.last_played}, {"totalSeconds", s.total_seconds}};
  return core::save_json_atomic(path, j);
}

}  // namespace

std::map<std::string, PlayStat> load_play_stats() {
  std::lock_guard lock(g_stats_mutex);
  return read_stats_locked();
}

Result<void> record_play_start(const std::string& key, std::int64_t now_unix) {
  std::lock_guard lock(g_stats_mutex);
  auto stats = read_stats_locked();
  stats[key].last_played = now_unix;
  return write_stats_locked(stats);
}

Result<void> record_play_time(const std::string& key, std::uint64_t seconds) {
  std::lock_guard lock(g_stats_mutex);
  auto stats = read_stats_locked();
  stats[key].total_seconds += seconds;
  return write_stats_locked(stats);
}

}  // namespace vorn
