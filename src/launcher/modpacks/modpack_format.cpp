/*
 * Reads a downloaded pack and judges what it asks for, without writing to disk. open_modpack comes
 * first and yields the open archive together with its parsed index. The index then feeds the
 * dependency readers and read_pack_index_entries, while the archive's entry list feeds
 * pack_overrides. Both list builders pass on paths, addresses and hashes unchecked, so a caller
 * runs them through the path, host and digest tests before using them. The functions share only
 * constants.
 */
#include "launcher/modpacks/modpack_format.h"

#include <system_error>

#include "core/json.h"
#include "core/text.h"
#include "core/unicode_text.h"

namespace vorn {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kIndexName = "modrinth.index.json";
constexpr std::string_view kOverrides = "overrides/";
constexpr std::string_view kClientOverrides = "client-overrides/";
constexpr std::string_view kPackFileHosts[] = {"cdn.modrinth.com", "github.com",
                                               "raw.githubusercontent.com", "gitlab.com"};

}  // namespace

Result<std::string> read_pack_dependencies(const json& dependencies) {
  auto minecraft = core::json_opt_string(dependencies, "minecraft");
  if (!minecraft) return fail("В сборке не указана версия Minecraft");
  // Order decides when several loaders are named: "minecraft" 1.20.1 with both neoforge and forge
  // gives "1.20.1-neoforge". With no loader key the plain game version is the answer.
  static const std::pair<std::string_view, std::string_view> kLoaders[] = {
      {"neoforge", "neoforge"},
      {"forge", "forge"},
      {"quilt-loader", "quilt"},
      {"fabric-loader", "fabric"}};
  for (const auto& [key, word] : kLoaders)
    if (core::json_member(dependencies, key)) return *minecraft + "-" + std::string(word);
  return *minecraft;
}

// The key order must match kLoaders above, or the build number could belong to a different loader
// than the chosen version id. The first key present ends the search even when its value is not
// text.
std::optional<std::string> pack_loader_version(const json& dependencies) {
  for (std::string_view key : {"neoforge", "forge", "quilt-loader", "fabric-loader"})
    if (const json* value = core::json_member(dependencies, key))
      return value->is_string() ? std::optional(value->get<std::string>()) : std::nullopt;
  return std::nullopt;
}

std::optional<fs::path> check_pack_path(const fs::path& game_dir, std::string_view relative) {
  std::string text(relative);
  for (char& c : text)
    if (c == '\\') c = '/';
  // Tested after the slash conversion, so a path starting with "\" is refused as absolute too.
  if (text.starts_with('/') || text.find('\0') != std::string::npos) return std::nullopt;
  fs::path out = game_dir;
  bool named = false;
  std::size_t start = 0;
  // The extra round at i == text.size() closes the last part, which has no slash after it:
  // "mods/./a.jar" yields "mods", "." and "a.jar", and the middle one is dropped.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '/') continue;
    const std::string_view part = std::string_view(text).substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    // A drive ("C:") or any other colon names something outside a plain relative path.
    if (part == ".." || part.find(':') != std::string_view::npos) return std::nullopt;
    out /= std::string(part);
    named = true;
  }
  // The game folder itself is no file to write.
  if (!named) return std::nullopt;
  return out;
}

bool pack_target_free_of_links(const fs::path& game_dir, const fs::path& target) {
  fs::path at = game_dir;
  auto rel = target.lexically_relative(game_dir);
  // An empty result means the two paths have no common root; a leading ".." means the target lies
  // outside the game folder.
  if (rel.empty() || *rel.begin() == "..") return false;
  for (const auto& part : rel) {
    at /= part;
    std::error_code ec;
    // symlink_status describes the link itself; status would follow it and the link test below
    // could never match.
    const fs::file_status st = fs::symlink_status(at, ec);
    if (ec || !fs::exists(st)) return true;  // nothing below exists yet
    if (fs::is_symlink(st)) return false;
  }
  return true;
}

bool is_pack_file_host(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (!url.starts_with(kScheme)) return false;
  const std::string_view rest = url.substr(kScheme.size());
  const std::size_t end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, end);
  // A user part or a port would let "github.com@elsewhere" or an odd port through.
  if (authority.find_first_of("@:") != std::string_view::npos) return false;
  const std::string host = core::ascii_lower(authority);
  for (std::string_view allowed : kPackFileHosts)
    if (host == allowed) return true;
  return false;
}

// The length is compared first, so a hash the index left out, kept as empty text, fails for any
// nonzero digit count.
bool is_hex_digest(std::string_view text, std::size_t hex_digits) {
  if (text.size() != hex_digits) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// Only the first part is compared, so the path must be relative to the game folder with "." parts
// already dropped.
bool is_launcher_record_path(const fs::path& relative) {
  return !relative.empty() && *relative.begin() == ".vorn";
}

std::vector<PackIndexEntry> read_pack_index_entries(const json& index) {
  std::vector<PackIndexEntry> out;
  const json* files = core::json_array(index, "files");
  if (!files) return out;
  for (const json& item : *files) {
    if (!item.is_object()) continue;
    // Items without an env, or with any other client value, stay in the list.
    if (const json* env = core::json_object(item, "env");
        env && core::json_opt_string(*env, "client") == "unsupported")
      continue;
    auto path = core::json_opt_string(item, "path");
    if (!path) continue;
    PackIndexEntry entry;
    entry.path = *path;
    if (const json* downloads = core::json_member(item, "downloads");
        downloads && downloads->is_array())
      for (const json& url : *downloads)
        if (url.is_string()) entry.downloads.push_back(url.get<std::string>());
    if (entry.downloads.empty()) continue;
    // An item without hashes is still returned, with sha1 empty and sha512 unset; the caller
    // decides whether that is enough.
    if (const json* hashes = core::json_object(item, "hashes")) {
      entry.sha1 = core::json_string(*hashes, "sha1");
      entry.sha512 = core::json_opt_string(*hashes, "sha512");
    }
    entry.size = core::json_opt_u64(item, "fileSize");
    out.push_back(std::move(entry));
  }
  return out;
}

std::vector<PackOverride> pack_overrides(const std::vector<core::ZipEntryInfo>& entries) {
  std::vector<PackOverride> out;
  for (const core::ZipEntryInfo& e : entries) {
    if (e.name.empty() || e.name.ends_with('/') || e.name.ends_with('\\')) continue;
    std::string name = e.name;
    for (char& c : name)
      if (c == '\\') c = '/';
    std::string_view rest = name;
    if (rest.starts_with(kOverrides))
      rest.remove_prefix(kOverrides.size());
    else if (rest.starts_with(kClientOverrides))
      rest.remove_prefix(kClientOverrides.size());
    else
      continue;
    // The stored name is kept unchanged for finding the entry in the archive, while the relative
    // path has its slashes converted: "overrides\config\a.txt" gives "config/a.txt".
    out.push_back(PackOverride{e.name, std::string(rest), e.size});
  }
  return out;
}

Result<OpenedPack> open_modpack(const fs::path& file) {
  auto zip = core::ZipReader::open(file);
  if (!zip) return fail("Файл сборки повреждён");
  if (!zip->contains(kIndexName)) return fail("Это не сборка Modrinth (нет modrinth.index.json)");
  // An index that declares too large a size is refused here with its own message, before any of it
  // is unpacked.
  for (const core::ZipEntryInfo& e : zip->entries())
    if (e.name == kIndexName && e.size > kMaxPackIndexBytes)
      return fail("Описание сборки больше " + std::to_string(kMaxPackIndexBytes >> 20) + " МиБ");
  // The header's size may lie: the read itself stops at the limit too.
  const std::string text = TRY(zip->read(kIndexName, kMaxPackIndexBytes));
  if (!core::is_valid_utf8(text)) return fail("Описание сборки не в кодировке UTF-8");
  auto index = core::parse_json(text);
  if (!index) return fail("Не читается описание сборки: " + index.error());
  return OpenedPack{std::move(*zip), std::move(*index)};
}

}  // namespace vorn
