/*
 * Keeps per-instance preferences in one JSON file, an object with a record for each row id.
 * Reading is all or nothing: one invalid record makes the whole file unusable, and plain readers
 * then see an empty map. A change loads, edits and saves under instance_prefs_lock, first setting
 * an unusable file aside. The save takes the same lock again, so the lock must allow re-entry by
 * its holder.
 */
#include "launcher/instances/instance_prefs.h"

#include <filesystem>

#include "core/json.h"
#include "core/unicode_text.h"
#include "launcher/base/best_effort.h"
#include "launcher/base/broken_files.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/storage.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using core::json;
using core::ordered_json;

// What reading the file found: the map, and why a file that exists did not read.
struct PrefsRead {
  // Empty whenever broken is set; records read before the fault are discarded.
  InstancePrefsMap prefs;
  std::optional<fs::path> broken;  // the file, when it exists but is unusable
  std::string fault;
};

// Null means absent and is valid. Another type clears ok, which is never set back to true here, so
// the caller can test it after the call.
std::optional<std::string> optional_text(const json& v, bool& ok) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) ok = false;
  return ok ? std::optional<std::string>(v.get<std::string>()) : std::nullopt;
}

std::optional<InstancePrefs> record_from_json(const json& v) {
  if (!v.is_object()) return std::nullopt;
  InstancePrefs p;
  bool ok = true;
  // Unknown keys are passed over, so they do not survive the next save.
  for (const auto& [key, value] : v.items()) {
    if (key == "discordHidden") {
      if (!value.is_boolean()) return std::nullopt;
      p.discord_hidden = value.get<bool>();
    } else if (key == "track") {
      if (value.is_null()) continue;
      if (!value.is_string()) return std::nullopt;
      p.track = parse_track(value.get<std::string>());
      // An unknown track invalidates the record, and through it the file, instead of being read as
      // no choice.
      if (!p.track) return std::nullopt;
    } else if (key == "declinedVersion") {
      p.declined_version = optional_text(value, ok);
    } else if (key == "javaPath") {
      p.java_path = optional_text(value, ok);
    } else if (key == "javaMin") {
      if (value.is_null()) continue;
      // Refuses -1, 17.5 and text by type, then anything above 4294967295. The range test must
      // precede the cast, which would turn 4294967296 into 0.
      if (!value.is_number_unsigned() || value.get<std::uint64_t>() > UINT32_MAX)
        return std::nullopt;
      p.java_min = static_cast<std::uint32_t>(value.get<std::uint64_t>());
    }
    if (!ok) return std::nullopt;
  }
  return p;
}

Result<fs::path> prefs_path() {
  fs::path dir = TRY(instances_dir());
  return dir / "prefs.json";
}

PrefsRead read_prefs_file() {
  PrefsRead out;
  auto path = prefs_path();
  if (!path) return out;
  std::error_code ec;
  // The link itself is examined, so a dangling link counts as an existing file and goes on to fail
  // as unusable. A file that is truly absent returns an empty map with broken unset.
  if (!fs::exists(fs::symlink_status(*path, ec))) return out;
  auto unusable = [&](std::string why) {
    out.prefs.clear();
    out.broken = *path;
    out.fault = std::move(why);
    return out;
  };
  auto text = core::read_file(*path);
  if (!text) return unusable(text.error());
  if (!core::is_valid_utf8(*text)) return unusable("stream did not contain valid UTF-8");
  auto doc = core::parse_json(*text);
  if (!doc) return unusable(doc.error());
  if (!doc->is_object()) return unusable("not a JSON object");
  for (const auto& [row, value] : doc->items()) {
    auto record = record_from_json(value);
    if (!record) return unusable("the record of «" + row + "» is invalid");
    out.prefs[row] = std::move(*record);
  }
  return out;
}

}  // namespace

core::RecordMutex& instance_prefs_lock() {
  // Created on first use and never deleted, so it stays valid for code that runs during program
  // exit.
  static auto* m = new core::RecordMutex([]() -> std::optional<fs::path> {
    auto path = prefs_path();
    if (!path) return std::nullopt;
    return *path;
  });
  return *m;
}

// Callers cannot tell an unusable file from an absent one; code that goes on to save needs
// read_prefs_file for that.
InstancePrefsMap load_instance_prefs_file() {
  return read_prefs_file().prefs;
}

// The file is rewritten from the map alone, so the map must hold every row that is to be kept.
Result<void> save_instance_prefs_file(const InstancePrefsMap& prefs) {
  std::lock_guard lock(instance_prefs_lock());
  TRY(instance_prefs_lock().across());
  fs::path path = TRY(prefs_path());
  ordered_json doc = ordered_json::object();
  for (const auto& [row, record] : prefs) doc[row] = instance_prefs_to_json(record);
  return core::write_file_atomic(path, core::dump_pretty(doc));
}

InstancePrefs get_instance_prefs(std::string_view row_id) {
  std::lock_guard lock(instance_prefs_lock());
  auto prefs = load_instance_prefs_file();
  auto it = prefs.find(std::string(row_id));
  // A row without a record reads as the defaults, which is why default records need not be stored.
  return it == prefs.end() ? InstancePrefs{} : it->second;
}

void remove_instance_prefs(std::string_view row_id) {
  std::lock_guard lock(instance_prefs_lock());
  auto prefs = load_instance_prefs_file();
  // Skips a pointless write, and also leaves an unusable file untouched, since that loads as an
  // empty map with nothing to erase.
  if (prefs.erase(std::string(row_id)) == 0) return;
  best_effort(save_instance_prefs_file(prefs), "настройки удалённой копии");
}

Result<InstancePrefs> change_instance_prefs(std::string_view row_id,
                                            const std::function<void(InstancePrefs&)>& change) {
  std::lock_guard lock(instance_prefs_lock());
  PrefsRead read = read_prefs_file();
  // Must come before the save, which would otherwise overwrite the unreadable contents. If setting
  // the file aside fails, the call ends with nothing changed.
  if (read.broken) TRY(set_broken_file_aside(*read.broken, read.fault));
  const std::string key(row_id);
  InstancePrefs record;
  if (auto it = read.prefs.find(key); it != read.prefs.end()) {
    record = it->second;
    // Taken out first and put back only when it differs from the defaults, so a record reset to
    // them disappears from the file.
    read.prefs.erase(it);
  }
  // Runs with the lock held, on a copy; nothing reaches the file until the save below.
  change(record);
  if (!record.at_defaults()) read.prefs[key] = record;
  TRY(save_instance_prefs_file(read.prefs));
  return record;
}

// These texts are stored in the file and must stay the ones parse_track accepts, or saved records
// would stop loading.
std::string_view track_text(InstanceTrack track) {
  return track == InstanceTrack::Release ? "release" : "snapshot";
}

void track_name(InstanceTrack track, std::string& json_text) {
  // Quotes are added without escaping, which suffices because neither track text contains a
  // character that needs it.
  json_text += '"';
  json_text += track_text(track);
  json_text += '"';
}

std::optional<InstanceTrack> parse_track(std::string_view text) {
  if (text == "release") return InstanceTrack::Release;
  if (text == "snapshot") return InstanceTrack::Snapshot;
  return std::nullopt;
}

// The keys must match those in record_from_json. Only discordHidden is written unconditionally; an
// unset value is left out, not stored as null.
ordered_json instance_prefs_to_json(const InstancePrefs& p) {
  ordered_json j;
  j["discordHidden"] = p.discord_hidden;
  if (p.track) j["track"] = track_text(*p.track);
  if (p.declined_version) j["declinedVersion"] = *p.declined_version;
  if (p.java_path) j["javaPath"] = *p.java_path;
  if (p.java_min) j["javaMin"] = *p.java_min;
  return j;
}

Result<InstancePrefs> instance_prefs_set_discord(std::string_view row_id, bool hidden) {
  const std::string row(row_id);
  if (row.empty()) return fail("Пустой id");
  return change_instance_prefs(row, [hidden](InstancePrefs& p) { p.discord_hidden = hidden; });
}

Result<void> launcher_java_reset(std::string_view row_id) {
  const std::string row(row_id);
  if (row.empty()) return fail("Пустой id");
  // Clears the chosen path alone; java_min and the other preferences stay. A failed save returns
  // here, so the log line below is written only for a change that was stored.
  TRY(change_instance_prefs(row, [](InstancePrefs& p) { p.java_path.reset(); }));
  launcher_log_write("Java: для «" + row +
                     "» игрок выбрал «пусть Daradaz сам» — выбранную Java убрал");
  return {};
}

}  // namespace vorn
