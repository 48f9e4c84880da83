/*
 * Reads and writes the library manifest as JSON and turns a row id into a folder, a source version
 * or a path below that folder. Loading takes the recursive manifest lock, parses the text strictly
 * into a JSON tree and lets a field reader copy it into plain records; saving goes back through
 * the text builder and an atomic write. The row functions load the manifest afresh on each call
 * and combine it with the launcher settings, so no parsed copy is cached here. The state kept
 * between calls is the manifest lock and the random generator.
 */
#include "launcher/instances/instances.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>

#include "core/fs_util.h"
#include "core/json.h"
#include "core/json_fault.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "launcher/base/broken_files.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/base/storage.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using core::json;
using core::ordered_json;

constexpr std::string_view kManifestName = "manifest.json";
// The one temporary name earlier builds shared among all their writers.
constexpr std::string_view kSharedTmpName = "manifest.tmp.json";

// ---- Reading the manifest: the document is parsed strictly first, then read field by field.
// A field fault names its place; the line and column are looked up only when there is one.

using PathStep = core::JsonPathStep;
using FieldFault = core::JsonFieldFault;

// Readers return true on success; false means fault is set, and the && chains stop at that first
// fault. After a failure path_ is not unwound, so a reader serves one document.
class ManifestReader {
 public:
  std::optional<FieldFault> fault;

  bool read(const json& doc, InstancesManifest& out) {
    if (!doc.is_object()) return wrong(doc, "struct InstancesManifest");
    // The three top-level lists may be absent and then stay empty, but a null in place of one is a
    // type fault, since array_of tests only for absence.
    return array_of(doc, "copies", out.copies, &ManifestReader::copy) &&
           array_of(doc, "favoriteRowIds", out.favorite_row_ids, &ManifestReader::text) &&
           array_of(doc, "libraryCategories", out.library_categories, &ManifestReader::category);
  }

 private:
  // Keys and indexes from the root to the value being read. A step is pushed before its value is
  // checked, so a fault's copy of the path ends at the faulty value, for example copies, 2, label.
  std::vector<PathStep> path_;

  bool wrong(const json& v, std::string_view expected) {
    fault = FieldFault{core::json_type_error(v, expected), path_, false};
    return false;
  }
  bool missing(std::string_view key) {
    // The absent key was never pushed, so the path here ends at the object that lacks it.
    fault = FieldFault{"missing field `" + std::string(key) + "`", path_, true};
    return false;
  }

  // A member that may be absent (or null, when null_is_absent): found is false then.
  template <class T>
  bool member(const json& obj, std::string_view key, T& out, bool& found,
              bool (ManifestReader::*reader)(const json&, T&), bool null_is_absent) {
    auto it = obj.find(key);
    // A null counts as absent only for optional members. For the others it goes to the reader,
    // which reports it as a wrong type rather than as a missing field.
    found = it != obj.end() && !(null_is_absent && it->is_null());
    if (!found) return true;
    path_.emplace_back(std::string(key));
    bool ok = (this->*reader)(*it, out);
    if (ok) path_.pop_back();
    return ok;
  }
  template <class T>
  bool required(const json& obj, std::string_view key, T& out,
                bool (ManifestReader::*reader)(const json&, T&)) {
    bool found = false;
    if (!member(obj, key, out, found, reader, false)) return false;
    return found || missing(key);
  }
  template <class T>
  bool optional_member(const json& obj, std::string_view key, std::optional<T>& out,
                       bool (ManifestReader::*reader)(const json&, T&)) {
    // Read into a local first, so out stays empty when the member is absent or null.
    T value{};
    bool found = false;
    if (!member(obj, key, value, found, reader, true)) return false;
    if (found) out = std::move(value);
    return true;
  }
  template <class T>
  bool array_of(const json& obj, std::string_view key, std::vector<T>& out,
                bool (ManifestReader::*reader)(const json&, T&)) {
    auto it = obj.find(key);
    if (it == obj.end()) return true;
    path_.emplace_back(std::string(key));
    if (!it->is_array()) return wrong(*it, "a sequence");
    out.reserve(it->size());
    for (std::size_t i = 0; i < it->size(); ++i) {
      path_.emplace_back(i);
      T item{};
      if (!(this->*reader)((*it)[i], item)) return false;
      out.push_back(std::move(item));
      path_.pop_back();
    }
    path_.pop_back();
    return true;
  }

  bool text(const json& v, std::string& out) {
    if (!v.is_string()) return wrong(v, "a string");
    out = v.get<std::string>();
    return true;
  }
  bool integer(const json& v, std::int64_t& out) {
    // The JSON library stores large positive numbers as unsigned, and converting one above
    // INT64_MAX would change its value: 9223372036854775807 is accepted, 9223372036854775808 is a
    // fault. A number stored as floating point, such as 5.0, is refused too.
    if (v.is_number_integer() && !(v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX)) {
      out = v.get<std::int64_t>();
      return true;
    }
    return wrong(v, "i64");
  }
  // Unlike array_of this reads the array value itself, so it fits the reader signature that member
  // expects; the list's key is already on the path by then.
  bool text_list(const json& v, std::vector<std::string>& out) {
    if (!v.is_array()) return wrong(v, "a sequence");
    for (std::size_t i = 0; i < v.size(); ++i) {
      path_.emplace_back(i);
      std::string s;
      if (!text(v[i], s)) return false;
      out.push_back(std::move(s));
      path_.pop_back();
    }
    return true;
  }
  bool copy(const json& v, InstanceCopyRecord& c) {
    if (!v.is_object()) return wrong(v, "struct InstanceCopyRecord");
    // The order decides which fault is reported: a record lacking both id and label is reported
    // for id.
    return required(v, "id", c.id, &ManifestReader::text) &&
           required(v, "sourceVersionId", c.source_version_id, &ManifestReader::text) &&
           required(v, "label", c.label, &ManifestReader::text) &&
           optional_member(v, "nick", c.nick, &ManifestReader::text) &&
           required(v, "createdAt", c.created_at, &ManifestReader::integer) &&
           optional_member(v, "iconUrl", c.icon_url, &ManifestReader::text);
  }
  bool category(const json& v, LibraryCategoryRecord& c) {
    if (!v.is_object()) return wrong(v, "struct LibraryCategoryRecord");
    bool found = false;
    // An absent rowIds leaves the category empty, while a null one is a fault.
    return required(v, "id", c.id, &ManifestReader::text) &&
           required(v, "label", c.label, &ManifestReader::text) &&
           member(v, "rowIds", c.row_ids, found, &ManifestReader::text_list, false);
  }
};

// The nick key is written for every copy and iconUrl only when set; optional_member reads an
// absent key and a null alike, so both forms load again.
ordered_json copy_json(const InstanceCopyRecord& c) {
  ordered_json j;
  j["id"] = c.id;
  j["sourceVersionId"] = c.source_version_id;
  j["label"] = c.label;
  j["nick"] = core::nullable_json(c.nick);
  j["createdAt"] = c.created_at;
  if (c.icon_url) j["iconUrl"] = *c.icon_url;
  return j;
}

Result<fs::path> manifest_path() {
  fs::path dir = TRY(instances_dir());
  return dir / kManifestName;
}

bool is_dir_following(const fs::path& p) {
  std::error_code ec;
  // status follows links, so a link to a folder counts as a folder; an error reads as false.
  return fs::is_directory(fs::status(p, ec));
}

Result<fs::path> ensure_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(io_error_text(ec));
  return dir;
}

// The pointer leads into m.copies, so it lasts only while that manifest lives and its copies are
// not changed. Of duplicate ids the first wins.
const InstanceCopyRecord* copy_with_id(const InstancesManifest& m, std::string_view id) {
  for (const auto& c : m.copies)
    if (c.id == id) return &c;
  return nullptr;
}

// Component-wise prefix test.
bool begins_with(const fs::path& p, const fs::path& base) {
  // Whole components are compared, so /games/ab does not begin with /games/a, as a plain text
  // comparison would claim.
  auto pi = p.begin();
  for (auto bi = base.begin(); bi != base.end(); ++bi, ++pi) {
    if (bi->empty()) continue;
    if (pi == p.end() || *pi != *bi) return false;
  }
  return true;
}

}  // namespace

core::RecordMutex& instances_manifest_mutex() {
  // Allocated once and never destroyed, so a worker thread still running while the process exits
  // can go on using it.
  static auto* m = new core::RecordMutex([]() -> std::optional<fs::path> {
    auto path = manifest_path();
    if (!path) return std::nullopt;
    return *path;
  });
  return *m;
}

std::string instances_manifest_text(const InstancesManifest& m) {
  ordered_json doc;
  // Set to an array explicitly: with no copies the value would otherwise stay null, which array_of
  // refuses on the next load.
  doc["copies"] = ordered_json::array();
  for (const auto& c : m.copies) doc["copies"].push_back(copy_json(c));
  doc["favoriteRowIds"] = m.favorite_row_ids;
  doc["libraryCategories"] = ordered_json::array();
  for (const auto& c : m.library_categories) {
    ordered_json j;
    j["id"] = c.id;
    j["label"] = c.label;
    j["rowIds"] = c.row_ids;
    doc["libraryCategories"].push_back(std::move(j));
  }
  return core::dump_pretty(doc);
}

Result<InstancesManifest> parse_instances_manifest(std::string_view text) {
  // The reader skips a byte-order mark; the file format has none.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("expected value at line 1 column 1");
  json doc = TRY(core::parse_json_strict(text));
  InstancesManifest m;
  ManifestReader reader;
  // A false answer from read guarantees a fault, which makes the dereference valid. The text is
  // passed again because the JSON tree holds no positions.
  if (!reader.read(doc, m)) return fail(core::json_fault_located(text, *reader.fault));
  return m;
}

Result<InstancesManifest> load_instances_manifest() {
  // Held from the existence test to the setting aside, so no other holder of the lock can replace
  // the file in between and have its new manifest moved away.
  std::lock_guard lock(instances_manifest_mutex());
  fs::path path = TRY(manifest_path());
  std::error_code ec;
  if (!fs::exists(fs::status(path, ec))) return InstancesManifest{};
  // A failed read is returned as an error and the file stays in place; only content that was read
  // and found invalid is set aside.
  std::string text = TRY(core::read_file(path));
  auto parsed = core::is_valid_utf8(text)
                    ? parse_instances_manifest(text)
                    : Result<InstancesManifest>(fail("stream did not contain valid UTF-8"));
  if (parsed) return parsed;
  // A file that does not read never will: it is kept aside for the player, and the library
  // goes on from an empty manifest instead of failing every command from now on.
  TRY(set_broken_file_aside(path, parsed.error()));
  return InstancesManifest{};
}

Result<void> save_instances_manifest(const InstancesManifest& manifest) {
  std::lock_guard lock(instances_manifest_mutex());
  // An error here ends the save before anything is written.
  TRY(instances_manifest_mutex().across());
  fs::path path = TRY(manifest_path());
  // Each writer has a temporary file of its own: a shared one, filled by two processes at
  // once, landed as one writer's text with the other's tail.
  TRY(core::write_file_atomic(path, instances_manifest_text(manifest)));
  std::error_code ec;
  // Reached only after the new manifest is in place; a failure to remove the leftover is ignored.
  fs::remove(path.parent_path() / kSharedTmpName, ec);
  return {};
}

std::string instance_not_found_error() {
  return "Сборка не найдена";
}
std::string category_not_found_error() {
  return "Категория не найдена";
}

// The fixed length and alphabet leave no room for a separator, a dot or a colon, so an id that
// passes is one plain folder name.
bool is_copy_id(std::string_view id) {
  if (id.size() != 17 || id.front() != 'c') return false;
  return std::all_of(id.begin() + 1, id.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string prefixed_hex_id(char prefix, std::uint64_t n) {
  char buf[24];
  // The buffer needs 18 bytes: the prefix, 16 digits and the terminating zero.
  std::snprintf(buf, sizeof buf, "%c%016llx", prefix, static_cast<unsigned long long>(n));
  return buf;
}

std::uint64_t random_u64() {
  static std::mutex m;
  // Seeded once, on first use, from two draws joined into 64 bits. The generator changes its state
  // on every call and is not thread-safe, hence the mutex.
  static std::mt19937_64 gen{[] {
    std::random_device rd;
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }()};
  std::lock_guard lock(m);
  return gen();
}

std::string new_copy_id() {
  return prefixed_hex_id('c', random_u64());
}

Result<fs::path> game_home_dir(std::string_view version_id,
                               const std::optional<std::string>& minecraft_directory) {
  fs::path games = TRY(games_root_dir(minecraft_directory));
  return version_home_dir(games, version_id);
}

Result<fs::path> instances_copies_dir(const std::optional<std::string>& minecraft_directory,
                                      std::string_view copy_id) {
  fs::path games = TRY(games_root_dir(minecraft_directory));
  return games / "home" / "_instances" / copy_id;
}

Result<fs::path> instance_game_dir(std::string_view row_id) {
  return TRY(resolve_instance_row(row_id)).game_dir;
}

Result<ResolvedRow> resolve_instance_row(std::string_view row_id) {
  if (row_id.empty()) return fail("Пустой id");  // before the settings are read
  return resolve_instance_row(row_id, TRY(load_launcher_settings()));
}

Result<ResolvedRow> resolve_instance_row(std::string_view row_id, const HomePersist& settings) {
  // Tested here as well, because callers holding settings enter through this overload directly.
  if (row_id.empty()) return fail("Пустой id");
  const InstancesManifest manifest = TRY(load_instances_manifest());
  const auto& md = settings.minecraft_directory;
  const bool installed = TRY(game_version_installed(row_id, md));
  // Looked up even for an installed id. When an id is both, game_dir is the installed version's
  // folder while source_version_id and copy come from the record.
  const InstanceCopyRecord* copy = copy_with_id(manifest, row_id);
  ResolvedRow row;
  // The folder: an installed version wins over a copy of the same id. A hand-edited manifest id
  // such as "../x" never becomes a folder, and game_version_installed answers false for an id
  // that is not one plain name.
  if (installed) {
    row.game_dir = TRY(games_home_dir(row_id, md));
  } else if (is_copy_id(row_id) && copy) {
    const fs::path folder = TRY(instances_copies_dir(md, row_id));
    row.game_dir = TRY(ensure_dir(folder));
  } else {
    return fail(instance_not_found_error());
  }
  // The version it plays: a copy's own, else the installed id.
  if (copy) {
    row.source_version_id = copy->source_version_id;
    // Copied by value, since the pointer leads into the local manifest.
    row.copy = *copy;
  } else {
    row.source_version_id = std::string(row_id);
  }
  return row;
}

std::optional<fs::path> copy_row_folder(std::string_view row_id) {
  auto settings = load_launcher_settings();
  if (!settings) return std::nullopt;
  auto manifest = load_instances_manifest();
  if (!manifest) return std::nullopt;
  const auto& md = settings->minecraft_directory;
  // A placeholder: each branch below either replaces it or returns.
  Result<fs::path> candidate = fail("");
  if (is_copy_id(row_id) && copy_with_id(*manifest, row_id)) {
    candidate = instances_copies_dir(md, row_id);
  } else {
    auto installed = game_version_installed(row_id, md);
    if (!installed || !*installed) return std::nullopt;
    candidate = game_home_dir(row_id, md);
  }
  if (!candidate || !is_dir_following(*candidate)) return std::nullopt;
  return *candidate;
}

Result<std::optional<InstanceCopyRecord>> find_instance_copy(std::string_view copy_id) {
  InstancesManifest manifest = TRY(load_instances_manifest());
  // Three outcomes: an error when the manifest cannot be loaded, none for an unknown id, or a copy
  // of the record that outlives the local manifest.
  if (const auto* copy = copy_with_id(manifest, copy_id)) return *copy;
  return std::nullopt;
}

Result<fs::path> safe_instance_path(std::string_view row_id,
                                    const std::optional<std::string>& relative) {
  fs::path base = TRY(instance_game_dir(row_id));
  std::string_view rel = relative ? std::string_view(*relative) : std::string_view{};
  fs::path out = base;
  std::size_t pos = 0;
  // Both separators split on every platform. With <= an empty path still makes one pass, which
  // yields an empty piece and leaves the base folder as the answer; after the last piece pos is
  // size + 1, which ends the loop.
  while (pos <= rel.size()) {
    std::size_t sep = rel.find_first_of("/\\", pos);
    std::string_view piece =
        rel.substr(pos, sep == std::string_view::npos ? std::string_view::npos : sep - pos);
    pos = sep == std::string_view::npos ? rel.size() + 1 : sep + 1;
    // Skipping empty pieces keeps a leading separator from making the path absolute: /mods//a.jar
    // gives mods and a.jar below the base.
    if (piece.empty() || piece == ".") continue;
    // On Windows, appending a piece such as C: could replace the base instead of extending it, so
    // colons are refused before the append.
    if (piece == ".." || piece.find(':') != std::string_view::npos)
      return fail("Некорректный путь");
    out /= fs::path(std::string(piece));
  }
  if (!begins_with(out, base)) return fail("Путь выходит за пределы сборки");
  return out;
}

std::optional<std::string> check_instance_label(const std::optional<std::string>& text) {
  // The size is in bytes: in UTF-8, 32 Latin letters or 16 Cyrillic ones fit. A longer text is
  // dropped whole, not cut.
  if (!text || text->empty() || text->size() > 32) return std::nullopt;
  return text;
}

std::string lowercase_extension(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  std::size_t sep = path.find_last_of("/\\");
  std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  if (name.empty() || name == "..") return {};
  std::size_t dot = name.rfind('.');
  // A name whose only dot comes first has no extension: .config gives none, a.tar.GZ gives gz, and
  // a trailing dot gives an empty text.
  if (dot == std::string_view::npos || dot == 0) return {};
  return core::ascii_lower(name.substr(dot + 1));
}

}  // namespace vorn
