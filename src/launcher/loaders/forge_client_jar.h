#pragma once
// The patched, complete game client that newer Forge installers leave in a version's
// libraries, whether a usable one is there, and the removal of broken ones before a launch.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// home/libraries/net/minecraftforge/forge; nothing is created.
std::filesystem::path forge_libraries_dir(const std::filesystem::path& home);

// A regular file (not a link) of at least 64 KiB that opens as a ZIP archive with at least 8
// entries and holds the game's client or main class.
bool is_full_client_jar(const std::filesystem::path& path);

// A regular file that is not a full client jar (too small, not a ZIP, too few entries, or no
// game main class). A missing file, a folder or a link is not thin.
bool is_thin_client_jar(const std::filesystem::path& path);

// Some version folder holds a universal jar (any size) or a full client jar.
bool find_forge_client_jar(const std::filesystem::path& home);

// The highest Forge version folder (byte order) whose client jar is a full client; never fails.
std::optional<std::string> find_forge_jar_variant(const std::filesystem::path& home);
bool forge_client_jar_exists(const std::filesystem::path& home);

// Deletes every thin client jar (up to 12 attempts 200 ms apart each); failures are silent.
void remove_thin_forge_client_jars(const std::filesystem::path& home);

// The Forge build of a full Forge version: without the "<game version>-" prefix, else the text
// after its first "-", else the whole text.
std::string forge_build_of_version(std::string_view forge_version, std::string_view game_version);

}  // namespace vorn
