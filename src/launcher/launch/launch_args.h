#pragma once
// The Java command line of a game, built from the merged version document the way the game
// expects it on this system: argument rules for Linux and the requested features only, every
// placeholder replaced, the class path holding each library once and then the client jar.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "launcher/base/player_uuid.h"

namespace vorn {

namespace fs = std::filesystem;

inline constexpr std::string_view kLauncherName = "DE Radarede";
inline constexpr std::string_view kLauncherVersion = "1.0.3";
inline constexpr char kClasspathSeparator = ':';

// Who plays: the name, the uuid without dashes, the game token and the user type
// ("legacy" offline, "msa" Microsoft, "mojang" Ely.by).
struct LaunchIdentity {
  std::string name;
  std::string uuid;
  std::string access_token;
  std::string user_type;
};

LaunchIdentity offline_identity(std::string_view nick);

// The features argument rules may ask for; all others read as false.
struct LaunchFeatures {
  bool custom_resolution = false;
};

// One "rules" list (argument or library form) for Linux on this machine and the features.
// No rules: allowed. Otherwise the last matching rule decides; nothing matching: disallowed.
bool launch_rules_allow(const nlohmann::json& rules, const LaunchFeatures& features);

// Everything a command line is made of besides the document.
struct LaunchArgsInput {
  std::string version_id;
  fs::path game_dir;                // working folder and ${game_directory}
  fs::path assets_root;             // G/assets
  fs::path natives_dir;             // G/home/<id>/natives
  fs::path libraries_dir;           // G/home/<id>/libraries
  std::vector<fs::path> classpath;  // libraries in preparation order, client jar last
  LaunchIdentity identity;
  std::optional<std::uint32_t> width, height;
  bool fullscreen = false;
  // The launcher's own JVM arguments (memory, tweaks, agent), placed before the main class.
  std::vector<std::string> extra_jvm_args;
  // Accepted custom game arguments, appended last.
  std::vector<std::string> extra_game_args;
  // The verified file of the document's "logging" entry (its ${path}); a document that names
  // one is never built into a command line without it.
  std::optional<fs::path> log_config;
};

struct LaunchCommand {
  std::vector<std::string> jvm_args;
  std::string main_class;
  std::vector<std::string> game_args;

  // jvm args, main class, game args: what Java receives after its own name.
  std::vector<std::string> argv() const;
};

// Each path once (by canonical form where it resolves), order kept.
std::vector<fs::path> dedupe_classpath(const std::vector<fs::path>& paths);
std::string join_classpath(const std::vector<fs::path>& paths);

// Builds the command line from the merged document; a document without a main class fails, and
// so does one whose "logging" entry is broken or whose file was not given. The logging argument
// follows the document's JVM arguments, before the launcher's own.
Result<LaunchCommand> build_launch_command(const nlohmann::json& merged, const LaunchArgsInput& in);

// The command line as one text for the log, with the access token and session masked.
std::string masked_command_line(const fs::path& java, const std::vector<std::string>& argv,
                                std::string_view access_token);

}  // namespace vorn
