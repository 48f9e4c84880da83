#pragma once
// The data root (resolved once per process) and the folder layout every module uses
// instead of building paths itself.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace vorn {

namespace fs = std::filesystem;

struct DataRoot {
  fs::path path;
  bool portable = false;
  bool portable_blocked = false;
  bool fresh = false;
};

// Resolved at the first call; the same record for the rest of the process.
const DataRoot& resolve_data_root();
// Forgets the resolved record so the next call resolves again (tests only).
void reset_data_root_for_tests();
// The resolution itself, for a given executable folder and roaming folder (either may be
// unknown). resolve_data_root calls it with the running executable's folder.
DataRoot resolve_data_root_at(const std::optional<fs::path>& exe_dir,
                              const std::optional<fs::path>& roaming);

Result<fs::path> data_root_dir();
Result<fs::path> launcher_dir();
Result<fs::path> settings_dir();
Result<fs::path> logs_dir();
Result<fs::path> launcher_versions_dir();
Result<fs::path> instances_dir();
Result<fs::path> java_runtimes_dir();
Result<fs::path> system_java_cache_path();
Result<fs::path> vanilla_version_dir(std::string_view version_id);

// Where the game folder is for a minecraftDirectory setting, found without creating anything.
struct GamesRootPlace {
  fs::path path;
  // A chosen folder on a disk that is gone: neither the folder nor the one that should hold it
  // exists. Creating it would write onto whatever file system now lies at that place.
  bool unavailable = false;
};
GamesRootPlace locate_games_root(const std::optional<std::string>& minecraft_directory);
// "Папка игры недоступна: <folder> — подключи диск или выбери папку игры заново".
std::string games_root_unavailable_text(const fs::path& folder);

// The game folder for a minecraftDirectory setting (absent: "minecraft" in the data root),
// created when missing; an unavailable one fails with games_root_unavailable_text.
Result<fs::path> games_root_dir(const std::optional<std::string>& minecraft_directory);
Result<fs::path> games_home_dir(std::string_view version_id,
                                const std::optional<std::string>& minecraft_directory);
// The same in a game folder already resolved.
Result<fs::path> games_home_dir_in(const fs::path& game_folder, std::string_view version_id);
Result<fs::path> game_version_jar_path(std::string_view version_id,
                                       const std::optional<std::string>& minecraft_directory);
Result<fs::path> game_version_json_path(std::string_view version_id,
                                        const std::optional<std::string>& minecraft_directory);
// Installed: the jar is there and the version document reads as a JSON object. A torn or
// corrupt document counts as missing, so the next install fetches it again.
Result<bool> game_version_installed(std::string_view version_id,
                                    const std::optional<std::string>& minecraft_directory);
// The same in a game folder already resolved.
bool game_version_installed_in(const fs::path& game_folder, std::string_view version_id);
// An install of the version began and did not reach its end (cancelled, failed, cut off): its
// folder holds the mark "install-unfinished", written before the first file and removed after
// the last. Its files count as installed for the library and a launch, which goes on with the
// install; the player is told it is not finished. Versions installed without the mark are whole.
fs::path version_unfinished_mark(const fs::path& base, std::string_view version_id);
bool version_install_unfinished(const fs::path& game_folder, std::string_view version_id);
Result<bool> game_version_unfinished(std::string_view version_id,
                                     const std::optional<std::string>& minecraft_directory);
// The version document at path reads as a JSON object.
bool version_document_readable(const fs::path& path);
// "Файл версии <id> повреждён — установи версию заново": a document that does not read.
std::string damaged_version_document_text(std::string_view version_id);
Result<std::vector<std::string>> list_game_versions(
    const std::optional<std::string>& minecraft_directory);

// Pure paths under a game folder.
fs::path version_home_dir(const fs::path& base, std::string_view version_id);
fs::path version_libraries_dir(const fs::path& base, std::string_view version_id);
fs::path version_natives_dir(const fs::path& base, std::string_view version_id);
fs::path version_jar_path(const fs::path& base, std::string_view version_id);
fs::path version_json_path(const fs::path& base, std::string_view version_id);

bool probe_folder_writable(const fs::path& folder);
std::string strip_verbatim_prefix(const fs::path& path);
std::string strip_verbatim_prefix_text(std::string_view text);

// A version id that is safe as one path component: not empty, not "." or "..", and free of
// separators, colons and control characters. The one check of every version id, from the
// interface or from documents, before it becomes a folder name: what installs must also count
// as installed.
bool is_plain_version_id(std::string_view id);

}  // namespace vorn
