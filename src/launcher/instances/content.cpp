/*
 * Keeps the record of content installed into a game folder and finds the files its entries name.
 * Reading goes from the file through parse_installed_content to entry_from_json, and one malformed
 * entry makes the whole record broken rather than partly read. Plain readers see a broken record
 * as empty, while a change first sets the broken file aside. Changes run as lock, load, edit and
 * save, in that order, so that two of them do not overwrite each other's result. The remaining
 * functions map entries to paths and compare them with an instance's game version and loader.
 */
#include "launcher/instances/content.h"

#include <mutex>
#include <unordered_set>

#include "core/json.h"
#include "launcher/base/broken_files.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using core::json;
using core::ordered_json;

constexpr std::string_view kDisabledSuffix = ".disabled";

// A text member: absent (and null, when allowed) is none; another type fails the read.
bool read_text(const json& obj, std::string_view key, std::optional<std::string>& out,
               bool null_is_absent) {
  auto it = obj.find(key);
  if (it == obj.end() || (null_is_absent && it->is_null())) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

std::optional<InstalledEntry> entry_from_json(const json& v) {
  if (!v.is_object()) return std::nullopt;
  InstalledEntry e;
  std::optional<std::string> version, file, folder;
  // These three members are required, and null is refused for them as a wrong type. The later ones
  // may be missing.
  if (!read_text(v, "versionId", version, false) || !version) return std::nullopt;
  if (!read_text(v, "fileName", file, false) || !file) return std::nullopt;
  if (!read_text(v, "folder", folder, false) || !folder) return std::nullopt;
  e.version_id = std::move(*version);
  e.file_name = std::move(*file);
  e.folder = std::move(*folder);
  if (auto it = v.find("dependency"); it != v.end()) {
    if (!it->is_boolean()) return std::nullopt;
    e.dependency = it->get<bool>();
  }
  if (auto it = v.find("requires"); it != v.end() && !it->is_null()) {
    if (!it->is_array()) return std::nullopt;
    std::vector<std::string> ids;
    for (const auto& id : *it) {
      if (!id.is_string()) return std::nullopt;
      ids.push_back(id.get<std::string>());
    }
    // Absent and empty stay different: without "requires" the optional is unset, while an empty
    // array gives an empty list. entry_to_json writes the two forms back the same way.
    e.requires_ids = std::move(ids);
  }
  if (!read_text(v, "gameVersion", e.game_version, true)) return std::nullopt;
  if (!read_text(v, "loader", e.loader, true)) return std::nullopt;
  return e;
}

ordered_json entry_to_json(const InstalledEntry& e) {
  ordered_json j;
  j["versionId"] = e.version_id;
  j["fileName"] = e.file_name;
  j["folder"] = e.folder;
  j["dependency"] = e.dependency;
  if (e.requires_ids) j["requires"] = *e.requires_ids;
  j["gameVersion"] = core::nullable_json(e.game_version);
  j["loader"] = core::nullable_json(e.loader);
  return j;
}

// The entry's folder and name as a path below the game folder, or none when a piece would
// climb out of it or start at the root (the record may come from a hand-edited file).
std::optional<fs::path> entry_relative_path(const InstalledEntry& e) {
  const std::string_view name = e.file_name;
  // The name must be one component; with a slash in it, it could carry pieces that the folder loop
  // below never sees.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
    return std::nullopt;
  if (e.folder.starts_with('/')) return std::nullopt;
  fs::path rel;
  std::string_view folder = e.folder;
  // Empty and "." pieces are dropped, so the folder "mods//./sub" with the name "a.jar" gives
  // "mods/sub/a.jar". An empty folder leaves the file directly in the game folder.
  while (!folder.empty()) {
    std::size_t slash = folder.find('/');
    std::string_view piece = folder.substr(0, slash);
    if (piece == "..") return std::nullopt;
    if (!piece.empty() && piece != ".") rel /= fs::path(std::string(piece));
    folder = slash == std::string_view::npos ? std::string_view{} : folder.substr(slash + 1);
  }
  return rel / fs::path(std::string(name));
}

bool is_regular_following(const fs::path& p) {
  // status() follows links, so a link to a regular file counts. The error code turns a missing or
  // unreachable path into false instead of an exception.
  std::error_code ec;
  return fs::is_regular_file(fs::status(p, ec));
}

}  // namespace

fs::path installed_content_path(const fs::path& game_dir) {
  return game_dir / ".vorn" / "content.json";
}

std::optional<InstalledContent> parse_installed_content(std::string_view text) {
  // A project id may repeat (the last entry wins); a key repeated anywhere else breaks the file.
  struct Frame {
    bool projects = false;
    std::unordered_set<std::string> keys;
  };
  // One frame per open object or array. The parser itself accepts repeated keys silently, so the
  // callback has to record the keys of each level.
  std::vector<Frame> frames;
  std::string top_key;
  bool repeated = false;
  bool too_deep = false;
  json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        // The size is read before the push: 1 means the new value sits directly under the root,
        // and top_key tells under which key. In {"projects": {"a": {...}}} only the object holding
        // "a" is marked, so a repeated "a" is allowed but a repeated "fileName" inside it is not.
        frames.push_back({frames.size() == 1 && top_key == "projects", {}});
        // Deeper than any document is allowed to nest: dropped, never built.
        if (frames.size() > core::kMaxJsonDepth) {
          // Returning false only drops the value and does not fail the parse, so the flag is what
          // gets the document refused.
          too_deep = true;
          return false;
        }
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        frames.pop_back();
        break;
      case json::parse_event_t::key: {
        const std::string& k = parsed.get_ref<const std::string&>();
        if (!frames.back().keys.insert(k).second && !frames.back().projects) repeated = true;
        if (frames.size() == 1) top_key = k;
        break;
      }
      case json::parse_event_t::value:
        break;
    }
    return true;
  };
  // The last argument turns exceptions off; a syntax error comes back as a discarded value.
  json doc = json::parse(text.begin(), text.end(), watch, false);
  if (doc.is_discarded() || repeated || too_deep || !doc.is_object()) return std::nullopt;
  InstalledContent out;
  auto projects = doc.find("projects");
  // A record without "projects" is valid and empty, whereas "projects" of another type makes it
  // broken.
  if (projects == doc.end()) return out;
  if (!projects->is_object()) return std::nullopt;
  for (const auto& [id, value] : projects->items()) {
    auto entry = entry_from_json(value);
    if (!entry) return std::nullopt;
    out[id] = std::move(*entry);
  }
  return out;
}

InstalledContentRead read_installed_content(const fs::path& game_dir) {
  InstalledContentRead read;
  const fs::path path = installed_content_path(game_dir);
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link counts as present and its failed
  // read is reported as broken. A file that is not there is just an empty record.
  if (!fs::exists(fs::symlink_status(path, ec))) return read;
  auto text = core::read_file(path);
  std::optional<InstalledContent> parsed;
  if (text) parsed = parse_installed_content(*text);
  if (parsed) {
    read.projects = std::move(*parsed);
  } else {
    read.broken = true;
    read.fault = text ? "not a content record" : text.error();
  }
  return read;
}

InstalledContent load_installed_content(const fs::path& game_dir) {
  return read_installed_content(game_dir).projects;
}

Result<InstalledContent> load_installed_content_for_change(const fs::path& game_dir) {
  InstalledContentRead read = read_installed_content(game_dir);
  // The load for a change yields an empty record when the file is broken, and the save that
  // follows would replace the file. Moving it away first preserves its content; if that fails, the
  // change stops here.
  if (read.broken) TRY(set_broken_file_aside(installed_content_path(game_dir), read.fault));
  return std::move(read.projects);
}

Result<core::KeyLock> lock_installed_content(const fs::path& game_dir) {
  return core::lock_record(installed_content_path(game_dir));
}

Result<void> change_installed_content(const fs::path& game_dir,
                                      const std::function<bool(InstalledContent&)>& change) {
  // The lock is taken before the load and held until the function returns. Locking only around the
  // save would let another change slip in after the load and then be lost.
  const core::KeyLock held = TRY(lock_installed_content(game_dir));
  InstalledContent content = TRY(load_installed_content_for_change(game_dir));
  // false from the callback means nothing to store, so the file is not rewritten.
  if (!change(content)) return {};
  return save_installed_content(game_dir, content);
}

std::string installed_content_text(const InstalledContent& projects) {
  ordered_json doc;
  // Set before the loop so that an empty record is still an object; otherwise the text would be
  // null, which parse_installed_content refuses.
  doc["projects"] = ordered_json::object();
  for (const auto& [id, entry] : projects) doc["projects"][id] = entry_to_json(entry);
  return core::dump_pretty(doc);
}

Result<void> save_installed_content(const fs::path& game_dir, const InstalledContent& projects) {
  // Through a temporary file: readers take either form, and a crash never leaves half a record.
  return core::write_file_atomic(installed_content_path(game_dir),
                                 installed_content_text(projects));
}

std::optional<fs::path> content_entry_path(const fs::path& game_dir, const InstalledEntry& e) {
  auto rel = entry_relative_path(e);
  if (!rel) return std::nullopt;
  return game_dir / *rel;
}

std::optional<fs::path> resolve_content_file(const fs::path& game_dir, const InstalledEntry& e) {
  auto path = content_entry_path(game_dir, e);
  if (!path) return std::nullopt;
  const fs::path& enabled = *path;
  // The enabled file wins when both forms exist: "mods/a.jar" is tried before
  // "mods/a.jar.disabled".
  if (is_regular_following(enabled)) return enabled;
  fs::path disabled = enabled;
  // += extends the file name itself, where /= would add a new component.
  disabled += kDisabledSuffix;
  if (is_regular_following(disabled)) return disabled;
  return std::nullopt;
}

fs::path disabled_content_path(const fs::path& game_dir, const InstalledEntry& e) {
  fs::path p = game_dir / fs::path(e.folder) / fs::path(e.file_name);
  p += kDisabledSuffix;
  return p;
}

VersionLoader strip_loader_suffix(std::string_view version_id) {
  for (std::string_view loader : {"neoforge", "fabric", "quilt", "forge"}) {
    // The dash belongs to the suffix, so "1.21.1-neoforge" does not match "-forge" and gives
    // "1.21.1" with "neoforge". An id without a known suffix comes back whole, with no loader.
    const std::string suffix = "-" + std::string(loader);
    if (version_id.ends_with(suffix))
      return {std::string(version_id.substr(0, version_id.size() - suffix.size())),
              std::string(loader)};
  }
  return {std::string(version_id), std::nullopt};
}

Result<std::string> content_folder_for_type(std::string_view project_type) {
  // The folder names double as the kind of an entry: content_matches_instance recognises a mod by
  // the folder "mods".
  if (project_type == "mod") return std::string("mods");
  if (project_type == "resourcepack") return std::string("resourcepacks");
  if (project_type == "shader") return std::string("shaderpacks");
  return fail("Такой тип пока не ставится: " + std::string(project_type));
}

bool content_matches_instance(const InstalledEntry& e, const VersionLoader& instance) {
  // A missing game version or loader in the record is no obstacle, while a recorded one must match
  // exactly. Only mods are tied to a loader: a resource pack recorded with "fabric" fits a Forge
  // instance of the same game version, but a Fabric mod fits neither that nor an instance without
  // a loader.
  if (e.game_version && *e.game_version != instance.game_version) return false;
  if (e.folder != "mods" || !e.loader) return true;
  return instance.loader && *instance.loader == *e.loader;
}

}  // namespace vorn
