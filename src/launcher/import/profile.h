#pragma once
// One instance of another launcher as the import shows it: its launcher, name, game version
// and mod loader (from that launcher's data, or guessed from the game's log and the mods),
// its mod and world counts, and the version the import installs for it. Also the small
// readers every source uses to build its version facts.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

enum class LauncherKind { Official, Prism, MultiMC, CurseForge, Modrinth, ATLauncher, Folder };
// "official", "prism", "multimc", "curseforge", "modrinth", "atlauncher", "folder".
std::string_view launcher_kind_word(LauncherKind kind);

enum class FoundLoader { Fabric, Quilt, Forge, NeoForge, None };
// "fabric", "quilt", "forge", "neoforge"; none for FoundLoader::None.
std::optional<std::string_view> found_loader_word(FoundLoader loader);

struct FoundVersion {
  std::optional<std::string> game_version;
  std::optional<std::string> loader_version;
  bool version_guessed = false;
  FoundLoader loader = FoundLoader::None;
};

struct FoundInstance {
  std::string id;  // kind word, ":", the source's key
  LauncherKind launcher = LauncherKind::Folder;
  std::string name;  // at most 100 characters
  std::optional<std::string> game_version;
  FoundLoader loader = FoundLoader::None;
  std::optional<std::string> loader_version;
  bool version_guessed = false;
  std::uint32_t mods = 0;
  std::uint32_t worlds = 0;
  std::string path;  // the game folder as shown
  bool imported = false;
  // Never sent to the interface: the folder the import copies, and the version it installs.
  std::filesystem::path game_folder;
  std::optional<std::string> install_version_id;
};

// The interface's form, keys in their fixed order (the two inner fields left out).
nlohmann::ordered_json to_json(const FoundInstance& found);

// Both texts trimmed, empty ones absent; never guessed.
FoundVersion found_version(std::optional<std::string_view> game_version, FoundLoader loader,
                           std::optional<std::string_view> loader_version);
FoundVersion empty_found_version();

// "NeoForge", "fabric_loader", " Quilt " ...: neoforge before quilt before fabric before forge.
FoundLoader parse_found_loader(std::string_view text);

// mods, saves, options.txt, config or resourcepacks directly in the folder.
bool looks_like_game_folder(const std::filesystem::path& folder);

// The first "1.x[.y]" run in a text that is not part of a longer number: ">=1.20.1" gives
// 1.20.1, "[1.20,1.21)" 1.20, "1.2.3.4 or 1.19" 1.19, "12.0" nothing.
std::optional<std::string> first_release_version(std::string_view text);
// A mod's game version requirement ("1…", "=…", "[…", "~…", ">=…") as a version.
std::optional<std::string> game_version_from_requirement(std::string_view text);
// NeoForge 20.4.80 is for 1.20.4, 21.0.14 for 1.21.
std::optional<std::string> game_version_from_neoforge(std::string_view text);
// The first white-space separated word after the marker.
std::optional<std::string> word_after(std::string_view text, std::string_view marker);
// A command-line argument's value after the marker ("--fml.mcVersion, 1.20.1]").
std::optional<std::string> argument_after(std::string_view text, std::string_view marker);

// The last component of a path as text (invalid bytes replaced), trailing separators ignored;
// empty for a root.
std::string last_path_component(const std::filesystem::path& path);

// Builds the record: versions guessed from the log and the mods when the source knows no game
// version, mods and worlds counted. Never fails; reads only inside the folder.
FoundInstance describe_found_instance(LauncherKind kind, std::string_view key,
                                      std::string_view name, const std::filesystem::path& folder,
                                      const FoundVersion& version);

}  // namespace vorn
