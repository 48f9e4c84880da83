/*
 * Turns a row id and an optional relative path into a path inside that row's game folder.
 * safe_instance_path first resolves the id to a base folder, then appends the relative path piece
 * by piece and compares the result with the base. lowercase_extension stands apart and works on
 * the text alone.
 */
#include "launcher/instances.h"

#include <algorithm>
#include <vector>

#include "core/text.h"
#include "launcher/launcher_settings.h"
#include "launcher/storage.h"
#include "launcher/unicode_text.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

bool is_copy_id(std::string_view id) {
  // A "c" and sixteen lowercase hex digits. The narrow alphabet leaves no room for separators or
  // dots, so the id can be joined below as a single folder name.
  if (id.size() != 17 || id.front() != 'c') return false;
  return std::all_of(id.begin() + 1, id.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The game folder of a row until the instance library is built on it: an installed version's
// home folder, or the folder of a copy under home/_instances that exists on disk.
Result<fs::path> resolve_row_game_dir(std::string_view row_id) {
  if (row_id.empty()) return fail("Пустой id");
  HomePersist settings = TRY(load_launcher_settings());
  bool installed = TRY(game_version_installed(row_id, settings.minecraft_directory));
  if (installed) return games_home_dir(row_id, settings.minecraft_directory);
  if (is_copy_id(row_id)) {
    fs::path games = TRY(games_root_dir(settings.minecraft_directory));
    fs::path dir = games / "home" / "_instances" / row_id;
    std::error_code ec;
    if (fs::is_directory(fs::status(dir, ec))) return dir;
  }
  return fail("Сборка не найдена");
}

// Component-wise prefix test.
bool begins_with(const fs::path& p, const fs::path& base) {
  auto pi = p.begin();
  for (auto bi = base.begin(); bi != base.end(); ++bi, ++pi) {
    // A trailing slash gives a path an empty last component, so a base "a/b/" still has to match
    // "a/b/mods".
    if (bi->empty()) continue;
    if (pi == p.end() || *pi != *bi) return false;
  }
  return true;
}

}  // namespace

Result<fs::path> safe_instance_path(std::string_view row_id,
                                    const std::optional<std::string>& relative) {
  fs::path base = TRY(resolve_row_game_dir(row_id));
  std::string_view rel = relative ? trim_unicode(*relative) : std::string_view{};
  fs::path out = base;
  std::size_t pos = 0;
  while (pos <= rel.size()) {
    std::size_t sep = rel.find_first_of("/\\", pos);
    std::string_view piece =
        rel.substr(pos, sep == std::string_view::npos ? std::string_view::npos : sep - pos);
    // One past the end stops the loop. For "mods/a.jar" the pieces start at 0 and 5, then pos
    // becomes 11 and exceeds the size of 10. An absent or empty path makes one pass with an empty
    // piece and yields the base itself.
    pos = sep == std::string_view::npos ? rel.size() + 1 : sep + 1;
    // Dropping empty pieces also keeps a leading slash from making the path absolute, as "/mods"
    // becomes base/mods.
    if (piece.empty() || piece == ".") continue;
    if (piece == ".." || piece.find(':') != std::string_view::npos)
      return fail("Некорректный путь");
    out /= fs::path(std::string(piece));
  }
  if (!begins_with(out, base)) return fail("Путь выходит за пределы сборки");
  return out;
}

std::string lowercase_extension(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  std::size_t sep = path.find_last_of("/\\");
  std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  if (name.empty() || name == "..") return {};
  std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden name, not an extension, so ".config" gives none. "a.tar.GZ" gives
  // "gz".
  if (dot == std::string_view::npos || dot == 0) return {};
  return core::ascii_lower(name.substr(dot + 1));
}

}  // namespace vorn
