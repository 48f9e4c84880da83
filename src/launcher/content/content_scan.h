#pragma once
// The content hash cache of an instance: .vorn/hashes.json keeps the SHA-1 of every content
// file (mods, resource packs, shader packs, data packs of each world) with its size and time,
// so a file is read again only when either changed. Files that need reading are hashed on
// several pool threads at once.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.h"

namespace vorn {

enum class ContentKind { Mod, ResourcePack, Shader, Datapack };
// "mod", "resourcepack", "shader", "datapack".
std::string_view content_kind_name(ContentKind kind);
// The accepted extensions of a kind, lower case.
std::span<const std::string_view> content_kind_extensions(ContentKind kind);

struct HashEntry {
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // whole seconds since 1970 (0 before)
  std::string sha1;
  bool operator==(const HashEntry&) const = default;
};
using HashEntries = std::unordered_map<std::string, HashEntry>;

struct HashCache {
  std::filesystem::path game_dir;
  HashEntries stored;  // as loaded; what a save writes
  HashEntries fresh;   // every file hashed or confirmed by this use
};

struct ScannedContentFile {
  std::string relative_path;  // "mods/a.jar", "saves/W/datapacks/p.zip", ".disabled" kept
  std::string sha1;
  std::optional<std::string> world;  // data packs only
  bool enabled = true;
  ContentKind kind = ContentKind::Mod;
};

// The "files" map of a hashes.json text; none for any fault (one bad entry spoils all).
std::optional<HashEntries> read_hash_entries(std::string_view text);
std::string hash_entries_text(const HashEntries& entries);

HashCache load_hash_cache(const std::filesystem::path& game_dir);
Result<void> save_hash_cache(const HashCache& cache);

// One file: nothing when it is not content (name, extension, kind of file) or cannot be read.
std::optional<ScannedContentFile> scan_content_file(HashCache& cache,
                                                    const std::filesystem::path& file,
                                                    std::string_view folder, std::string_view name,
                                                    ContentKind kind,
                                                    const std::optional<std::string>& world);
// Every content file directly inside one folder of the game folder, by name in byte order.
void refresh_hash_cache(HashCache& cache, std::string_view folder, ContentKind kind,
                        const std::optional<std::string>& world,
                        std::vector<ScannedContentFile>& out);
// The listed relative paths that name content files, in the list's order.
std::vector<ScannedContentFile> hash_listed_files(HashCache& cache,
                                                  const std::vector<std::string>& paths);
// World folders of "saves" that hold a "datapacks" folder, in the listing's order.
std::vector<std::string> list_datapack_worlds(const std::filesystem::path& game_dir);

// The update check's scan: mods, resource packs, shader packs, then each world's data packs
// (worlds in byte order); hashes.json then holds exactly these files. Saved when it changed.
std::vector<ScannedContentFile> scan_instance_content(const std::filesystem::path& game_dir);
// Listed files only; their entries are merged into hashes.json, the others stay.
std::vector<ScannedContentFile> scan_listed_content(const std::filesystem::path& game_dir,
                                                    const std::vector<std::string>& paths);

}  // namespace vorn
