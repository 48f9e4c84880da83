#pragma once
// Other launchers' folders as they really write them, built inside a test's temporary home:
// the official launcher's profiles and version documents, Prism Launcher and MultiMC
// instances (instance.cfg, mmc-pack.json), the Modrinth App's SQLite database and the older
// app's profile.json, ATLauncher's instance.json and a CurseForge instance folder; mod jars
// with their metadata, worlds, logs.
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/archive.h"
#include "support/temp_home.h"

namespace vorn::test {

namespace fs = std::filesystem;

// A jar holding the given entries.
inline void write_jar(const fs::path& path,
                      const std::vector<std::pair<std::string, std::string>>& entries) {
  fs::create_directories(path.parent_path());
  auto zip = core::ZipWriter::create(path);
  for (const auto& [name, body] : entries) (void)zip->add_bytes(name, body);
  (void)zip->finish();
}

inline void write_fabric_mod(const fs::path& jar, const std::string& minecraft = "~1.20.1") {
  write_jar(jar, {{"fabric.mod.json", nlohmann::json{{"schemaVersion", 1},
                                                     {"id", jar.stem().string()},
                                                     {"depends", {{"minecraft", minecraft}}}}
                                          .dump()}});
}

inline void write_world(const fs::path& saves, const std::string& name) {
  write_text(saves / name / "level.dat", std::string("\x1f\x8b level", 8));
}

// Every file under a folder with its bytes (links as "-> target"), to see that nothing changed.
inline std::map<std::string, std::string> tree_snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string rel = fs::relative(it->path(), root).string();
    if (it->is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
      it.disable_recursion_pending();
    } else if (it->is_regular_file()) {
      out[rel] = read_text(it->path());
    } else {
      out[rel + "/"] = "";
    }
  }
  return out;
}

// The Modrinth App's app.db in its first layout (profiles with their game version), written
// through SQLite. `keep_open`, when given, receives the still open connection, as while the
// app runs: rows written then stay in app.db-wal.
struct ModrinthRow {
  std::string path, name, game_version, mod_loader;
  std::optional<std::string> mod_loader_version;
};

inline void sqlite_exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string text = err ? err : "?";
    sqlite3_free(err);
    throw std::runtime_error("sqlite: " + text + " in " + sql);
  }
}

inline void insert_modrinth_rows(sqlite3* db, const std::vector<ModrinthRow>& rows,
                                 bool separate_versions = false) {
  for (const ModrinthRow& r : rows) {
    sqlite3_stmt* st = nullptr;
    const char* sql =
        separate_versions
            ? "INSERT INTO profiles (path, install_stage, name, mod_loader, mod_loader_version, "
              "groups, created, modified, override_extra_launch_args, override_custom_env_vars) "
              "VALUES (?1, 'installed', ?2, ?4, ?5, '[]', 1720000000, 1720000000, '[]', '[]')"
            : "INSERT INTO profiles (path, install_stage, name, game_version, mod_loader, "
              "mod_loader_version, groups, created, modified, override_extra_launch_args, "
              "override_custom_env_vars) VALUES (?1, 'installed', ?2, ?3, ?4, ?5, '[]', "
              "1720000000, 1720000000, '[]', '[]')";
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    sqlite3_bind_text(st, 1, r.path.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, r.name.c_str(), -1, SQLITE_TRANSIENT);
    if (!separate_versions) sqlite3_bind_text(st, 3, r.game_version.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 4, r.mod_loader.c_str(), -1, SQLITE_TRANSIENT);
    if (r.mod_loader_version)
      sqlite3_bind_text(st, 5, r.mod_loader_version->c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    if (separate_versions) {
      sqlite3_prepare_v2(
          db, "INSERT INTO profile_versions (profile_path, game_version) VALUES (?1, ?2)", -1, &st,
          nullptr);
      sqlite3_bind_text(st, 1, r.path.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, r.game_version.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(st);
      sqlite3_finalize(st);
    }
  }
}

// The tables as the app creates them (the columns this reader never uses included).
inline sqlite3* create_modrinth_db(const fs::path& data, bool separate_versions = false) {
  fs::create_directories(data);
  sqlite3* db = nullptr;
  sqlite3_open((data / "app.db").c_str(), &db);
  sqlite_exec(db, "PRAGMA journal_mode = WAL");
  sqlite_exec(db, "PRAGMA synchronous = OFF");
  sqlite_exec(db,
              "CREATE TABLE settings (id INTEGER NOT NULL CHECK (id = 0), max_concurrent_downloads "
              "INTEGER NOT NULL, theme TEXT NOT NULL, PRIMARY KEY (id))");
  sqlite_exec(db, "INSERT INTO settings VALUES (0, 10, 'dark')");
  std::string profiles =
      "CREATE TABLE profiles (path TEXT NOT NULL, install_stage TEXT NOT NULL, name TEXT NOT NULL, "
      "icon_path TEXT NULL, ";
  if (!separate_versions) profiles += "game_version TEXT NOT NULL, ";
  profiles +=
      "mod_loader TEXT NOT NULL, mod_loader_version TEXT NULL, groups JSONB NOT NULL, "
      "linked_project_id TEXT NULL, linked_version_id TEXT NULL, locked INTEGER NULL, "
      "created INTEGER NOT NULL, modified INTEGER NOT NULL, last_played INTEGER NULL, "
      "submitted_time_played INTEGER NOT NULL DEFAULT 0, recent_time_played INTEGER NOT NULL "
      "DEFAULT 0, override_java_path TEXT NULL, override_extra_launch_args JSONB NOT NULL, "
      "override_custom_env_vars JSONB NOT NULL, override_mc_memory_max INTEGER NULL, "
      "override_mc_force_fullscreen INTEGER NULL, override_mc_game_resolution_x INTEGER NULL, "
      "override_mc_game_resolution_y INTEGER NULL, override_hook_pre_launch TEXT NULL, "
      "override_hook_wrapper TEXT NULL, override_hook_post_exit TEXT NULL, PRIMARY KEY (path))";
  sqlite_exec(db, profiles);
  if (separate_versions)
    sqlite_exec(
        db,
        "CREATE TABLE profile_versions (profile_path TEXT NOT NULL REFERENCES profiles (path), "
        "game_version TEXT NOT NULL, PRIMARY KEY (profile_path))");
  return db;
}

inline void write_modrinth_db(const fs::path& data, const std::vector<ModrinthRow>& rows,
                              bool separate_versions = false) {
  sqlite3* db = create_modrinth_db(data, separate_versions);
  insert_modrinth_rows(db, rows, separate_versions);
  sqlite3_close(db);
}

}  // namespace vorn::test
