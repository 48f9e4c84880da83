/*
 * Manages the launcher's runtime folders on disk, each named by a key such as "temurin-java21".
 * Listing parses the folder name first and only then asks the Java inside for its major, so
 * foreign folders never start a JVM. Removal parses the key before building a path from it and
 * refuses while a running game uses the folder. The marker functions store and read back a JSON
 * record inside a runtime folder, which listing does not depend on.
 */
#include "launcher/java/java_runtime.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "core/json.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/storage.h"
#include "launcher/java/java_vendors.h"

namespace vorn {

namespace {

// The result points into the caller's text. The cast is needed because isspace is undefined for
// negative char values, which bytes above 127 can be.
std::string_view trim_ws(std::string_view s) {
  auto is_ws = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && is_ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ws(s.back())) s.remove_suffix(1);
  return s;
}

// True for empty text, so parse_runtime_key tests for that separately.
bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// Path of `inner` is `outer` or below it (both made canonical where possible).
bool path_inside(const fs::path& inner, const fs::path& outer) {
  // Compares whole path components, not characters, so a folder java17 does not contain java170.
  // Neither path has to exist.
  std::error_code ec;
  fs::path a = fs::weakly_canonical(inner, ec);
  if (ec) a = inner.lexically_normal();
  fs::path b = fs::weakly_canonical(outer, ec);
  if (ec) b = outer.lexically_normal();
  auto ai = a.begin();
  for (const auto& part : b) {
    if (part.empty()) continue;  // trailing separator
    if (ai == a.end() || *ai != part) return false;
    ++ai;
  }
  return true;
}

}  // namespace

// ---- Keys ----

std::optional<RuntimeKey> parse_runtime_key(std::string_view text) {
  // "temurin-java21" matches a vendor prefix and leaves "21"; "java17" has no vendor and leaves
  // "17". An unknown vendor fits neither form and gives nothing.
  RuntimeKey key;
  std::string_view rest;
  bool matched = false;
  for (const auto& v : java_vendor_table()) {
    std::string prefix = v.id + "-java";
    if (text.starts_with(prefix)) {
      key.vendor = v.id;
      rest = text.substr(prefix.size());
      matched = true;
      break;
    }
  }
  if (!matched) {
    if (!text.starts_with("java")) return std::nullopt;
    rest = text.substr(4);
  }
  // Three digits at most keep stoul from overflowing, and digits alone keep separators and ".."
  // out of a key that becomes a folder name.
  if (rest.empty() || rest.size() > 3 || !all_digits(rest)) return std::nullopt;
  key.major = static_cast<std::uint32_t>(std::stoul(std::string(rest)));
  return key;
}

std::string runtime_key_for(std::string_view vendor_id, std::uint32_t major) {
  return std::string(vendor_id) + "-java" + std::to_string(major);
}

// ---- Probing ----

std::optional<std::string> read_runtime_release(const fs::path& runtime_dir) {
  std::ifstream in(runtime_dir / "release", std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The keys are tried in order of preference over all lines, so JAVA_RUNTIME_VERSION wins even if
  // it stands later in the file.
  for (std::string_view key : {"JAVA_RUNTIME_VERSION=", "JAVA_VERSION="}) {
    for (const auto& line : lines) {
      if (!std::string_view(line).starts_with(key)) continue;
      // Trimming precedes the quotes: with a trailing carriage return, the closing quote would not
      // be last and would stay in the value.
      std::string_view value = trim_ws(std::string_view(line).substr(key.size()));
      if (value.starts_with('"')) value.remove_prefix(1);
      if (value.ends_with('"')) value.remove_suffix(1);
      if (!value.empty()) return std::string(value);
      break;  // only the first line of each key counts
    }
  }
  return std::nullopt;
}

fs::path runtime_java_executable(const fs::path& runtime_dir) {
  return runtime_dir / "bin" / "java";
}

// ---- Listing ----

nlohmann::ordered_json to_json(const LauncherRuntimeRow& row) {
  return {{"metaKey", row.meta_key},
          {"vendor", row.vendor},
          {"major", row.major},
          {"javaExecutable", row.java_executable},
          {"version", core::nullable_json(row.version)}};
}

Result<std::vector<LauncherRuntimeRow>> list_launcher_runtimes() {
  fs::path dir = TRY(java_runtimes_dir());
  std::error_code ec;
  (void)fs::status(dir, ec);
  // A folder that can't be looked up, as before the first download, is an empty list; one that is
  // there but can't be opened is an error.
  if (ec) return std::vector<LauncherRuntimeRow>{};
  fs::directory_iterator it(dir, ec);
  if (ec) return fail(io_error_text(ec));
  std::vector<LauncherRuntimeRow> rows;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(io_error_text(ec));
    const auto& entry = *it;
    std::error_code e2;
    // Links are not followed here or for the executable below, so a linked folder or linked
    // bin/java is not listed.
    if (!fs::is_directory(entry.symlink_status(e2))) continue;
    std::string name = entry.path().filename().string();  // names are bytes on Linux
    auto key = parse_runtime_key(name);
    if (!key) continue;
    fs::path exe = runtime_java_executable(entry.path());
    if (!fs::is_regular_file(fs::symlink_status(exe, e2))) continue;
    auto probe = probe_java(exe, false);
    if (!probe) continue;
    // The major is what the Java reported, not what the folder name claims. A key without a vendor
    // is shown as temurin.
    rows.push_back({name, java_vendor_name(key->vendor.value_or("temurin")), probe->major,
                    strip_verbatim_prefix(exe), read_runtime_release(entry.path())});
  }
  // A failed increment turns the iterator into the end one and leaves the loop, so the error is
  // caught here instead of passing for a complete list.
  if (ec) return fail(io_error_text(ec));
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    if (a.major != b.major) return a.major > b.major;
    return a.meta_key < b.meta_key;
  });
  return rows;
}

// ---- Marker ----

nlohmann::ordered_json to_json(const RuntimeMarker& m) {
  return {{"metaKey", m.meta_key},
          {"vendor", m.vendor},
          {"major", m.major},
          {"javaExecutable", m.java_executable},
          {"version", m.version}};
}

// Nothing is returned if the file can't be opened or is not a JSON object. Missing fields stay
// empty, or 0 for the major, so callers must check what they rely on.
std::optional<RuntimeMarker> read_runtime_marker(const fs::path& runtime_dir) {
  std::ifstream in(runtime_dir / kMarkerFileName, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  auto j = core::parse_json_or_discarded(ss.str());
  if (!j.is_object()) return std::nullopt;
  // A hand-edited marker with a field of another type reads as that field missing.
  auto text = [&j](const char* key) { return core::json_string(j, key); };
  RuntimeMarker m;
  m.meta_key = text("metaKey");
  m.vendor = text("vendor");
  if (j.contains("major") && j["major"].is_number_unsigned())
    m.major = j["major"].get<std::uint32_t>();
  m.java_executable = text("javaExecutable");
  m.version = text("version");
  return m;
}

// The atomic save means a reader finds the old marker or the new one, not half of one.
Result<void> write_runtime_marker(const fs::path& runtime_dir, const RuntimeMarker& marker) {
  return core::save_json_atomic(runtime_dir / kMarkerFileName, to_json(marker));
}

// ---- Running games ----

std::optional<RunningGame> game_using_runtime(const fs::path& runtime_dir) {
  // Works on a snapshot and returns a copy of the game; games without a recorded executable can't
  // be matched and are passed over.
  for (auto& g : running_games_snapshot())
    if (!g.java_executable.empty() && path_inside(g.java_executable, runtime_dir)) return g;
  return std::nullopt;
}

// ---- Removal ----

Result<void> remove_launcher_runtime(std::string_view key) {
  // Must precede the join below: a key such as "../x" would otherwise lead out of the runtimes
  // folder.
  if (!parse_runtime_key(key)) return fail(std::string(kInvalidRuntimeKeyText));
  fs::path dir = TRY(java_runtimes_dir());
  fs::path folder = dir / std::string(key);
  std::error_code ec;
  // Looks at the entry itself, so a dangling link still counts as present and remove_all deletes
  // the link, not its target.
  auto st = fs::symlink_status(folder, ec);
  // Already gone counts as removed, so removing twice succeeds.
  if (ec || !fs::exists(st)) return {};
  // Checked before anything is deleted, since a running JVM still loads files from its folder.
  if (auto game = game_using_runtime(folder)) {
    launcher_log_write("Отказ: Удаление Java " + strip_verbatim_prefix(folder) +
                       " — занято запущенной игрой (PID " + std::to_string(game->pid) + ")");
    return fail(ErrorKind::Busy, std::string(kRuntimeInUseText));
  }
  fs::remove_all(folder, ec);
  if (ec) return fail(io_error_text(ec));
  return {};
}

}  // namespace vorn
