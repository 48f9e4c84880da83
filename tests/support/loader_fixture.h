/*
 * Sets up a home, two Java runtimes and one loopback server, then lets a test put loader services
 * and installers on it piece by piece. The constructor leaves an empty version manifest, so a test
 * normally calls seed_base for the game version, serves the loader's listing and installer, and
 * then calls install. The document and installer builders also serve the library they name, so
 * building one changes the server. Afterwards the log and the request list show what the install
 * did.
 */
#pragma once
// A loopback world for the mod-loader tests: every https address lands on one fixture server
// (so "https://maven.minecraftforge.net/x" is served at "/maven.minecraftforge.net/x"), a fresh
// home with launcher runtimes for Java 17 and for "Java 8" (Java 17 answering as 8), official
// base versions seeded from the fake game, and helpers for the Forge and NeoForge services.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/endpoints.h"
#include "core/hash.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/base/operation_cancel.h"
#include "launcher/base/storage.h"
#include "launcher/install/version_install.h"
#include "launcher/java/java_runtime.h"
#include "launcher/loaders/forge_qv_catalog.h"
#include "launcher/versions/vanilla_install.h"
#include "support/fake_app.h"
#include "support/fake_game.h"
#include "support/fake_installer.h"
#include "support/fixture_server.h"
#include "support/java_test_util.h"
#include "support/temp_home.h"

namespace vorn::test {

namespace fs = std::filesystem;
using nlohmann::json;

class LoaderFixture {
 public:
  static constexpr const char* kPromotions =
      "/files.minecraftforge.net/net/minecraftforge/forge/promotions_slim.json";
  static constexpr const char* kCatalogIndex =
      "/update.deradarede.org/launcher/v1/net.minecraftforge/1.json";
  static constexpr const char* kNeoForgeMetadata =
      "/maven.neoforged.net/releases/net/neoforged/neoforge/maven-metadata.xml";
  static constexpr const char* kManifest =
      "/piston-meta.mojang.com/mc/game/version_manifest_v2.json";

  // The resets come first so that state from an earlier test does not reach this one. The rewrites
  // are reloaded only after the rules file is written and the variable is set, and the runtimes
  // folder is looked up after the data root reset.
  LoaderFixture() {
    reset_data_root_for_tests();
    reset_catalog_index_cache_for_tests();
    operation_cancel_requested.store(false);
    const fs::path rules = home.root() / "rewrites.json";
    write_text(rules, json::array({{{"from", "https://"}, {"to", server.url("/")}}}).dump());
    home.set_env("VORN_URL_REWRITES", rules.string());
    core::endpoints::reload_rewrites();
    const fs::path runtimes = *java_runtimes_dir();
    java::make_wrapper_runtime(runtimes / "temurin-java17", java::real_java17(), "17.0.15");
    make_java8_runtime(runtimes / "temurin-java8");
    // The manifest is valid but lists no versions, so it offers no address from which a base
    // version could be fetched.
    server.serve_json(kManifest, {{"latest", json::object()}, {"versions", json::array()}});
  }
  ~LoaderFixture() {
    // This body runs while home and server still exist. The server stops before the rewrites and
    // the cached state are reset.
    server.stop();
    core::endpoints::reload_rewrites();
    reset_catalog_index_cache_for_tests();
    reset_data_root_for_tests();
  }

  fs::path games() const { return *games_root_dir(std::nullopt); }
  fs::path home_of(const std::string& id) const { return version_home_dir(games(), id); }
  std::string log_text() const { return read_text(*logs_dir() / "latest.log"); }
  // Matches the text anywhere in the log, so part of a line is enough.
  bool logged(const std::string& line) const { return log_text().find(line) != std::string::npos; }
  std::size_t log_count(const std::string& line) const {
    const std::string text = log_text();
    std::size_t n = 0;
    // The search moves on by one character, so overlapping matches count: "aa" is found twice in
    // "aaa".
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  }

  // versions/<game>/<game>.{json,jar} from the fake game, so the base install asks for nothing.
  void seed_base(const std::string& game, bool legacy = false) {
    install_fake_version(games(), game,
                         legacy ? fake_legacy_document(game) : fake_modern_document(game));
  }

  void serve_promotions(const json& promos) {
    server.serve_json(kPromotions, {{"promos", promos}});
  }

  // full is the game version and the build joined by a dash. For "1.20.1-47.3.0" the installer is
  // forge/1.20.1-47.3.0/forge-1.20.1-47.3.0-installer.jar.
  static std::string forge_path(const std::string& full, const std::string& file) {
    return "/maven.minecraftforge.net/net/minecraftforge/forge/" + full + "/" + file;
  }
  void serve_forge_installer(const std::string& full, const std::string& bytes) {
    server.serve(forge_path(full, "forge-" + full + "-installer.jar"), bytes);
  }
  static std::string neoforge_path(const std::string& build) {
    return "/maven.neoforged.net/releases/net/neoforged/neoforge/" + build + "/neoforge-" + build +
           "-installer.jar";
  }
  // Versions are listed in the order given, and an empty list still yields well-formed metadata.
  // The names go into the XML unescaped.
  void serve_neoforge_versions(const std::vector<std::string>& versions) {
    std::string xml = "<metadata><versioning><versions>";
    for (const auto& v : versions) xml += "<version>" + v + "</version>";
    server.serve(kNeoForgeMetadata, xml + "</versions></versioning></metadata>");
  }

  // A library served at https://<host_path> with its entry for a version document.
  json library(const std::string& name, const std::string& host, const std::string& path,
               const std::string& bytes) {
    // The jar is served as the entry is made, so the returned hash and size match it. host may
    // include a leading path, as in "maven.neoforged.net/releases".
    server.serve("/" + host + "/" + path, bytes);
    return {{"name", name},
            {"downloads",
             {{"artifact",
               {{"path", path},
                {"url", "https://" + host + "/" + path},
                {"sha1", core::sha1_hex(bytes)},
                {"size", bytes.size()}}}}}};
  }
  // A jar on Maven Central with its ".sha1" beside it.
  void serve_central(const std::string& relative, const std::string& bytes) {
    server.serve("/repo1.maven.org/maven2/" + relative, bytes);
    server.serve("/repo1.maven.org/maven2/" + relative + ".sha1", core::sha1_hex(bytes));
  }

  // Requests other than the launch's manifest look-up.
  std::vector<std::string> request_paths() const {
    // Keeps the order of the requests and any repeats, so a test can tell a file fetched twice
    // from one fetched once.
    std::vector<std::string> out;
    for (const auto& r : server.requests())
      if (r.path != kManifest) out.push_back(r.path);
    return out;
  }

  // Passes the fixture's own settings, so a test can change them before the install.
  Result<void> install(const std::string& id) { return begin_version_install(app, id, settings); }

  // ---- Real-shaped loader documents and installers ----

  // The version document a modern Forge installer for 1.20.1-<build> carries (Maven publishes
  // the same beside it); its one library is the fake BootstrapLauncher.
  json forge_document(const std::string& build = "47.3.0") {
    // The id has the form forge_profile_id gives for "1.20.1-" plus the build, so it matches the
    // profile that forge_installer names. The library_directory placeholder stays as literal text.
    return {
        {"id", "1.20.1-forge-" + build},
        {"inheritsFrom", "1.20.1"},
        {"type", "release"},
        {"mainClass", "cpw.mods.bootstraplauncher.BootstrapLauncher"},
        {"arguments",
         {{"game",
           {"--launchTarget", "forgeclient", "--fml.forgeVersion", build, "--fml.mcVersion",
            "1.20.1", "--fml.forgeGroup", "net.minecraftforge"}},
          {"jvm",
           {"-Djava.net.preferIPv6Addresses=system", "-DlibraryDirectory=${library_directory}"}}}},
        {"libraries",
         {library("cpw.mods:bootstraplauncher:1.1.2", "maven.minecraftforge.net",
                  "cpw/mods/bootstraplauncher/1.1.2/bootstraplauncher-1.1.2.jar",
                  fake_loader_main_jar("cpw.mods.bootstraplauncher.BootstrapLauncher"))}}};
  }
  // A processors-form Forge installer whose run leaves the patched client and its own profile.
  std::string forge_installer(const std::string& full, json version,
                              const std::map<std::string, std::string>& props = {}) {
    FakeInstallerSpec spec;
    spec.version_json = std::move(version);
    spec.install_profile = {
        {"spec", 1},
        {"version", forge_profile_id(full)},
        {"processors", {{{"jar", "net.minecraftforge:installertools:1.4.1"}}}},
        {"data", {{"PATCHED", {{"client", "[net.minecraftforge:forge:" + full + ":client]"}}}}}};
    // This is where the coordinate in PATCHED points under the Maven layout. The two must name the
    // same file, or the run would create one jar while the profile names another.
    const std::string client =
        "libraries/net/minecraftforge/forge/" + full + "/forge-" + full + "-client.jar";
    spec.properties = {{"record", "args.txt"},
                       {"require", "launcher_profiles.json"},
                       {"stdout", "Extracting json|Processors done"},
                       {"create", client + ",versions/" + forge_profile_id(full) + "/" +
                                      forge_profile_id(full) + ".json"}};
    // Applied last, so a test's value replaces the default for the same key and the remaining
    // defaults stay.
    for (const auto& [k, v] : props) spec.properties[k] = v;
    return fake_installer_jar(spec);
  }
  // A NeoForge installer for 1.21.1: version.json, install_profile.json naming the patched
  // client, and a run that needs its inputs in place and leaves that client.
  std::string neoforge_installer(const std::string& b,
                                 const std::map<std::string, std::string>& props = {},
                                 const std::string& client = "") {
    FakeInstallerSpec spec;
    spec.version_json = {
        {"id", "neoforge-" + b},
        {"inheritsFrom", "1.20.1"},  // the install puts its own base here
        {"type", "release"},
        {"mainClass", "cpw.mods.bootstraplauncher.BootstrapLauncher"},
        {"arguments",
         {{"game",
           {"--fml.neoForgeVersion", b, "--fml.mcVersion", "1.21.1", "--launchTarget",
            "forgeclient"}},
          {"jvm", {"-DlibraryDirectory=${library_directory}"}}}},
        {"libraries",
         {library("cpw.mods:bootstraplauncher:2.0.2", "maven.neoforged.net/releases",
                  "cpw/mods/bootstraplauncher/2.0.2/bootstraplauncher-2.0.2.jar",
                  fake_loader_main_jar("cpw.mods.bootstraplauncher.BootstrapLauncher"))}}};
    // A client argument changes only the PATCHED entry. The run still creates the default client
    // jar unless props changes "create" too, so a test can name a file that the run does not
    // leave.
    spec.install_profile = {
        {"spec", 1},
        {"version", "neoforge-" + b},
        {"processors", {{{"jar", "net.neoforged.installertools:installertools:2.1.2"}}}},
        {"data",
         {{"PATCHED",
           {{"client", client.empty() ? "[net.neoforged:neoforge:" + b + ":client]" : client}}}}}};
    // The run requires the 1.21.1 document and jar besides the launcher profiles file, so the base
    // version has to be in place before the installer starts.
    spec.properties = {
        {"require",
         "launcher_profiles.json,versions/1.21.1/1.21.1.json,versions/1.21.1/1.21.1.jar"},
        {"create", "libraries/net/neoforged/neoforge/" + b + "/neoforge-" + b +
                       "-client.jar,versions/neoforge-" + b + "/neoforge-" + b + ".json"},
        {"record", "args.txt"}};
    for (const auto& [k, v] : props) spec.properties[k] = v;
    return fake_installer_jar(spec);
  }
  static std::string forge_profile_id(const std::string& full) {
    // Splits at the first dash, so later dashes stay in the build: "1.20.1-47.3.0" becomes
    // "1.20.1-forge-47.3.0", and "1.7.10-10.13-x" becomes "1.7.10-forge-10.13-x". The name must
    // contain a dash.
    const auto dash = full.find('-');
    return full.substr(0, dash) + "-forge-" + full.substr(dash + 1);
  }

  TempHome home;
  FixtureServer server;
  FakeApp app;
  HomePersist settings;

 private:
  // bin/java answering "-version" as Java 8 and running everything else on Java 17.
  static void make_java8_runtime(const fs::path& dir) {
    // No release file is written here, unlike for the Java 17 runtime, so the version 8 shows only
    // when the script is run with -version. That answer goes to stderr, where Java prints it.
    const fs::path exe = dir / "bin/java";
    write_text(exe,
               "#!/bin/sh\nfor a in \"$@\"; do\n  if [ \"$a\" = -version ]; then\n"
               "    echo 'openjdk version \"1.8.0_402\"' >&2\n    exit 0\n  fi\ndone\n"
               "exec '" +
                   java::real_java17().string() + "' \"$@\"\n");
    // The script is written as ordinary text and needs the execute bits before it can be started
    // as a program.
    fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  }
};

}  // namespace vorn::test
