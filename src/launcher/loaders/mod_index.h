#pragma once
// What the jars of an instance's "mods" folder say about themselves: each mod's id, display
// name and file (from fabric.mod.json, quilt.mod.json, META-INF/mods.toml or
// META-INF/neoforge.mods.toml) and which mod brings which mixin configuration, so a crash that
// names an id or a mixin config can be laid at one file's door.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

struct ModInfo {
  std::string id;
  std::string name;  // the display name; the id when the jar gives none
  std::string file;  // the jar's name in "mods"
};

struct ModIndex {
  std::vector<ModInfo> mods;                       // in listing order, one per id
  std::map<std::string, std::string> mixin_owner;  // mixin config file -> mod id
  std::vector<std::string> unreadable;             // jars that do not open as archives

  const ModInfo* find(std::string_view id) const;
  const ModInfo* by_file(std::string_view file) const;
};

// The enabled jars (".jar", any case) of the folder; a missing folder gives an empty index.
ModIndex read_mod_index(const std::filesystem::path& mods_dir);

}  // namespace vorn
