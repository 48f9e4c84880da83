/*
 * Turns CurseForge instance folders into found instances from the minecraftinstance.json in each.
 * read_instance takes the loader from the text before the first dash of the mod loader's name and
 * hands the rest to loader_version_of, then passes both on with the game version to
 * describe_found_instance.
 */
#include "launcher/import/sources/curseforge.h"

#include "core/json.h"
#include "launcher/import/foreign_files.h"
#include "platform/platform.h"

namespace vorn {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// "forge-1.20.1-47.2.0": the first piece after the loader's name that is not a game version.
std::optional<std::string> loader_version_of(std::string_view pieces, const json* bml) {
  // With "1.20.1-47.2.0", the piece 1.20.1 equals its own release version and is skipped; 47.2.0
  // holds none, so it differs and is returned. A lone "1.20.1" runs out of dashes and falls
  // through to forgeVersion.
  while (true) {
    auto dash = pieces.find('-');
    std::string_view piece = pieces.substr(0, dash);
    if (first_release_version(piece) != piece) return std::string(piece);
    if (dash == std::string_view::npos) break;
    pieces.remove_prefix(dash + 1);
  }
  return bml ? core::json_opt_string(*bml, "forgeVersion") : std::nullopt;
}

}  // namespace

std::vector<fs::path> CurseForgeSource::candidate_roots() const {
  const fs::path home = platform::home_dir();
  if (home.empty()) return {};
  std::vector<fs::path> out{home / "curseforge" / "minecraft" / "Instances",
                            home / "Documents" / "Curse" / "Minecraft" / "Instances"};
  if (const fs::path documents = platform::documents_dir(); !documents.empty())
    out.push_back(documents / "Curse" / "Minecraft" / "Instances");
  return out;
}

std::vector<fs::path> CurseForgeSource::instance_dirs(const fs::path& root) const {
  return {root / "Instances", root / "minecraft" / "Instances", root};
}

std::optional<FoundInstance> CurseForgeSource::read_instance(const fs::path& folder) const {
  auto doc = read_json_file(folder / "minecraftinstance.json");
  if (!doc) return std::nullopt;
  const std::string name = core::json_string(*doc, "name");
  const json* bml = core::json_object(*doc, "baseModLoader");
  std::optional<std::string> game;
  if (bml) game = core::json_opt_string(*bml, "minecraftVersion");
  // The mod loader's minecraftVersion wins; the top-level gameVersion serves when there is no
  // baseModLoader or it lacks that field.
  if (!game) game = core::json_opt_string(*doc, "gameVersion");

  FoundLoader loader = FoundLoader::None;
  std::optional<std::string> loader_version;
  const std::string text = bml ? core::json_string(*bml, "name") : std::string();
  // A name without a dash leaves the loader at None and its version absent, and forgeVersion is
  // not consulted.
  if (auto dash = text.find('-'); dash != std::string::npos) {
    loader = parse_found_loader(std::string_view(text).substr(0, dash));
    loader_version = loader_version_of(std::string_view(text).substr(dash + 1), bml);
  }
  return describe_found_instance(LauncherKind::CurseForge, canonical_path_text(folder), name,
                                 folder, found_version(game, loader, loader_version));
}

}  // namespace vorn
