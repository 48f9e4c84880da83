#pragma once
// The reading side of a Modrinth pack (.mrpack): a ZIP archive whose "modrinth.index.json"
// names the game version, the loader and the files to download, and whose "overrides/" and
// "client-overrides/" folders are laid over the instance. Every path the pack names passes the
// path rule before anything is written.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/archive.h"
#include "core/result.h"

namespace vorn {

// The game version id to install: the "minecraft" text, plus "-neoforge", "-forge", "-quilt"
// or "-fabric" for the first of those keys present. "В сборке не указана версия Minecraft"
// when minecraft is missing or not text.
Result<std::string> read_pack_dependencies(const nlohmann::json& dependencies);
// The loader build the pack was made with (the deciding key's value, when text).
std::optional<std::string> pack_loader_version(const nlohmann::json& dependencies);

// The path inside the game folder a pack names, or none: "\" reads as "/", "." parts and empty
// parts are dropped, and an absolute path, a ".." part, a part with ":" (a drive), a NUL, or
// a path naming the game folder itself are refused.
std::optional<std::filesystem::path> check_pack_path(const std::filesystem::path& game_dir,
                                                     std::string_view relative);
// True when no folder between the game folder and the target is a link and the target itself
// is not one, so a write there stays inside the instance.
bool pack_target_free_of_links(const std::filesystem::path& game_dir,
                               const std::filesystem::path& target);

// The hosts the pack format lets an index name for its files, over https only.
bool is_pack_file_host(std::string_view url);
// A digest as the index must give it: `hex_digits` hexadecimal digits, either case.
bool is_hex_digest(std::string_view text, std::size_t hex_digits);
// True for a path inside the game folder that lies in the launcher's own ".vorn" folder, which
// a pack never writes (its records would then answer what the pack says).
bool is_launcher_record_path(const std::filesystem::path& relative);

// One usable item of the index's "files".
struct PackIndexEntry {
  std::string path;                    // as written in the index
  std::vector<std::string> downloads;  // the text items, in order
  std::string sha1;                    // empty: not given
  std::optional<std::string> sha512;
  std::optional<std::uint64_t> size;  // "fileSize"
};
// Items that are objects with a text path and at least one text download, less those whose
// env.client is "unsupported".
std::vector<PackIndexEntry> read_pack_index_entries(const nlohmann::json& index);

// An archive entry laid over the instance: its stored name, its path after the prefix and the
// size its header declares.
struct PackOverride {
  std::string entry;
  std::string relative;
  std::uint64_t size = 0;
};
// "overrides/" and "client-overrides/" entries in archive order ("\" read as "/", folder
// entries passed over); a later entry for the same path wins when they are written in order.
std::vector<PackOverride> pack_overrides(const std::vector<core::ZipEntryInfo>& entries);

struct OpenedPack {
  core::ZipReader zip;
  nlohmann::json index;
};
// The largest index read, like every other JSON document the launcher takes from outside.
inline constexpr std::uint64_t kMaxPackIndexBytes = std::uint64_t{32} << 20;

// "Файл сборки повреждён", "Это не сборка Modrinth (нет modrinth.index.json)", "Описание
// сборки больше 32 МиБ", the reader's text, or "Не читается описание сборки: " and the JSON
// reader's message.
Result<OpenedPack> open_modpack(const std::filesystem::path& file);

}  // namespace vorn
