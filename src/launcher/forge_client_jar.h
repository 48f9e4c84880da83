#pragma once
// The patched, complete game client that newer Forge installers leave in a version's
// libraries, and whether a usable one is there.
#include <filesystem>
#include <optional>
#include <string>

namespace vorn {

// home/libraries/net/minecraftforge/forge; nothing is created.
std::filesystem::path forge_libraries_dir(const std::filesystem::path& home);

// A regular file that is not a full client jar (too small, not a ZIP, too few entries, or no
// game main class). A missing file, a folder or a link is not thin.
bool is_thin_client_jar(const std::filesystem::path& path);

// The highest Forge version folder (byte order) whose client jar is a full client; never fails.
std::optional<std::string> find_forge_jar_variant(const std::filesystem::path& home);
bool forge_client_jar_exists(const std::filesystem::path& home);

}  // namespace vorn
