#pragma once
// What an export can take from an instance's game folder: the two-level tree the export dialog
// chooses from (with sizes and the default choice), and the walk that turns a chosen path into
// the files to export, with the export's cancel flag, a depth limit and the rules for links.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/result.h"

namespace vorn {

// Raised by pack_export_cancel while an export runs; the run clears it when it starts and ends.
extern std::atomic<bool> export_cancel_requested;

// Folders deeper than this below a chosen path are not entered.
inline constexpr int kExportMaxDepth = 48;

struct ExportTreeNode {
  std::string path;  // "/"-separated, from the game folder
  std::string name;
  bool is_dir = false;
  std::uint64_t size = 0;
  bool default_on = false;
  std::vector<ExportTreeNode> children;  // top-level folders only
};
nlohmann::ordered_json to_json(const ExportTreeNode& node);

// The top-level entries of the game folder ("folders first, then by lower-cased name"), each
// folder with its own entries one level down; ".vorn" at the top and "*.part" names are hidden.
// Never fails: what cannot be read is left out or counts 0 bytes.
std::vector<ExportTreeNode> build_export_tree(const std::filesystem::path& game_dir);
// Whether a top-level name is chosen by default.
bool export_default_on(std::string_view top_level_name);

struct ExportFile {
  std::string relative_path;          // components joined by "/"
  std::filesystem::path disk_path;    // a link's target, resolved when collected
  std::uint64_t size = 0;             // when collected (a link's target size)
  std::optional<std::string> sha1;    // linkable files only, after hashing
  std::optional<std::string> sha512;  // likewise
};

// One export's collection: the files in the order added, each relative path once, and the
// count of entries left out.
struct ExportWalk {
  std::filesystem::path game_dir;
  std::vector<ExportFile> files;
  std::unordered_set<std::string> seen;
  std::uint32_t skipped = 0;
};

// Adds the files under `path` (a file or a folder) to the walk. A link to a file counts as that
// file; a link to a folder, a broken link, an unreadable folder, a folder deeper than the limit
// and a name that is not UTF-8 each count one skipped. Fails only with "Отменено", tested at
// every entry visited.
Result<void> collect_export_files(ExportWalk& walk, const std::filesystem::path& path,
                                  const std::string& relative_path, int depth);

// The components of a relative path: split at "/" and "\", empty and "." parts dropped; none
// for nothing left, a ".." part or a part with ":".
std::optional<std::vector<std::string>> safe_relative_components(std::string_view text);

// An entry's kind and size, a link to a file taken as its target; none for a missing entry, a
// broken link or a link to a folder.
struct ExportEntryMeta {
  bool is_dir = false;
  std::uint64_t size = 0;
};
std::optional<ExportEntryMeta> export_entry_metadata(const std::filesystem::path& path);

// Bytes below a path (links to folders count 0), walking at most the depth limit.
std::uint64_t export_tree_size(const std::filesystem::path& path, int depth);

// A folder's entry names sorted by their lower-cased form (stable), with the count of names
// left out because they are not UTF-8; none when the folder cannot be read.
struct FolderNames {
  std::vector<std::string> names;
  std::uint32_t unreadable = 0;
};
std::optional<FolderNames> list_folder_names(const std::filesystem::path& folder);

}  // namespace vorn
