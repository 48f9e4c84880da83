#pragma once
// Other launchers' folders as they really write them, built inside a test's temporary home:
// the official launcher's profiles and version documents, Prism Launcher and MultiMC
// instances (instance.cfg, mmc-pack.json), the Modrinth App's SQLite database and the older
// app's profile.json, ATLauncher's instance.json and a CurseForge instance folder; mod jars
// with their metadata, worlds, logs.
#include <sqlite3.h>

#include <array>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/archive.h"
#include "core/endpoints.h"
#include "launcher/base/operation_cancel.h"
#include "launcher/base/storage.h"
#include "support/fake_game.h"
#include "support/fixture_server.h"
#include "support/temp_home.h"

namespace vorn::test {

namespace fs = std::filesystem;

// A jar holding the given entries.
inline void write_jar(const fs::path& path,
                      const std::vector<std::pair<std::string, std::string>>& entries) {
  // Parent folders are made here, so callers can name a jar at any depth, such as
  // profiles/forge/mods/jei.jar, without preparing the path.
  fs::create_directories(path.parent_path());
  auto zip = core::ZipWriter::create(path);
  for (const auto& [name, body] : entries) (void)zip->add_bytes(name, body);
  (void)zip->finish();
}

// The mod id is the file name without its extension, so mods/sodium.jar declares the id "sodium".
// Two jars of the same name in different folders therefore declare the same mod.
inline void write_fabric_mod(const fs::path& jar, const std::string& minecraft = "~1.20.1") {
  write_jar(jar, {{"fabric.mod.json", nlohmann::json{{"schemaVersion", 1},
                                                     {"id", jar.stem().string()},
                                                     {"depends", {{"minecraft", minecraft}}}}
                                          .dump()}});
}

inline void write_world(const fs::path& saves, const std::string& name) {
  // The 8 is the exact length of the literal: two escaped bytes, a space and the five letters of
  // "level". Change it together with the text, or the string is cut short or reads past its end.
  write_text(saves / name / "level.dat", std::string("\x1f\x8b level", 8));
}

// Every file under a folder with its bytes (links as "-> target"), to see that nothing changed.
inline std::map<std::string, std::string> tree_snapshot(const fs::path& root) {
  // A map keeps its keys sorted, so two snapshots of the same tree are equal whatever order the
  // file system lists the entries in.
  std::map<std::string, std::string> out;
  // With an error code the iterator does not throw for a root that cannot be opened: it starts at
  // the end, and a missing folder gives an empty map.
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string rel = fs::relative(it->path(), root).string();
    // The link test has to come first, because is_regular_file() follows links: a link to a file
    // would otherwise be recorded with the target's bytes, and replacing the link by a copy would
    // go unnoticed. A linked folder is recorded as one entry and not entered.
    if (it->is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
      it.disable_recursion_pending();
    } else if (it->is_regular_file()) {
      out[rel] = read_text(it->path());
    } else {
      // Folders get an entry of their own, so that an empty one being added or removed shows up as
      // well. The trailing slash keeps a folder "mods/" apart from an empty file "mods", since
      // both have an empty value.
      out[rel + "/"] = "";
    }
  }
  return out;
}

// The Modrinth App's app.db in its first layout (profiles with their game version), written
// through SQLite. `keep_open`, when given, receives the still open connection, as while the
// app runs: rows written then stay in app.db-wal.
struct ModrinthRow {
  // `path` is the table's primary key and, in the tree built below, also the folder name under
  // profiles/. `game_version` goes into the profiles table or into profile_versions, depending on
  // the layout chosen; an empty `mod_loader_version` is stored as NULL.
  std::string path, name, game_version, mod_loader;
  std::optional<std::string> mod_loader_version;
};

// Runs SQL that needs no bound values and turns a failure into an exception that quotes the
// statement, so a broken fixture stops the test at its cause.
inline void sqlite_exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    // The message belongs to SQLite, so it is copied before sqlite3_free releases it.
    std::string text = err ? err : "?";
    sqlite3_free(err);
    throw std::runtime_error("sqlite: " + text + " in " + sql);
  }
}

// Works on an open connection and leaves it open, so a test can add rows while the database is in
// use. `separate_versions` must be the value given to create_modrinth_db, since the two layouts
// have different columns.
inline void insert_modrinth_rows(sqlite3* db, const std::vector<ModrinthRow>& rows,
                                 bool separate_versions = false) {
  for (const ModrinthRow& r : rows) {
    sqlite3_stmt* st = nullptr;
    // Parameters are numbered by hand so that both statements share the binds below: the separate
    // layout simply leaves out ?3, and the loader and its version stay ?4 and ?5 in either case.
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
    // A parameter that is never bound is NULL in SQLite, which is how a profile without a loader
    // version is written.
    if (r.mod_loader_version)
      sqlite3_bind_text(st, 5, r.mod_loader_version->c_str(), -1, SQLITE_TRANSIENT);
    // An INSERT returns no rows, so success is SQLITE_DONE at the first step. A second row with
    // the same path breaks the primary key and ends up in this exception.
    if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    // The version row comes after its profile because profile_path refers to profiles (path). The
    // first statement is already finalized, so `st` can be used again.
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
  // Returns the open connection, which the caller owns and has to close with sqlite3_close. No
  // profile is in it yet; insert_modrinth_rows adds them.
  fs::create_directories(data);
  sqlite3* db = nullptr;
  sqlite3_open((data / "app.db").c_str(), &db);
  // In WAL mode new rows go to app.db-wal first and reach app.db at a checkpoint. A test that
  // keeps this connection open can thus present a database whose latest rows are not in the main
  // file.
  sqlite_exec(db, "PRAGMA journal_mode = WAL");
  // Skips waiting for the disk, which only matters after a power loss or system crash and would
  // slow the tests.
  sqlite_exec(db, "PRAGMA synchronous = OFF");
  sqlite_exec(db,
              "CREATE TABLE settings (id INTEGER NOT NULL CHECK (id = 0), max_concurrent_downloads "
              "INTEGER NOT NULL, theme TEXT NOT NULL, PRIMARY KEY (id))");
  sqlite_exec(db, "INSERT INTO settings VALUES (0, 10, 'dark')");
  // The statement is put together in pieces because the game_version column exists in only one
  // layout. With `separate_versions` it is left out here and the profile_versions table below
  // takes its place, holding at most one version for each profile.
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

// Closing the last connection normally checkpoints the WAL and removes it, so this leaves the
// database as after the app has quit. For a running app, use create_modrinth_db and
// insert_modrinth_rows and keep the connection.
inline void write_modrinth_db(const fs::path& data, const std::vector<ModrinthRow>& rows,
                              bool separate_versions = false) {
  sqlite3* db = create_modrinth_db(data, separate_versions);
  insert_modrinth_rows(db, rows, separate_versions);
  sqlite3_close(db);
}

// An app.db of a layout the reader does not know: (folder, game, kind) rows.
inline void write_unknown_layout_db(const fs::path& data,
                                    const std::vector<std::array<std::string, 3>>& rows) {
  // The file has the usual name app.db but no profiles table, so a query written for either layout
  // of create_modrinth_db fails on it.
  fs::create_directories(data);
  sqlite3* db = nullptr;
  sqlite3_open((data / "app.db").c_str(), &db);
  sqlite_exec(db, "CREATE TABLE instances (folder TEXT, game TEXT, kind TEXT)");
  for (const auto& r : rows)
    sqlite_exec(db,
                "INSERT INTO instances VALUES ('" + r[0] + "', '" + r[1] + "', '" + r[2] + "')");
  sqlite3_close(db);
}

// Every launcher of the import with a few instances, in a temporary home:
//   official   ~/.minecraft: profiles "Fab" (Fabric), latest-release, "Forge" (own game folder)
//   prism      ~/.local/share/PrismLauncher, InstanceDir=packs: "My Pack" (Fabric, .minecraft),
//              "Pack, Deluxe" (Forge, minecraft)
//   multimc    ~/MultiMC: "Best #1" (Quilt)
//   modrinth   ~/.local/share/ModrinthApp (app.db): "Fabulously Optimized 1.19.2" (Fabric on
//              1.20.1); the Flatpak's data folder whose database layout is unknown: "MyProfile";
//              the older app's profile.json: "Old Pack"
//   atlauncher ~/.local/share/atlauncher: "AT Pack" (Fabric)
//   curseforge ~/curseforge/minecraft/Instances: "CF Pack" (Forge)
struct OtherLaunchers {
  // `prism_pack` is the instance folder of "My Pack"; its game files are one level down, in
  // .minecraft. `modrinth_flatpak` and `theseus` are the data folders of the Flatpak and of the
  // older app.
  fs::path minecraft, prism, prism_pack, multimc, modrinth, modrinth_flatpak, theseus, atlauncher,
      curseforge;
  // The Prism Fabric instance's files that the import leaves out.
  std::vector<std::string> prism_left_out = {"logs/latest.log",        "latest.log",
                                             "launcher_profiles.json", "mods/half.jar.part",
                                             ".vorn/content.json",     "crash-reports/crash.txt",
                                             "usercache.json"};
  // Both lists are relative to the .minecraft folder of `prism_pack` and must match the files
  // build_other_launchers writes there. config/logs/keep.log is the counterpart of
  // logs/latest.log: a folder called logs is left out at the top of the game folder, not deeper
  // down.
  std::vector<std::string> prism_copied = {"mods/sodium.jar",       "mods/lithium.jar",
                                           "saves/World/level.dat", "config/sodium-options.json",
                                           "options.txt",           "config/logs/keep.log"};
};

inline OtherLaunchers build_other_launchers(const TempHome& home) {
  using nlohmann::json;
  OtherLaunchers o;
  o.minecraft = home.home() / ".minecraft";
  // The three profiles differ in what they state. "a" names a Fabric version that has no document
  // under versions/, "b" has neither a name nor a version id, and "c" is the only one with a
  // gameDir, so its mods lie apart from those in .minecraft itself.
  write_text(o.minecraft / "launcher_profiles.json",
             json{{"profiles",
                   {{"a",
                     {{"type", "custom"},
                      {"lastVersionId", "fabric-loader-0.15.7-1.20.1"},
                      {"name", "Fab"},
                      {"icon", "Furnace"},
                      {"created", "2024-04-01T10:00:00.000Z"},
                      {"lastUsed", "2024-05-01T10:00:00.000Z"}}},
                    {"b",
                     {{"type", "latest-release"},
                      {"icon", "Grass"},
                      {"lastUsed", "2023-01-01T00:00:00.000Z"}}},
                    {"c",
                     {{"type", "custom"},
                      {"lastVersionId", "1.20.1-forge-47.2.0"},
                      {"name", "Forge"},
                      {"gameDir", (o.minecraft / "profiles/forge").string()}}}}},
                  {"settings", {{"enableSnapshots", false}}},
                  {"version", 3}}
                 .dump(2));
  // The release times put 1.20.4 after 1.20.1, so the two documents can be ordered by date as well
  // as by number.
  write_text(o.minecraft / "versions/1.20.4/1.20.4.json",
             R"({"id":"1.20.4","type":"release","releaseTime":"2023-12-07T12:00:00+00:00"})");
  write_text(o.minecraft / "versions/1.20.1/1.20.1.json",
             R"({"id":"1.20.1","type":"release","releaseTime":"2023-06-12T13:25:51+00:00"})");
  // inheritsFrom links the Forge version to the plain game version 1.20.1.
  write_text(
      o.minecraft / "versions/1.20.1-forge-47.2.0/1.20.1-forge-47.2.0.json",
      R"({"id":"1.20.1-forge-47.2.0","inheritsFrom":"1.20.1","type":"release","libraries":[]})");
  write_text(o.minecraft / "options.txt", "version:3465\n");
  write_fabric_mod(o.minecraft / "mods/fabric-api.jar");
  write_world(o.minecraft / "saves", "Survival");
  // The range [1.20.1,1.21) includes 1.20.1 and stops short of 1.21. Unlike the Fabric jars, this
  // one carries its metadata in META-INF/mods.toml.
  write_jar(o.minecraft / "profiles/forge/mods/jei.jar",
            {{"META-INF/mods.toml", "modId=\"minecraft\"\nversionRange=\"[1.20.1,1.21)\"\n"}});

  o.prism = home.data_home() / "PrismLauncher";
  // InstanceDir is relative to the Prism folder, so the instances are in packs/A and packs/B, not
  // in the default instances folder.
  write_text(o.prism / "prismlauncher.cfg",
             "[General]\nApplicationTheme=system\nInstanceDir=packs\nLanguage=en_US\n");
  o.prism_pack = o.prism / "packs/A";
  // The spaces around the name are deliberate: the instance is expected as "My Pack". The folder
  // is called A, so the name can only come from this file. lastLaunchTime is in milliseconds and
  // equals 2024-05-01 10:00 UTC, the same moment as lastUsed of the official profile "Fab".
  write_text(
      o.prism_pack / "instance.cfg",
      "[General]\nConfigVersion=1.2\nInstanceType=OneSix\niconKey=default\nname=  My Pack  \n"
      "notes=\nlastLaunchTime=1714557600000\n");
  write_text(
      o.prism_pack / "mmc-pack.json",
      R"({"components":[{"cachedName":"Minecraft","cachedVersion":"1.20.1","important":true,"uid":"net.minecraft","version":"1.20.1"},)"
      R"({"cachedName":"Fabric Loader","cachedVersion":"0.15.7","uid":"net.fabricmc.fabric-loader","version":"0.15.7"}],"formatVersion":1})");
  // From here to usercache.json the files are those of `prism_copied` and `prism_left_out`, mixed
  // in one game folder; a new file belongs in one of the two lists.
  const fs::path game = o.prism_pack / ".minecraft";
  write_fabric_mod(game / "mods/sodium.jar");
  write_fabric_mod(game / "mods/lithium.jar");
  write_world(game / "saves", "World");
  write_text(game / "config/sodium-options.json", R"({"quality":{}})");
  write_text(game / "config/logs/keep.log", "a mod's own folder");
  write_text(game / "options.txt", "key_key.jump:key.keyboard.space\n");
  write_text(game / "logs/latest.log",
             "[12:00:00] [main/INFO]: Loading Minecraft 1.20.1 with Fabric Loader 0.15.7\n");
  write_text(game / "latest.log", "stray log");
  write_text(game / "launcher_profiles.json", "{}");
  write_text(game / "mods/half.jar.part", "half");
  write_text(game / ".vorn/content.json", "{}");
  write_text(game / "crash-reports/crash.txt", "boom");
  write_text(game / "usercache.json", "[]");
  const fs::path deluxe = o.prism / "packs/B";
  // The name contains a comma and is therefore quoted in the file; the quotes are not part of it.
  // This instance also keeps its game in "minecraft" without the dot, unlike packs/A.
  write_text(deluxe / "instance.cfg", "[General]\nname=\"Pack, Deluxe\"\n");
  write_text(
      deluxe / "mmc-pack.json",
      R"({"components":[{"uid":"net.minecraft","version":"1.20.1"},{"uid":"net.minecraftforge","version":"47.2.0"}],"formatVersion":1})");
  write_text(deluxe / "minecraft/options.txt", "");

  o.multimc = home.home() / "MultiMC";
  write_text(o.multimc / "multimc.cfg", "Analytics=false\nLastHostname=box\n");
  // The file holds `Best \#1`, with a backslash before the hash, for an instance named "Best #1".
  // It has no [General] section, unlike the Prism files.
  write_text(o.multimc / "instances/M/instance.cfg", "InstanceType=OneSix\nname=Best \\#1\n");
  write_text(
      o.multimc / "instances/M/mmc-pack.json",
      R"({"components":[{"uid":"net.minecraft","version":"1.19.2"},{"uid":"org.quiltmc.quilt-loader","version":"0.20.2"}],"formatVersion":1})");
  write_text(o.multimc / "instances/M/minecraft/options.txt", "");

  o.modrinth = home.data_home() / "ModrinthApp";
  // The name ends in 1.19.2 while the game version is 1.20.1, so an import that took the version
  // from the name would be caught.
  write_modrinth_db(o.modrinth, {{"Fabulously Optimized 1.19.2", "Fabulously Optimized 1.19.2",
                                  "1.20.1", "fabric", "0.15.7"}});
  write_fabric_mod(o.modrinth / "profiles/Fabulously Optimized 1.19.2/mods/sodium.jar");
  write_fabric_mod(o.modrinth / "profiles/Fabulously Optimized 1.19.2/mods/iris.jar");
  o.modrinth_flatpak = home.home() / ".var/app/com.modrinth.ModrinthApp/data/ModrinthApp";
  // The database cannot be read as profiles, but profiles/MyProfile exists on disk, so the
  // instance can still be found by its folder.
  write_unknown_layout_db(o.modrinth_flatpak, {{"MyProfile", "1.20.1", "fabric"}});
  write_text(o.modrinth_flatpak / "profiles/MyProfile/options.txt", "");
  o.theseus = home.config_home() / "com.modrinth.theseus";
  // Here the loader version is an object with an id, not a plain string as in the database rows.
  write_text(
      o.theseus / "profiles/Old/profile.json",
      R"({"path":"Old","metadata":{"name":"Old Pack","game_version":"1.19.4","loader":"forge","loader_version":{"id":"45.2.0"}}})");

  o.atlauncher = home.data_home() / "atlauncher";
  // The top-level id is the game version; the instance's name and loader are under "launcher".
  write_text(
      o.atlauncher / "instances/ATPack/instance.json",
      R"({"id":"1.20.1","launcher":{"name":"AT Pack","pack":"AT Pack","loaderVersion":{"type":"Fabric","version":"0.15.7"}}})");
  write_text(o.atlauncher / "instances/ATPack/options.txt", "");

  o.curseforge = home.home() / "curseforge/minecraft/Instances";
  write_text(
      o.curseforge / "CF Pack/minecraftinstance.json",
      R"({"name":"CF Pack","gameVersion":"1.20.1","baseModLoader":{"minecraftVersion":"1.20.1","name":"forge-47.2.0","forgeVersion":"47.2.0"}})");
  write_text(o.curseforge / "CF Pack/options.txt", "");
  return o;
}

// The launcher's own side of an import: every https address lands on a loopback server that
// serves an empty official listing and Fabric's metadata for 1.20.1; fake base versions are in
// the game folder, so installs fetch only the loader.
class ImportMirror {
 public:
  // The order matters: the data root and the cancel flag are reset first so that nothing from an
  // earlier test carries over, and the rules file and its variable must be in place before
  // reload_rewrites() is called.
  explicit ImportMirror(TempHome& home) {
    reset_data_root_for_tests();
    operation_cancel_requested.store(false);
    const fs::path rules = home.root() / "rewrites.json";
    write_text(rules,
               nlohmann::json::array({{{"from", "https://"}, {"to", server.url("/")}}}).dump());
    home.set_env("VORN_URL_REWRITES", rules.string());
    core::endpoints::reload_rewrites();
    server.serve_json("/piston-meta.mojang.com/mc/game/version_manifest_v2.json",
                      {{"latest", {{"release", "1.20.1"}, {"snapshot", "1.20.1"}}},
                       {"versions", nlohmann::json::array()}});
    server.serve_json(
        "/meta.fabricmc.net/v2/versions/loader/1.20.1",
        nlohmann::json::array({{{"loader", {{"version", "0.15.7"}, {"stable", true}}}}}));
    // The id, the loader version and the library's coordinates all repeat 0.15.7 from the listing
    // above; changing the version means changing each of them and the jar's path below.
    server.serve_json(
        "/meta.fabricmc.net/v2/versions/loader/1.20.1/0.15.7/profile/json",
        {{"id", "fabric-loader-0.15.7-1.20.1"},
         {"inheritsFrom", "1.20.1"},
         {"mainClass", "net.minecraft.client.main.Main"},
         {"arguments", {{"game", nlohmann::json::array()}, {"jvm", nlohmann::json::array()}}},
         {"libraries", nlohmann::json::array({{{"name", "net.fabricmc:fabric-loader:0.15.7"},
                                               {"url", "https://maven.fabricmc.net/"}}})},
         {"type", "release"}});
    // The path follows from the library entry by the Maven rule: dots in the group become slashes,
    // then come name, version and name-version.jar. The body is the fake game's jar.
    server.serve("/maven.fabricmc.net/net/fabricmc/fabric-loader/0.15.7/fabric-loader-0.15.7.jar",
                 read_text(fake_game_jar()));
    // Looked up only after the data root was reset, so that the fake versions do not go to a
    // folder remembered from before. The versions cover the official, Prism and MultiMC instances;
    // 1.19.4 of "Old Pack" is not among them.
    games = *games_root_dir(std::nullopt);
    for (const char* id : {"1.20.1", "1.19.2", "1.20.4"})
      install_fake_version(games, id, fake_modern_document(id));
  }
  // Resets the data root again, so a later test does not go on using this one's.
  ~ImportMirror() { reset_data_root_for_tests(); }

  // Members are built before the constructor's body runs, so the server's address is available
  // when the rewrite rule is written.
  FixtureServer server;
  fs::path games;
};

}  // namespace vorn::test
