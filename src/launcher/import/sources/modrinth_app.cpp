#include "launcher/import/sources/modrinth_app.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <mutex>
#include <vector>

#include "core/fs_util.h"
#include "core/json.h"
#include "core/unicode_text.h"
#include "launcher/import/foreign_files.h"
#include "platform/platform.h"

namespace vorn {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::uint64_t kDbFileBytes = 67'108'864;  // 64 MiB per file
constexpr std::size_t kWindowBytes = 768;
constexpr std::size_t kLoaderWordReach = 65;
constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};
// A foreign database answers only within these bounds; past them the bytes search takes over.
// The app keeps a row per profile, a handful of short texts each.
constexpr int kMaxProfileRows = 10'000;
constexpr int kMaxValueBytes = 64 * 1024;
constexpr std::size_t kMaxAnswerBytes = std::size_t{16} << 20;
constexpr sqlite3_int64 kSqliteHeapBytes = sqlite3_int64{96} << 20;
// Virtual machine steps between two calls of the progress handler, and the calls allowed.
constexpr int kStepsPerCheck = 1000;
constexpr int kMaxChecks = 100'000;

// SQLite's whole heap is bounded once: this reader is its only user in the process.
void bound_sqlite_heap() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_hard_heap_limit64(kSqliteHeapBytes); });
}

// A folder of our own in the system's temporary folder, removed with everything in it.
class PrivateFolder {
 public:
  PrivateFolder() {
    std::string pattern = (fs::temp_directory_path() / "vorn-modrinth-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~PrivateFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A throw-away copy: no temporary name and no flush to disk.
bool write_snapshot_file(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = core::write_all(fd, bytes);
  return ::close(fd) == 0 && ok;
}

class Db {
 public:
  explicit Db(const fs::path& file) {
    bound_sqlite_heap();
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
      sqlite3_close(db_);
      db_ = nullptr;
    }
    if (!db_) return;
    sqlite3_exec(db_, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    sqlite3_limit(db_, SQLITE_LIMIT_SQL_LENGTH, kMaxValueBytes);
    // A query the file makes endless (a recursive view, a huge join) is stopped, not waited for.
    sqlite3_progress_handler(
        db_, kStepsPerCheck,
        [](void* checks) { return ++*static_cast<int*>(checks) > kMaxChecks ? 1 : 0; }, &checks_);
  }
  ~Db() { sqlite3_close(db_); }
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  explicit operator bool() const { return db_ != nullptr; }

  // Every row of a query as texts (NULL as none); nothing on any error.
  std::optional<std::vector<std::vector<std::optional<std::string>>>> rows(
      const std::string& sql, std::optional<std::string_view> bind = std::nullopt) const {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st);
      return std::nullopt;
    }
    if (bind)
      sqlite3_bind_text(st, 1, bind->data(), static_cast<int>(bind->size()), SQLITE_TRANSIENT);
    std::vector<std::vector<std::optional<std::string>>> out;
    std::size_t bytes = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      if (out.size() >= kMaxProfileRows) break;
      auto& row = out.emplace_back();
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const auto* text = sqlite3_column_text(st, i);
        if (!text) {
          row.emplace_back();
        } else {
          const auto size = static_cast<std::size_t>(sqlite3_column_bytes(st, i));
          bytes += size;
          row.emplace_back(std::string(reinterpret_cast<const char*>(text), size));
        }
      }
      if (bytes > kMaxAnswerBytes) break;
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return std::nullopt;
    return out;
  }

  // A plain table of the file: a view is a query the file chose, which may never end.
  bool is_table(std::string_view name) const {
    auto r = rows(
        "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 "
        "AND sql NOT LIKE 'CREATE VIRTUAL%'",
        name);
    return r && !r->empty();
  }

  std::vector<std::string> columns(std::string_view table) const {
    std::vector<std::string> out;
    if (auto r = rows("SELECT name FROM pragma_table_info(?1)", table))
      for (auto& row : *r)
        if (row[0]) out.push_back(*row[0]);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
  int checks_ = 0;
};

bool has(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The first of these column names the table has, quoted, else the fallback expression.
std::string column_or(const std::vector<std::string>& columns,
                      std::initializer_list<std::string_view> names, std::string_view prefix,
                      std::string_view fallback) {
  for (std::string_view n : names)
    if (has(columns, n)) return std::string(prefix) + "\"" + std::string(n) + "\"";
  return std::string(fallback);
}

bool plain_identifier(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

// The query for the profile rows in the layouts known here: the app's first layout, with the
// game version in "profiles" itself; and a later one, where it lives in a table of its own
// keyed by the profile's path. Identifiers come from fixed lists or pass as plain names.
std::optional<std::string> profiles_query(const Db& db) {
  if (!db.is_table("profiles")) return std::nullopt;
  const std::vector<std::string> cols = db.columns("profiles");
  if (!has(cols, "path")) return std::nullopt;
  const std::string name = column_or(cols, {"name"}, "p.", "''");
  const std::string loader = column_or(cols, {"mod_loader", "loader"}, "p.", "'vanilla'");
  const std::string loader_version =
      column_or(cols, {"mod_loader_version", "loader_version"}, "p.", "NULL");
  const std::string select = "SELECT p.path, " + name + ", ";
  const std::string tail = ", " + loader + ", " + loader_version + " FROM profiles p";
  const std::string limit = " LIMIT " + std::to_string(kMaxProfileRows);
  if (has(cols, "game_version")) return select + "p.game_version" + tail + limit;

  auto tables = db.rows(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%' "
      "ORDER BY name");
  if (!tables) return std::nullopt;
  for (const auto& row : *tables) {
    if (!row[0] || *row[0] == "profiles" || !plain_identifier(*row[0])) continue;
    const std::vector<std::string> other = db.columns(*row[0]);
    if (!has(other, "game_version")) continue;
    for (std::string_view ref : {"profile_path", "profile", "path"})
      if (has(other, ref))
        return select + "g.game_version" + tail + " LEFT JOIN \"" + *row[0] + "\" g ON g.\"" +
               std::string(ref) + "\" = p.path" + limit;
  }
  return std::nullopt;
}

std::optional<std::string> read_db_bytes(const fs::path& data_folder) {
  std::string bytes;
  for (const char* name : {"app.db-wal", "app.db"})
    if (auto part = read_foreign_file_capped(data_folder / name, kDbFileBytes)) bytes += *part;
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

FoundVersion profile_json_version(const json& doc, std::string& name) {
  const json* meta = core::json_object(doc, "metadata");
  if (!meta) return empty_found_version();
  const auto loader_word = core::json_opt_string(*meta, "loader");
  const FoundLoader loader = loader_word ? parse_found_loader(*loader_word) : FoundLoader::None;
  std::optional<std::string> loader_version;
  if (const json* lv = core::json_object(*meta, "loader_version"))
    loader_version = core::json_opt_string(*lv, "id");
  name = core::json_string(*meta, "name");
  return found_version(core::json_opt_string(*meta, "game_version"), loader, loader_version);
}

}  // namespace

std::optional<std::map<std::string, ModrinthDbProfile>> read_modrinth_app_profiles(
    const fs::path& data_folder) {
  auto main = read_foreign_file_capped(data_folder / "app.db", kDbFileBytes);
  if (!main || !main->starts_with(kSqliteHeader)) return std::nullopt;
  auto wal = read_foreign_file_capped(data_folder / "app.db-wal", kDbFileBytes);

  // SQLite writes beside a database even to read it (the shared-memory index of its log), so
  // it opens a snapshot of ours: the app's folder is never touched.
  PrivateFolder snapshot;
  if (snapshot.path().empty()) return std::nullopt;
  const fs::path copy = snapshot.path() / "app.db";
  if (!write_snapshot_file(copy, *main)) return std::nullopt;
  if (wal && !write_snapshot_file(snapshot.path() / "app.db-wal", *wal)) return std::nullopt;

  std::optional<std::map<std::string, ModrinthDbProfile>> out;
  {
    Db db(copy);
    if (!db) return std::nullopt;
    auto query = profiles_query(db);
    if (!query) return std::nullopt;
    auto rows = db.rows(*query);
    if (!rows) return std::nullopt;
    out.emplace();
    for (auto& row : *rows) {
      if (!row[0]) continue;
      ModrinthDbProfile p{row[1].value_or(""), row[2], row[3].value_or("vanilla"), row[4]};
      out->emplace(*row[0], std::move(p));  // the first row of a path counts
    }
  }
  return out;
}

ModrinthAppDb read_modrinth_app_db(const fs::path& data_folder) {
  ModrinthAppDb db;
  if (auto profiles = read_modrinth_app_profiles(data_folder)) {
    db.recognised = true;
    db.profiles = std::move(*profiles);
  } else {
    db.bytes = read_db_bytes(data_folder);
  }
  return db;
}

std::optional<FoundVersion> search_modrinth_db_bytes(std::string_view bytes,
                                                     std::string_view folder_name) {
  static constexpr std::array<std::pair<std::string_view, FoundLoader>, 5> kWords = {{
      {"neoforge", FoundLoader::NeoForge},
      {"forge", FoundLoader::Forge},
      {"fabric", FoundLoader::Fabric},
      {"quilt", FoundLoader::Quilt},
      {"vanilla", FoundLoader::None},
  }};
  if (folder_name.empty()) return std::nullopt;
  for (std::size_t at = bytes.find(folder_name); at != std::string_view::npos;
       at = bytes.find(folder_name, at + folder_name.size())) {
    const std::string window =
        core::utf8_lossy(bytes.substr(at + folder_name.size(), kWindowBytes));
    auto version = first_release_version(window);
    if (!version) continue;
    const std::string_view rest =
        std::string_view(window).substr(window.find(*version) + version->size());
    std::size_t best = std::string_view::npos;
    FoundLoader loader = FoundLoader::None;
    for (const auto& [word, kind] : kWords)
      if (auto pos = rest.find(word); pos < best) best = pos, loader = kind;
    if (best == std::string_view::npos || best >= kLoaderWordReach) continue;
    FoundVersion v = found_version(*version, loader, std::nullopt);
    // Bytes near a name are a guess: another profile's row may lie there.
    v.version_guessed = true;
    return v;
  }
  return std::nullopt;
}

std::optional<FoundInstance> read_modrinth_profile(const fs::path& folder,
                                                   const ModrinthAppDb& db) {
  const std::string folder_name = last_path_component(folder);
  if (folder_name.empty()) return std::nullopt;
  std::string name;
  std::optional<FoundVersion> version;
  if (auto doc = read_json_file(folder / "profile.json")) {
    version = profile_json_version(*doc, name);
  } else if (db.recognised) {
    // The database's own columns: a version in the name of a profile never decides.
    if (auto it = db.profiles.find(folder_name); it != db.profiles.end()) {
      const ModrinthDbProfile& p = it->second;
      version = found_version(p.game_version, parse_found_loader(p.loader), p.loader_version);
      name = p.name;
      if (core::trim_unicode(name).empty()) name = folder_name;
    }
  } else if (db.bytes) {
    version = search_modrinth_db_bytes(*db.bytes, folder_name);
    if (version) name = folder_name;
  }
  if (!version) {
    if (!looks_like_game_folder(folder)) return std::nullopt;
    version = empty_found_version();
    name = folder_name;
  }
  return describe_found_instance(LauncherKind::Modrinth, canonical_path_text(folder), name, folder,
                                 *version);
}

std::vector<fs::path> ModrinthAppSource::candidate_roots() const {
  std::vector<fs::path> out;
  if (const fs::path data = platform::roaming_data_dir(); !data.empty())
    out.push_back(data / "ModrinthApp");
  if (const fs::path home = platform::home_dir(); !home.empty())
    out.push_back(home / ".var/app/com.modrinth.ModrinthApp/data/ModrinthApp");
  if (const fs::path config = platform::config_dir(); !config.empty())
    out.push_back(config / "com.modrinth.theseus");
  return out;
}

std::optional<FoundInstance> ModrinthAppSource::read_instance(const fs::path& folder) const {
  const fs::path self = strip_trailing_separators(folder);
  if (!self.has_relative_path()) return std::nullopt;
  const fs::path parent = self.parent_path();
  if (last_path_component(parent) != "profiles") return std::nullopt;
  ModrinthAppDb db;
  if (parent.has_relative_path()) db = read_modrinth_app_db(parent.parent_path());
  return read_modrinth_profile(self, db);
}

std::vector<FoundInstance> ModrinthAppSource::list_instances(const fs::path& folder) const {
  if (auto one = read_instance(folder)) return {std::move(*one)};
  const fs::path self = strip_trailing_separators(folder);
  fs::path data, profiles;
  if (is_dir_inside(self / "profiles", self)) {
    data = self;
    profiles = self / "profiles";
  } else if (last_path_component(self) == "profiles" && self.has_relative_path()) {
    data = self.parent_path();
    profiles = self;
  } else {
    return {};
  }
  const ModrinthAppDb db = read_modrinth_app_db(data);
  auto subs = list_subfolders(profiles);
  if (!subs) return {};
  std::vector<FoundInstance> out;
  for (const fs::path& sub : *subs)
    if (auto one = read_modrinth_profile(sub, db)) out.push_back(std::move(*one));
  return out;
}

}  // namespace vorn
