#pragma once
// A tiny stand-in for the game client, built with the machine's javac and jar at test time:
// its main class prints the game's start-up lines, records its arguments (then the files of its
// mods folder, "mods=a.jar,b.jar", and the JVM's own input arguments, one "jvm.arg=" line each)
// in fakegame-argv.txt in its working folder and exits with
// the code fakegame.properties names (keys exitCode, sleepMs, stderr with lines separated by
// "|").
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace vorn::test {

inline constexpr const char* kTestJavaHome = "/usr/lib/jvm/java-17-openjdk-amd64";
std::filesystem::path test_java();  // kTestJavaHome/bin/java

// The built jar (built once per process into the system temp folder).
const std::filesystem::path& fake_game_jar();

// The version document of a modern fake version ("arguments" with rules).
nlohmann::json fake_modern_document(const std::string& id);
// A legacy one: "minecraftArguments" and a natives library with classifiers.
nlohmann::json fake_legacy_document(const std::string& id);

// Places versions/<id>/<id>.json and .jar and an empty asset index under the game root, so
// preparing the version fetches nothing.
void install_fake_version(const std::filesystem::path& games_root, const std::string& id,
                          const nlohmann::json& document);

// A legacy version with a plain library listed twice, a library for another system and an
// LWJGL-style natives library (classifiers), all already in the version's libraries folder.
void install_fake_legacy_version(const std::filesystem::path& games_root, const std::string& id);

// Launches in this process start on the test Java (the launcher-wide custom Java), with no
// memory question or skipped tweaks left over from an earlier launch.
void launch_on_test_java();

// Writes fakegame.properties into the game folder.
void set_fake_game_behaviour(const std::filesystem::path& game_dir, int exit_code, int sleep_ms,
                             const std::string& stderr_lines = {});

}  // namespace vorn::test
