#pragma once
// What a Forge or NeoForge mod says about itself in META-INF/mods.toml (or
// META-INF/neoforge.mods.toml): the mods it declares, what each depends on and the mixin
// configurations it brings. Read as TOML, whatever form a valid file takes: quoted keys,
// escapes, multi-line strings, dependencies as inline tables.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

struct ModsTomlMod {
  std::string id;                           // modId
  std::optional<std::string> display_name;  // displayName
};

struct ModsTomlDependency {
  std::string owner;                         // the declaring mod (the key under "dependencies")
  std::string mod_id;                        // the mod depended on
  std::optional<std::string> version_range;  // versionRange, as written
};

struct ModsToml {
  std::vector<ModsTomlMod> mods;                 // [[mods]] entries with a modId, in file order
  std::vector<ModsTomlDependency> dependencies;  // every owner's entries, in file order
  std::vector<std::string> mixins;               // [[mixins]] config names
};

// None when the text is no TOML document: a file the parser refuses counts as unreadable.
std::optional<ModsToml> read_mods_toml(std::string_view text);

}  // namespace vorn
