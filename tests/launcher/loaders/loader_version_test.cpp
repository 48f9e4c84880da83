/*
 * Checks how a mod's metadata is turned into the lowest loader version it needs and how that is
 * compared with the installed one. The first test covers the full path: it packs metadata into a
 * zip, and scan_mod_loader_requirement answers a requirement only when the installed loader is too
 * old. The later tests take the steps singly: reading text from the archive, finding a minimum in
 * Fabric and Maven ranges, splitting and ordering versions, and reading the installed version from
 * a profile. Unusable input is expected to give no value rather than an error.
 */
#include "launcher/loaders/loader_version.h"

#include <gtest/gtest.h>

#include "support/fake_installer.h"

namespace vorn {
namespace {

using nlohmann::json;
using test::zip_bytes;

// The placeholder takes the fabricloader range. The mod's own version and its minecraft dependency
// also hold version numbers, which must not be mistaken for it.
constexpr const char* kFabricMod = R"({
  "schemaVersion": 1,
  "id": "sodium",
  "version": "0.5.8+mc1.20.1",
  "name": "Sodium",
  "environment": "client",
  "entrypoints": {"client": ["me.jellysquid.mods.sodium.client.SodiumClientMod"]},
  "mixins": ["sodium.mixins.json"],
  "depends": {"minecraft": "1.20.1", "fabricloader": "%s"}
})";

// Here the placeholder is unquoted and takes a whole JSON array, so one pattern serves both plain
// text ids and objects with a range.
constexpr const char* kQuiltMod = R"({
  "schema_version": 1,
  "quilt_loader": {
    "group": "org.quiltmc",
    "id": "qsl",
    "version": "6.1.2",
    "metadata": {"name": "Quilt Standard Libraries"},
    "intermediate_mappings": "net.fabricmc:intermediary",
    "depends": %s
  }
})";

// Carries several traps for the reader: comments after a value and after a table header, a
// minecraft block with its own range ahead of the forge one, spaces around the equals sign, and a
// literal string in single quotes.
constexpr const char* kForgeToml = R"toml(modLoader="javafml" #mandatory
loaderVersion="[47,)"
license="MIT"

[[mods]]
modId="jei"
version="15.2.0.27"
displayName="Just Enough Items"

[[dependencies.jei]] #optional
    modId="minecraft"
    mandatory=true
    versionRange="[1.20.1,1.20.2)"
    ordering="NONE"
    side="BOTH"
[[dependencies.jei]]
    modId = "forge"
    mandatory=true
    versionRange = '%s'
    ordering="NONE"
    side="BOTH"
)toml";

// Also packed as META-INF/mods.toml in some cases, since NeoForge mods may carry their metadata
// under that name.
constexpr const char* kNeoForgeToml = R"toml(modLoader="javafml"
loaderVersion="[4,)"
license="All Rights Reserved"
[[mods]]
modId="create"
[[dependencies.create]]
modId="neoforge"
type="required"
versionRange="%s"
ordering="NONE"
side="BOTH"
)toml";

// Replaces the first "%s" only. A pattern without one makes replace() throw std::out_of_range,
// because find() then gives npos.
std::string fill(const char* pattern, const std::string& value) {
  std::string s = pattern;
  s.replace(s.find("%s"), 2, value);
  return s;
}

TEST(LoaderVersion, RequirementsFromRealShapedModMetadata) {
  struct Case {
    const char* name;
    LoaderKind kind;
    // Archive entries as pairs of name and content.
    std::vector<std::pair<std::string, std::string>> entries;
    std::optional<std::string> installed;
    std::optional<std::string> required;  // none: no requirement answered
  };
  // With a minimum of 0.15.0, an installed 0.14.21 is too old and 0.15.0 itself is enough. Without
  // an installed version there is nothing to compare, so no requirement results. Where both toml
  // files exist, NeoForge's own decides: [21.1.90,) is answered and [1,) is ignored.
  const Case cases[] = {
      {"fabric, newer loader needed",
       LoaderKind::Fabric,
       {{"fabric.mod.json", fill(kFabricMod, ">=0.15.0")}},
       "0.14.21",
       "0.15.0"},
      {"fabric, loader new enough",
       LoaderKind::Fabric,
       {{"fabric.mod.json", fill(kFabricMod, ">=0.15.0")}},
       "0.15.0",
       std::nullopt},
      {"fabric, any loader",
       LoaderKind::Fabric,
       {{"fabric.mod.json", fill(kFabricMod, "*")}},
       "0.1.0",
       std::nullopt},
      {"fabric, nothing installed",
       LoaderKind::Fabric,
       {{"fabric.mod.json", fill(kFabricMod, ">=0.15.0")}},
       std::nullopt,
       std::nullopt},
      {"fabric, broken json", LoaderKind::Fabric, {{"fabric.mod.json", "{"}}, "0.1", std::nullopt},
      {"quilt, object dependency",
       LoaderKind::Quilt,
       {{"quilt.mod.json",
         fill(kQuiltMod,
              R"(["quilted_fabric_api", {"id": "quilt_loader", "versions": ">=0.19.1"}])")}},
       "0.18.10",
       "0.19.1"},
      {"quilt, only the plain text id",
       LoaderKind::Quilt,
       {{"quilt.mod.json", fill(kQuiltMod, R"(["quilt_loader"])")}},
       "0.1.0",
       std::nullopt},
      {"forge, mods.toml range",
       LoaderKind::Forge,
       {{"META-INF/mods.toml", fill(kForgeToml, "[47.1.3,)")}},
       "47.0.19",
       "47.1.3"},
      {"forge, satisfied",
       LoaderKind::Forge,
       {{"META-INF/mods.toml", fill(kForgeToml, "[47,)")}},
       "47.2.0",
       std::nullopt},
      {"forge, bare version is no range",
       LoaderKind::Forge,
       {{"META-INF/mods.toml", fill(kForgeToml, "47.1.0")}},
       "1.0",
       std::nullopt},
      {"neoforge, its own toml",
       LoaderKind::NeoForge,
       {{"META-INF/neoforge.mods.toml", fill(kNeoForgeToml, "[21.1.90,)")},
        {"META-INF/mods.toml", fill(kNeoForgeToml, "[1,)")}},
       "21.1.77",
       "21.1.90"},
      {"neoforge, only mods.toml",
       LoaderKind::NeoForge,
       {{"META-INF/mods.toml", fill(kNeoForgeToml, "[21.1.90,)")}},
       "21.1.77",
       "21.1.90"},
      {"neoforge reads the neoforge mod id, not forge",
       LoaderKind::NeoForge,
       {{"META-INF/mods.toml", fill(kForgeToml, "[99,)")}},
       "21.1.77",
       std::nullopt},
      {"no metadata", LoaderKind::Forge, {{"a.txt", "x"}}, "47", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = scan_mod_loader_requirement(c.kind, zip_bytes(c.entries), c.installed);
    // An assertion and not an expectation, as both optionals are dereferenced below; past this
    // line they are either both set or both empty.
    ASSERT_EQ(r.has_value(), c.required.has_value());
    if (!r) continue;
    EXPECT_EQ(r->required, *c.required);
    EXPECT_EQ(r->installed, *c.installed);
    // Compares the exact text, key order included. A plain nlohmann::json sorts its keys and would
    // put "installed" first.
    EXPECT_EQ(loader_requirement_json(*r).dump(),
              R"({"loader":")" + std::string(loader_kind_name(c.kind)) + R"(","required":")" +
                  *c.required + R"(","installed":")" + *c.installed + R"("})");
  }
  EXPECT_FALSE(scan_mod_loader_requirement(LoaderKind::Fabric, "not a zip", "0.1"));
}

TEST(LoaderVersion, ArchiveTextIsBoundedAndUtf8) {
  // The large entry is 4194305 bytes, one more than 4 << 20, so it lies just past that size. The
  // bytes FF FE are not valid UTF-8.
  const std::string jar = zip_bytes({{"ok.txt", "привет"},
                                     {"bad.txt", "\xFF\xFE"},
                                     {"big.json", std::string((4u << 20) + 1, ' ')}});
  EXPECT_EQ(read_zip_text(jar, "ok.txt"), "привет");
  EXPECT_FALSE(read_zip_text(jar, "bad.txt"));
  EXPECT_FALSE(read_zip_text(jar, "big.json"));
  EXPECT_FALSE(read_zip_text(jar, "missing"));
}

TEST(LoaderVersion, FabricRanges) {
  struct Case {
    json value;
    std::optional<std::string> min;
  };
  // Terms joined by a space must all hold, so the highest lower bound counts: >=0.14 and >=0.15.1
  // give 0.15.1. Alternatives, by || or as array elements, give the lowest: 0.15 or 0.14.2 gives
  // 0.14.2, and a "*" among them removes the minimum. An upper bound such as <0.16 adds nothing,
  // trailing x or * parts are dropped, and the wide space U+3000 separates terms too.
  const Case cases[] = {
      {">=0.14.0 <0.16", "0.14.0"},
      {"^0.14.21 || >=0.15.3", "0.14.21"},
      {"*", std::nullopt},
      {"0.15.x", "0.15"},
      {"~0.15.*", "0.15"},
      {json::array({">=0.15", ">=0.14.2"}), "0.14.2"},
      {json::array({">=0.15", "*"}), std::nullopt},
      {">=0.15 || *", std::nullopt},
      {"=v1.2.x.x", "1.2"},
      {">=0.14\u3000>=0.15.1", "0.15.1"},
      {5, std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(min_version_from_range(c.value), c.min);
  }
}

TEST(LoaderVersion, TomlAndMavenRanges) {
  // A comment after the value, a literal string; a bare word, another key's case, a missing
  // equals sign or an open quote name no dependency on forge.
  const auto block = [](std::string_view mod_line) {
    // The range is the same each time, so whether it comes back depends solely on how the modId
    // line was read.
    return "[[dependencies.x]]\n" + std::string(mod_line) + "\nversionRange='[1,2)'\n";
  };
  EXPECT_EQ(mods_toml_dependency_range(block("  modId = \"forge\" # comment"), "forge"), "[1,2)");
  for (const char* line : {"modId=forge", "modid=\"forge\"", "modId \"forge\"", "modId=\"forge"})
    EXPECT_FALSE(mods_toml_dependency_range(block(line), "forge")) << line;

  // A block for the mod without a range leaves the search open; the first range found stays.
  const std::string toml =
      "[[dependencies.x]]\r\nmodId=\"forge\"\r\nmandatory=true\r\n"
      "[[dependencies.x]]\nmodId=\"forge\"\nversionRange=\"[2,)\"\n"
      "[[dependencies.x]]\nversionRange=\"[3,)\"\nmodId=\"forge\"\n"
      "[other]\nmodId=\"forge\"\nversionRange=\"[9,)\"\n";
  // The first block has no range, the second answers [2,), and the third may not replace it even
  // though its range stands before its modId. The [other] table is no dependency block.
  EXPECT_EQ(mods_toml_dependency_range(toml, "forge"), "[2,)");
  EXPECT_FALSE(mods_toml_dependency_range(toml, "neoforge"));

  struct Case {
    const char* range;
    std::optional<std::string> min;
  };
  // An exact range such as [1.20.1] is its own minimum. An open lower end, a lower end that is no
  // number and a version without brackets have none.
  for (const Case& c :
       {Case{"[47,)", "47"}, Case{"[1.20.1]", "1.20.1"}, Case{" (46.0.1 , 48)", "46.0.1"},
        Case{"47.1.0", std::nullopt}, Case{"[,48)", std::nullopt}, Case{"[x,)", std::nullopt}}) {
    SCOPED_TRACE(c.range);
    EXPECT_EQ(maven_range_min(c.range), c.min);
  }
}

TEST(LoaderVersion, VersionPartsAndOrder) {
  using P = std::vector<std::uint64_t>;
  // A leading v is skipped and reading ends at the first part that is not purely digits, keeping
  // the digits before it: "1.2a.3" gives 1 and 2, and the 3 is never reached. An empty part ends
  // it as well, so "1..2" gives just 1.
  EXPECT_EQ(loader_version_parts("v0.15.0-beta.3"), (P{0, 15, 0}));
  EXPECT_EQ(loader_version_parts("1.2a.3"), (P{1, 2}));
  EXPECT_EQ(loader_version_parts(" 0.16.9+build.1 "), (P{0, 16, 9}));
  EXPECT_EQ(loader_version_parts("1..2"), (P{1}));
  // The first number is the largest 64-bit value and is kept; the next is one higher, does not
  // fit, and ends the list instead of wrapping to zero.
  EXPECT_EQ(loader_version_parts("18446744073709551615.18446744073709551616"),
            (P{18446744073709551615ull}));
  EXPECT_EQ(loader_version_parts(""), P{});
  // Missing parts count as zero, which makes an empty version equal to "0" and "47" equal to
  // "47.0.0".
  EXPECT_EQ(compare_loader_versions("", "0"), std::strong_ordering::equal);
  EXPECT_EQ(compare_loader_versions("47", "47.0.0"), std::strong_ordering::equal);
  EXPECT_EQ(compare_loader_versions("0.14.21", "0.15"), std::strong_ordering::less);
  // Parts are compared as numbers; as text, "77" would come after "100".
  EXPECT_EQ(compare_loader_versions("21.1.100", "21.1.77"), std::strong_ordering::greater);
}

TEST(LoaderVersion, InstalledLoaderReaders) {
  const json doc = {{"arguments",
                     {{"game",
                       {"--fml.forgeVersion", 47, "--fml.neoForgeVersion", " 21.1.77 ", "--x", " ",
                        "--fml.neoForgeVersion", "other"}}}},
                    {"libraries",
                     {{{"name", "net.fabricmc:fabric-loader:"}},
                      {{"name", "net.fabricmc:fabric-loader: 0.16.9 :x"}},
                      {{"name", "net.fabricmc:fabric-loader:0.15"}}}}};
  // The value is trimmed, and the first usable occurrence wins over the later "other".
  EXPECT_EQ(game_argument_value(doc, "--fml.neoForgeVersion"), "21.1.77");
  EXPECT_FALSE(game_argument_value(doc, "--fml.forgeVersion"));  // followed by a number
  EXPECT_FALSE(game_argument_value(doc, "--x"));                 // empty after trimming
  EXPECT_FALSE(game_argument_value(doc, "other"));               // last element
  // The first library has an empty version and is passed over. The second is cut at the next colon
  // and trimmed, " 0.16.9 " to "0.16.9", so the third is not needed.
  EXPECT_EQ(library_version_by_prefix(doc, "net.fabricmc:fabric-loader:"), "0.16.9");
  EXPECT_FALSE(library_version_by_prefix(doc, "org.quiltmc:quilt-loader:"));
}

}  // namespace
}  // namespace vorn
