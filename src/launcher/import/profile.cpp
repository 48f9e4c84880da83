/*
 * Turns a folder that a source found into one instance record, filling in what the source left
 * open. When the game version is missing, the game's last log is searched first, and mod jars vote
 * only if the log names no game version. Small text helpers pull versions out of log lines,
 * dependency ranges and loader numbers. Unreadable files yield no guess rather than an error, and
 * no state is kept between calls.
 */
#include "launcher/import/profile.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <vector>

#include "core/archive.h"
#include "core/fs_util.h"
#include "core/json.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "launcher/base/storage.h"
#include "launcher/import/foreign_files.h"

namespace vorn {

namespace fs = std::filesystem;

namespace {

// Only the first 512 KiB of the log are searched; a marker further down is not seen.
constexpr std::size_t kLogBytes = 524'288;
// Bounds how many archives are opened for one instance, however many mods it has.
constexpr std::size_t kVotingJars = 48;
constexpr std::size_t kNameChars = 100;

bool ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Blank text counts as absent, so an empty version from a source leads to guessing just as a
// missing one does.
std::optional<std::string> present(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view t = core::trim_unicode(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The name has the extension "jar" (a name whose only dot is its first character has none).
bool is_jar_name(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return core::ascii_iequals(name.substr(dot + 1), "jar");
}

// Entry names of a folder in listing order; an unreadable folder has none.
std::vector<fs::path> folder_entries(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  // An error midway ends the listing but keeps the entries gathered so far.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    out.push_back(it->path());
  }
  return out;
}

std::string without_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') out += c;
  return out;
}

// The game version a mods.toml names for the "minecraft" dependency.
std::optional<std::string> toml_game_version(std::string_view toml) {
  // With the white space gone, "modId = " and "modId=" read alike and a plain search is enough.
  // The first versionRange after the minecraft modId is used: "[1.20.1,1.21)" gives 1.20.1.
  const std::string flat = without_white_space(toml);
  auto mc = flat.find("modId=\"minecraft\"");
  if (mc == std::string::npos) return std::nullopt;
  constexpr std::string_view kRange = "versionRange=\"";
  auto range = flat.find(kRange, mc);
  if (range == std::string::npos) return std::nullopt;
  const std::size_t from = range + kRange.size();
  auto end = flat.find('"', from);
  return game_version_from_requirement(
      std::string_view(flat).substr(from, end == std::string::npos ? end : end - from));
}

// Either half may be empty and then adds nothing to its tally.
struct Vote {
  std::optional<FoundLoader> loader;
  std::optional<std::string> game_version;
};

// The first metadata file of a mod jar that is present and readable as text casts its vote.
Vote jar_vote(const fs::path& jar) {
  auto zip = core::ZipReader::open(jar);
  if (!zip) return {};
  auto text_of = [&](std::string_view name) -> std::optional<std::string> {
    if (!zip->contains(name)) return std::nullopt;
    // A mod's metadata is a few KiB; an entry claiming or yielding more is no vote.
    auto bytes = zip->read(name, kMaxForeignDocumentBytes);
    if (!bytes || !core::is_valid_utf8(*bytes)) return std::nullopt;
    return std::move(*bytes);
  };
  // The order of these checks decides for a jar with several metadata files: one carrying both the
  // Quilt and the Fabric file votes Quilt. The Quilt file is not parsed, so it gives no game
  // version.
  if (text_of("quilt.mod.json")) return {FoundLoader::Quilt, std::nullopt};
  if (auto fabric = text_of("fabric.mod.json")) {
    Vote v{FoundLoader::Fabric, std::nullopt};
    if (auto doc = core::parse_json(*fabric)) {
      if (const nlohmann::json* depends = core::json_object(*doc, "depends")) {
        // The requirement may be a string or an array, and of an array only the first element
        // counts: ["1.20.1", "1.20.2"] votes 1.20.1.
        const nlohmann::json* mc = core::json_member(*depends, "minecraft");
        if (mc && mc->is_array() && !mc->empty()) mc = &(*mc)[0];
        if (mc && mc->is_string())
          v.game_version = game_version_from_requirement(mc->get_ref<const std::string&>());
      }
    }
    // The file's presence is enough for the loader vote, even when its JSON doesn't parse.
    return v;
  }
  if (auto neo = text_of("META-INF/neoforge.mods.toml"))
    return {FoundLoader::NeoForge, toml_game_version(*neo)};
  if (auto toml = text_of("META-INF/mods.toml")) {
    // Mods of both loaders can carry a mods.toml, so an entry with the modId "neoforge" tells them
    // apart.
    const bool neoforge =
        without_white_space(*toml).find("modId=\"neoforge\"") != std::string::npos;
    return {neoforge ? FoundLoader::NeoForge : FoundLoader::Forge, toml_game_version(*toml)};
  }
  return {};
}

// What the game's last log says of the version and the loader.
FoundVersion guess_from_log(const fs::path& folder) {
  auto bytes = read_foreign_prefix(folder / "logs" / "latest.log", kLogBytes);
  if (!bytes) return empty_found_version();
  const std::string text = core::utf8_lossy(*bytes);
  struct LineRule {
    std::string_view marker;
    FoundLoader loader;
  };
  // Both markers must stand on one line: "Loading Minecraft 1.20.1 with Fabric Loader 0.15.0"
  // gives 1.20.1 and 0.15.0.
  for (const LineRule rule : {LineRule{" with Fabric Loader ", FoundLoader::Fabric},
                              LineRule{" with Quilt Loader ", FoundLoader::Quilt}}) {
    for (std::string_view line : core::text_lines(text)) {
      if (line.find("Loading Minecraft ") == std::string_view::npos ||
          line.find(rule.marker) == std::string_view::npos)
        continue;
      auto game = word_after(line, "Loading Minecraft ");
      auto loader = word_after(line, rule.marker);
      return found_version(game, rule.loader, loader);
    }
  }
  auto mc = argument_after(text, "--fml.mcVersion");
  // Asked before Forge. If the log has no mcVersion argument, the game version is worked out from
  // the NeoForge number.
  if (auto neo = argument_after(text, "--fml.neoForgeVersion")) {
    auto game = mc ? mc : game_version_from_neoforge(*neo);
    return found_version(game, FoundLoader::NeoForge, *neo);
  }
  if (auto forge = argument_after(text, "--fml.forgeVersion"))
    return found_version(mc, FoundLoader::Forge, *forge);
  return empty_found_version();
}

// Votes of the first mod jars, tallied.
FoundVersion guess_from_mods(const fs::path& folder) {
  std::map<FoundLoader, int> loaders;
  std::map<std::string, int> versions;
  std::size_t examined = 0;
  for (const fs::path& entry : folder_entries(folder / "mods")) {
    // Counts jars alone, so other files in the folder don't use up the limit.
    if (examined == kVotingJars) break;
    if (!is_jar_name(entry.filename().string())) continue;
    ++examined;
    Vote v = jar_vote(entry);
    if (v.loader) ++loaders[*v.loader];
    if (v.game_version) ++versions[*v.game_version];
  }
  FoundVersion out;
  // max_element keeps the first of equals, so a tie goes to the smaller key: for loaders the
  // earlier enumerator, for versions the lesser text, where "1.20.1" comes before "1.9".
  auto most = [](const auto& tally) {
    return std::max_element(tally.begin(), tally.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; });
  };
  // The two tallies are independent; the winning version and the winning loader may come from
  // different jars.
  if (!versions.empty()) out.game_version = most(versions)->first;
  if (!loaders.empty()) out.loader = most(loaders)->first;
  return out;
}

std::uint32_t count_mods(const fs::path& folder) {
  std::uint32_t n = 0;
  for (const fs::path& entry : folder_entries(folder / "mods"))
    if (is_jar_name(entry.filename().string())) ++n;
  return n;
}

std::uint32_t count_worlds(const fs::path& folder) {
  std::uint32_t n = 0;
  for (const fs::path& entry : folder_entries(folder / "saves")) {
    // A folder counts as a world only if its level.dat exists and is not itself a folder.
    const fs::path level = entry / "level.dat";
    if (core::exists_following(level) && !core::is_dir_following(level)) ++n;
  }
  return n;
}

// The position after the marker's first occurrence, or npos.
std::size_t after_marker(std::string_view text, std::string_view marker) {
  auto at = text.find(marker);
  return at == std::string_view::npos ? at : at + marker.size();
}

bool parse_u32(std::string_view text, std::uint32_t& out) {
  // from_chars takes no plus sign, so one is dropped here; "++5" then fails the digit test. Text
  // left over, as in "20b", or a number too large for 32 bits also gives false.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !ascii_digit(text.front())) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string_view launcher_kind_word(LauncherKind kind) {
  // In the order of the enumeration.
  static constexpr std::string_view kWords[] = {"official", "prism",      "multimc", "curseforge",
                                                "modrinth", "atlauncher", "folder"};
  // The enumerator is the index, so a new kind needs its word at the same position. These words
  // also begin every instance id, so changing one would keep existing import markers from
  // matching.
  return kWords[static_cast<std::size_t>(kind)];
}

std::optional<std::string_view> found_loader_word(FoundLoader loader) {
  static constexpr std::string_view kWords[] = {"fabric", "quilt", "forge", "neoforge"};
  // None has no word and must be turned away before the table is indexed.
  if (loader == FoundLoader::None) return std::nullopt;
  return kWords[static_cast<std::size_t>(loader)];
}

nlohmann::ordered_json to_json(const FoundInstance& f) {
  nlohmann::ordered_json out;
  out["id"] = f.id;
  out["launcher"] = launcher_kind_word(f.launcher);
  out["name"] = f.name;
  out["gameVersion"] = core::nullable_json(f.game_version);
  auto loader = found_loader_word(f.loader);
  out["loader"] = core::nullable_json(loader);
  out["loaderVersion"] = core::nullable_json(f.loader_version);
  out["versionGuessed"] = f.version_guessed;
  out["mods"] = f.mods;
  out["worlds"] = f.worlds;
  out["path"] = f.path;
  out["imported"] = f.imported;
  return out;
}

FoundVersion found_version(std::optional<std::string_view> game_version, FoundLoader loader,
                           std::optional<std::string_view> loader_version) {
  FoundVersion v;
  v.game_version = present(game_version);
  v.loader_version = present(loader_version);
  v.loader = loader;
  return v;
}

FoundVersion empty_found_version() {
  return found_version(std::nullopt, FoundLoader::None, std::nullopt);
}

FoundLoader parse_found_loader(std::string_view text) {
  std::string t;
  for (char c : core::trim_unicode(text))
    if (c != '_' && c != ' ') t += core::ascii_lower(c);
  // NeoForge has to be tested before Forge, because "neoforge" contains "forge". "Neo_Forge"
  // arrives here as "neoforge", with case, underscores and spaces already evened out.
  if (t.find("neoforge") != std::string::npos) return FoundLoader::NeoForge;
  if (t.find("quilt") != std::string::npos) return FoundLoader::Quilt;
  if (t.find("fabric") != std::string::npos) return FoundLoader::Fabric;
  if (t.find("forge") != std::string::npos) return FoundLoader::Forge;
  return FoundLoader::None;
}

bool looks_like_game_folder(const fs::path& folder) {
  // One of these is enough, and its kind is not checked: a file named "config" counts too.
  for (const char* name : {"mods", "saves", "options.txt", "config", "resourcepacks"})
    if (core::exists_following(folder / name)) return true;
  return false;
}

std::optional<std::string> first_release_version(std::string_view text) {
  // Written as p + 2 < size because size - 2 would wrap around for text shorter than two
  // characters.
  for (std::size_t p = 0; p + 2 < text.size(); ++p) {
    // A match must not be the tail of a longer number: "21.1.5" gives nothing, since its first
    // "1." follows a digit and its second follows a dot.
    if (p > 0 && (ascii_digit(text[p - 1]) || text[p - 1] == '.')) continue;
    if (text[p] != '1' || text[p + 1] != '.' || !ascii_digit(text[p + 2])) continue;
    std::size_t end = p;
    while (end < text.size() && (ascii_digit(text[end]) || text[end] == '.')) ++end;
    std::string_view run = text.substr(p, end - p);
    while (run.ends_with('.')) run.remove_suffix(1);
    if (std::count(run.begin(), run.end(), '.') <= 2) return std::string(run);
  }
  return std::nullopt;
}

std::optional<std::string> game_version_from_requirement(std::string_view text) {
  std::string_view t = core::trim_unicode(text);
  // Accepts only forms that begin with a version the mod itself admits: ">=1.20" gives 1.20, while
  // "<1.21" gives nothing, since 1.21 is exactly what it rules out.
  if (t.starts_with('1') || t.starts_with('=') || t.starts_with('[') || t.starts_with('~') ||
      t.starts_with(">="))
    return first_release_version(t);
  return std::nullopt;
}

std::optional<std::string> game_version_from_neoforge(std::string_view text) {
  // The first two numbers carry the game version: "20.4.237" gives 1.20.4, and "21.0.10" gives
  // 1.21 because a zero is left off. Text without a dot, or with a part that is no number, gives
  // nothing.
  auto first_dot = text.find('.');
  if (first_dot == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(first_dot + 1);
  std::string_view second = rest.substr(0, rest.find('.'));
  std::uint32_t a = 0, b = 0;
  if (!parse_u32(text.substr(0, first_dot), a) || !parse_u32(second, b)) return std::nullopt;
  std::string out = "1." + std::to_string(a);
  if (b != 0) out += "." + std::to_string(b);
  return out;
}

std::optional<std::string> word_after(std::string_view text, std::string_view marker) {
  const std::size_t from = after_marker(text, marker);
  if (from == std::string_view::npos) return std::nullopt;
  // Made valid UTF-8 first, because g_utf8_next_char steps by the lead byte alone and a broken
  // sequence could carry p past the end.
  const std::string rest = core::utf8_lossy(text.substr(from));
  const char* p = rest.c_str();
  const char* end = p + rest.size();
  while (p < end && core::is_unicode_space(g_utf8_get_char(p))) p = g_utf8_next_char(p);
  const char* start = p;
  while (p < end && !core::is_unicode_space(g_utf8_get_char(p))) p = g_utf8_next_char(p);
  if (p == start) return std::nullopt;
  return std::string(start, p);
}

std::optional<std::string> argument_after(std::string_view text, std::string_view marker) {
  // Steps over separators and stops at the next one, so "--fml.mcVersion, 1.20.1,
  // --fml.forgeVersion" gives 1.20.1, as does the form with "=" or a space.
  std::size_t p = after_marker(text, marker);
  if (p == std::string_view::npos) return std::nullopt;
  while (p < text.size() && (text[p] == ' ' || text[p] == ',' || text[p] == '=')) ++p;
  const std::size_t start = p;
  while (p < text.size() && std::string_view("\n\r ,]").find(text[p]) == std::string_view::npos)
    ++p;
  if (p == start) return std::nullopt;
  return std::string(text.substr(start, p - start));
}

std::string last_path_component(const fs::path& path) {
  // Without the stripping, "/a/b/" would give an empty name instead of "b".
  return core::utf8_lossy(strip_trailing_separators(path).filename().string());
}

FoundInstance describe_found_instance(LauncherKind kind, std::string_view key,
                                      std::string_view name, const fs::path& folder,
                                      const FoundVersion& version) {
  FoundVersion v = version;
  // Guessing starts only when the source gave no game version; a known version with loader None is
  // taken as it stands.
  if (!version.game_version) {
    FoundVersion log = guess_from_log(folder);
    FoundVersion guess = log;
    // A log that names a loader but no game version keeps its loader, and the mods then supply
    // just the version.
    if (!log.game_version) {
      FoundVersion mods = guess_from_mods(folder);
      guess.game_version = mods.game_version;
      if (log.loader == FoundLoader::None) guess.loader = mods.loader;
    }
    v.game_version = guess.game_version;
    // Speaks of the game version alone: a guess that found none leaves it false, even if a loader
    // was guessed.
    v.version_guessed = guess.game_version.has_value();
    if (version.loader == FoundLoader::None) {
      v.loader = guess.loader;
      // A loader version stated by the source wins over the guessed one.
      v.loader_version = version.loader_version ? version.loader_version : guess.loader_version;
    }
  }

  FoundInstance f;
  f.launcher = kind;
  // Import markers are matched by this id, so a source must give the same key for the same
  // instance in every scan.
  f.id = std::string(launcher_kind_word(kind)) + ":" + std::string(key);
  std::string shown = core::trim_unicode_copy(name);
  // Falls back from the given name to the folder's name, and to "Minecraft" when that is empty
  // too, as for a root. The cut below counts characters, not bytes, so it splits no multi-byte
  // letter.
  if (shown.empty()) shown = last_path_component(folder);
  if (shown.empty()) shown = "Minecraft";
  f.name = std::string(core::utf8_prefix_chars(shown, kNameChars));
  f.game_version = v.game_version;
  f.loader = v.loader;
  f.loader_version = v.loader_version;
  f.version_guessed = v.version_guessed;
  if (v.game_version) {
    // 1.20.1 with Fabric becomes "1.20.1-fabric"; the loader's own version is not part of it. With
    // no game version the id stays unset, and import_one refuses the instance.
    f.install_version_id = *v.game_version;
    if (auto word = found_loader_word(v.loader)) *f.install_version_id += "-" + std::string(*word);
  }
  f.mods = count_mods(folder);
  f.worlds = count_worlds(folder);
  f.path = strip_verbatim_prefix(folder);
  f.game_folder = folder;
  return f;
}

}  // namespace vorn
