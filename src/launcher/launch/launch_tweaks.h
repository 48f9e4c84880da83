#pragma once
// The player's launcher-wide launch settings (settings/launch-tweaks.json), the check of their
// free-text arguments, how they become Java and game arguments, their trial on the chosen Java,
// and the two one-shot flags with which the player answers a launch question.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "launcher/launch/launch_outcome.h"

namespace vorn {

struct LaunchTweaks {
  std::string gc;  // "" automatic, "g1", "zgc"
  bool prealloc = false;
  bool utf8 = false;
  bool fullscreen = false;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  bool custom_enabled = false;
  std::string jvm_args;
  std::string game_args;

  bool operator==(const LaunchTweaks&) const = default;
};

struct RejectedArg {
  std::string arg;
  std::string
      reason;  // classpath, natives, memory, auth, breaks, notOption, paths, danger; "agent"
};

struct LaunchTweaksCheck {
  std::vector<std::string> jvm;
  std::vector<std::string> game;
  std::vector<RejectedArg> rejected;
  std::vector<RejectedArg> warnings;
};

// Raised by launcher_memory_confirm / launch_tweaks_skip_once; a launch takes each by swapping
// it back to false.
extern std::atomic<bool> skip_memory_check_once;
extern std::atomic<bool> skip_launch_tweaks_once;

nlohmann::ordered_json launch_tweaks_to_json(const LaunchTweaks& t);
// Missing keys take the defaults; a value of the wrong type fails with serde-style text.
Result<LaunchTweaks> launch_tweaks_from_json(const nlohmann::json& j);

std::filesystem::path launch_tweaks_path_in(const std::filesystem::path& settings_dir);
// Missing or unreadable file: the defaults. Never fails.
LaunchTweaks load_launch_tweaks();
// Through a temporary file moved over it; the I/O error text on failure.
Result<void> save_launch_tweaks(const LaunchTweaks& t);

// White-space split; a double-quoted span is one argument without its quotes.
std::vector<std::string> split_launch_args(std::string_view text);
LaunchTweaksCheck classify_launch_args(const LaunchTweaks& t);
nlohmann::ordered_json launch_tweaks_check_to_json(const LaunchTweaksCheck& c);

// "Параметры запуска изменены: ..." for launch_tweaks_set.
std::string launch_tweaks_changed_line(const LaunchTweaks& t);

// What the tweaks and the memory setting add to one launch.
struct AppliedTweaks {
  std::vector<std::string> trial_jvm;   // tried on the chosen Java first: gc, UTF-8, custom
  std::vector<std::string> memory_jvm;  // -Xmx / -Xms, never tried
  std::vector<std::string> game;        // accepted custom game arguments
  bool fullscreen = false;
  std::optional<std::uint32_t> width, height;
  bool own_launch_args = false;    // custom arguments, gc or prealloc applied
  std::vector<std::string> notes;  // log lines (e.g. ZGC dropped)

  std::vector<std::string> jvm() const;  // memory first, then the tried ones
};
// `tweaks` nullopt: the launch goes without them (skipped once).
AppliedTweaks apply_launch_tweaks(const std::optional<LaunchTweaks>& tweaks,
                                  std::optional<std::uint32_t> memory_mb,
                                  std::optional<std::uint32_t> java_major);

// Runs the Java with exactly these arguments and "-version". A refusal is the player's question,
// not an error: it answers the first telling line of the Java's error output. Fails only when
// the Java cannot be run.
Result<std::optional<BadLaunchArgs>> try_jvm_args(const std::filesystem::path& java,
                                                  const std::vector<std::string>& args);

}  // namespace vorn
