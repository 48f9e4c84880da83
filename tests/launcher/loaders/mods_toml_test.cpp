// mods.toml as its two readers see it: the crash doctor's mod index (ids, names, mixin
// owners) and the loader floor (the versionRange of the dependency on forge or neoforge).
#include "launcher/loaders/mods_toml.h"

#include <gtest/gtest.h>

#include "launcher/loaders/loader_version.h"
#include "launcher/loaders/mod_index.h"
#include "support/fake_installer.h"
#include "support/temp_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// One mods.toml text with what each reader must give back. An empty list or an absent range is an
// expectation too, so a reader that invents a value fails the case.
struct Case {
  const char* name;
  const char* toml;
  // Compared as a sequence, so the order must be the one in which the index lists the mods.
  std::vector<std::pair<std::string, std::string>> mods;  // id, name as the index gives them
  // Each config is expected to belong to the first entry of mods, so a case that lists a config
  // has to list a mod as well.
  std::vector<std::string> mixins;                        // configs laid at the first mod's door
  // The range exactly as written, brackets included; nullopt when the file gives none for that
  // loader.
  std::optional<std::string> forge_range;
  std::optional<std::string> neoforge_range;
};

// The position of a case matters: the jar test at the end takes the inline-table case as
// kCases[4], so a case inserted before it would switch that test to another text.
const Case kCases[] = {
    {"the ordinary shape",
     R"toml(modLoader = "javafml" #mandatory
loaderVersion = "[47,)"
license = "MIT"
issueTrackerURL = "https://github.com/mezz/JustEnoughItems/issues"

[[mods]]
modId = "jei"
version = "${file.jarVersion}"
displayName = "Just Enough Items"
logoFile = "logo.png"
authors = "mezz"
description = '''
JEI is an item and recipe viewing mod for Minecraft.
'''

[[mixins]]
config = "jei.mixins.json"

[[dependencies.jei]] #optional
    modId = "forge"
    mandatory = true
    versionRange = "[47.1.3,)"
    ordering = "NONE"
    side = "BOTH"
[[dependencies.jei]]
    modId = "minecraft"
    mandatory = true
    versionRange = "[1.20.1,1.20.2)"
    ordering = "NONE"
    side = "BOTH"
)toml",
     {{"jei", "Just Enough Items"}},
     {"jei.mixins.json"},
     "[47.1.3,)",
     std::nullopt},

    {"quoted keys",
     R"toml("modLoader" = "javafml"
"loaderVersion" = "[47,)"
"license" = "GNU LGPLv3"

[["mods"]]
"modId" = "cloth_config"
"version" = "11.1.136"
"displayName" = "Cloth Config v11 API"

[["mixins"]]
"config" = "cloth-config.mixins.json"

[["dependencies"."cloth_config"]]
"modId" = "forge"
"mandatory" = true
"versionRange" = "[47,)"
"ordering" = "NONE"
"side" = "BOTH"
)toml",
     {{"cloth_config", "Cloth Config v11 API"}},
     {"cloth-config.mixins.json"},
     "[47,)",
     std::nullopt},

    {"an escaped quote inside a value",
     R"toml(modLoader = "javafml"
loaderVersion = "[1,)"
license = "MIT"

[[mods]]
modId = "railways"
version = "1.6.4+neoforge-mc1.21.1"
displayName = "Create: \"Steam 'n' Rails\""
description = "Adds \"proper\" railways to Create."

[[dependencies.railways]]
modId = "neoforge"
type = "required"
versionRange = "[21.1.77,)"
ordering = "NONE"
side = "BOTH"
)toml",
     {{"railways", "Create: \"Steam 'n' Rails\""}},
     {},
     std::nullopt,
     "[21.1.77,)"},

    {"multi-line strings",
     R"toml(modLoader = "javafml"
loaderVersion = "[47,)"
license = "All Rights Reserved"

[[mods]]
modId = "xaerominimap"
version = "24.2.0"
description = """
[Client side] Displays a minimap of the world around you.
Press "Y" to open the waypoints menu.
"""
displayName = "Xaero's Minimap"

[[dependencies.xaerominimap]]
modId = "forge"
mandatory = true
reason = '''
Needs Forge's
[network] events
'''
versionRange = "[47.2,)"
)toml",
     {{"xaerominimap", "Xaero's Minimap"}},
     {},
     "[47.2,)",
     std::nullopt},

    {"dependencies as inline tables",
     R"toml(modLoader = "javafml"
loaderVersion = "[47,)"
license = "All Rights Reserved"

[[mods]]
modId = "ftbchunks"
version = "2001.3.1"
displayName = "FTB Chunks"

[dependencies]
ftbchunks = [
  { modId = "minecraft", mandatory = true, versionRange = "[1.20.1,)", ordering = "NONE", side = "BOTH" },
  { modId = "forge", mandatory = true, versionRange = "[47.2,)", ordering = "NONE", side = "BOTH" },
]
)toml",
     {{"ftbchunks", "FTB Chunks"}},
     {},
     "[47.2,)",
     std::nullopt},

    {"two mods in one file: the first range as written, not by key",
     R"toml(modLoader = "javafml"
loaderVersion = "[45,)"
license = "MIT"

[[mods]]
modId = "zeta"
displayName = "Zeta"
[[mods]]
modId = "alpha"

[[dependencies.zeta]]
modId = "forge"
versionRange = "[45,)"
[[dependencies.alpha]]
modId = "forge"
versionRange = "[47,)"
)toml",
     {{"zeta", "Zeta"}, {"alpha", "alpha"}},
     {},
     "[45,)",
     std::nullopt},

    {"refused by the parser: read as unreadable",
     R"toml(modLoader = "javafml"
[[mods]]
modId = "halfmod"
displayName = "Half a string
[[dependencies.halfmod]]
modId = "forge"
versionRange = "[47,)"
)toml",
     {},
     {},
     std::nullopt,
     std::nullopt},
};

// Each text travels two roads: zipped into a jar for the mod index, and as plain text for the
// dependency range. The comparisons don't stop the test, so the remaining cases still run after a
// mismatch and the trace names the one that failed.
TEST(ModsToml, RealShapedFilesReadTheSameForBothReaders) {
  test::TempHome home;
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A folder per case, mods-0, mods-1 and so on, keeps the index from picking up the jar of an
    // earlier case.
    const fs::path mods = home.root() / ("mods-" + std::to_string(n++));
    test::write_text(mods / "mod.jar", test::zip_bytes({{"META-INF/mods.toml", c.toml}}));

    const ModIndex index = read_mod_index(mods);
    std::vector<std::pair<std::string, std::string>> got;
    for (const ModInfo& m : index.mods) {
      got.emplace_back(m.id, m.name);
      EXPECT_EQ(m.file, "mod.jar");
    }
    // A mod without a displayName is listed under its id, so the second mod of the zeta file gives
    // the pair alpha, alpha.
    EXPECT_EQ(got, c.mods);
    EXPECT_TRUE(index.unreadable.empty());
    std::vector<std::string> mixins;
    for (const auto& [config, owner] : index.mixin_owner) {
      mixins.push_back(config);
      EXPECT_EQ(owner, c.mods.front().first);
    }
    EXPECT_EQ(mixins, c.mixins);

    // Both loaders are asked about every text, so a range must not leak from one to the other: the
    // railways text gives "[21.1.77,)" for neoforge and nothing for forge. Of two forge
    // dependencies the first in the file counts, so zeta's "[45,)" wins over alpha's "[47,)".
    EXPECT_EQ(mods_toml_dependency_range(c.toml, "forge"), c.forge_range);
    EXPECT_EQ(mods_toml_dependency_range(c.toml, "neoforge"), c.neoforge_range);
  }
}

TEST(ModsToml, FloorOfAJarWithInlineDependencies) {
  // The loader-upgrade check reads the floor from the jar, through the same reader.
  const std::string jar = test::zip_bytes({{"META-INF/mods.toml", kCases[4].toml}});
  // The inline-table case asks for "[47.2,)". 47.1.0 lies below that floor, so a requirement comes
  // back.
  auto need = scan_mod_loader_requirement(LoaderKind::Forge, jar, "47.1.0");
  ASSERT_TRUE(need);
  EXPECT_EQ(need->required, "47.2");
  // 47.2.0 meets a floor of 47.2 although the floor has no third number, and a floor that is met
  // is reported as no requirement at all.
  EXPECT_FALSE(scan_mod_loader_requirement(LoaderKind::Forge, jar, "47.2.0"));
}

}  // namespace
}  // namespace vorn
