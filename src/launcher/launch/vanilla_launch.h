#pragma once
// One play request turned into a running game: the pre-flight questions, sign-in, the Java
// choice, file preparation, the launch tweaks and their trial, the graphics-adapter preference,
// the command line and the process start, then the game's watch.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/app_handle.h"
#include "core/result.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/launch/launch_outcome.h"

namespace vorn {

namespace fs = std::filesystem;

// What the caller knows of the row. minecraft_launch_vanilla fills it for a primary row; the
// instance launch fills it from the instance row and its preferences.
struct LaunchRequest {
  std::string row_id;  // play statistics key and registry row
  std::string version_id;
  std::string nick;
  std::string instance_label;             // the name in the game's log prefix
  std::optional<fs::path> game_dir;       // none: the version's home folder
  std::optional<std::string> java_path;   // the row's chosen Java
  std::optional<std::uint32_t> java_min;  // the row's Java floor
  bool discord_hidden = false;
  bool has_mods = false;
  // The caller holds the row's busy mark (take_row_busy) and refused a running game under it.
  bool row_busy_held = false;
  // The launcher settings the caller read already (they outlive the launch); else it reads them.
  const HomePersist* settings = nullptr;
};

// The launch, a job of its own under the shared cancel (cleared at its start): the game started,
// or the question the player answers first. Errors are the texts the player sees.
Result<LaunchOutcome> launch_game(AppHandle& app, const LaunchRequest& request);

// The command's answer: the outcome's JSON form (to_json), or the error.
Result<nlohmann::ordered_json> launch_answer(const Result<LaunchOutcome>& outcome);

// "missing" (no such regular file), "bits32" or "broken" (it names no version); none when the
// Java is fine.
std::optional<std::string> java_path_problem(const fs::path& java);
// The same, giving the major version the probe found.
std::optional<std::string> java_path_problem(const fs::path& java, std::uint32_t& major);

}  // namespace vorn
