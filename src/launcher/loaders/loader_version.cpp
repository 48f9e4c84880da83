/*
 * Works out whether a mod jar needs a newer loader than the installed one, and supplies the
 * version reading and comparing behind that answer. The scan opens the jar bytes as an archive,
 * reads the metadata entry that fits the loader kind, reduces its version range to a lowest
 * accepted version and compares that with the installed one. Trouble on the way, such as a damaged
 * jar or a range that cannot be read, ends as "none" and not as an error. The functions share no
 * state; the ones that read version documents look only at the JSON they are given.
 */
#include "launcher/loaders/loader_version.h"

#include <sys/mman.h>
#include <unistd.h>

#include <limits>

#include "core/archive.h"
#include "core/fs_util.h"
#include "core/json.h"
#include "core/unicode_text.h"
#include "launcher/loaders/mods_toml.h"

namespace vorn {

using nlohmann::json;

namespace {

// Metadata files are a few KiB; anything this large is not one (and is never held in memory).
constexpr std::uint64_t kMaxMetadataBytes = 4u << 20;

// The jar is already in memory: an anonymous in-memory file lets the archive reader open it
// without a copy on disk.
std::optional<core::ZipReader> open_jar_bytes(std::string_view bytes) {
  // The /proc/self/fd path resolves only while fd is open, so the close has to come after the
  // archive is opened. It runs on failure too, or each bad jar would leak a descriptor.
  const int fd = ::memfd_create("vorn-mod-jar", MFD_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<core::ZipReader> zip;
  if (core::write_all(fd, bytes))
    if (auto opened = core::ZipReader::open("/proc/self/fd/" + std::to_string(fd)))
      zip.emplace(std::move(*opened));
  ::close(fd);
  return zip;
}

std::optional<std::string> entry_text(const core::ZipReader& zip, std::string_view name) {
  for (const auto& e : zip.entries()) {
    if (e.name != name) continue;
    // The listed size is tested before the read, so an oversized entry is never unpacked. The
    // first entry of that name decides; a later one is not tried.
    if (e.is_dir || e.size > kMaxMetadataBytes) return std::nullopt;
    auto bytes = zip.read(name);
    if (!bytes || !core::is_valid_utf8(*bytes)) return std::nullopt;
    return std::move(*bytes);
  }
  return std::nullopt;
}

std::optional<json> entry_json(const core::ZipReader& zip, std::string_view name) {
  auto text = entry_text(zip, name);
  if (!text) return std::nullopt;
  auto doc = core::parse_json(*text);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

// Tells a version from a wildcard: "*", "x" and an empty token set no lower bound.
bool starts_with_digit(std::string_view s) {
  return !s.empty() && s.front() >= '0' && s.front() <= '9';
}

// The lowest version one "||"-free alternative accepts: its highest lower bound.
std::optional<std::string> alternative_bound(std::string_view alternative) {
  // All tokens of an alternative must hold at once, so the highest bound wins and upper limits are
  // passed over. For ">=0.14 <0.16 ^0.15.x" the bounds are 0.14 and 0.15, and the result is
  // "0.15".
  std::optional<std::string> best;
  for (std::string_view token : unicode_words(alternative)) {
    if (token.starts_with('<')) continue;
    while (!token.empty() &&
           std::string_view("^~=>v").find(token.front()) != std::string_view::npos)
      token.remove_prefix(1);
    while (token.ends_with(".x")) token.remove_suffix(2);
    while (token.ends_with(".*")) token.remove_suffix(2);
    if (!starts_with_digit(token)) continue;
    if (!best || compare_loader_versions(token, *best) > 0) best = std::string(token);
  }
  return best;
}

// Any one alternative is enough for the mod, so the lowest of their bounds is the answer: "0.15 ||
// >=0.12" gives "0.12". An empty text has no bound and gives none.
std::optional<std::string> min_of_text(std::string_view text) {
  std::optional<std::string> lowest;
  while (true) {
    const std::size_t bar = text.find("||");
    auto bound = alternative_bound(text.substr(0, bar));
    if (!bound) return std::nullopt;  // that alternative accepts any version
    if (!lowest || compare_loader_versions(*bound, *lowest) < 0) lowest = std::move(bound);
    if (bar == std::string_view::npos) return lowest;
    text.remove_prefix(bar + 2);
  }
}

std::string_view trim_ascii_tail(std::string_view s, std::string_view chars) {
  while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}

}  // namespace

// The words are views into the text, so the text must outlive the result.
std::vector<std::string_view> unicode_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    // Steps by whole characters, since a Unicode space may take several bytes; a character that
    // trims to nothing is a space.
    const std::string_view ch = core::utf8_prefix_chars(text.substr(i), 1);
    const bool space = core::trim_unicode(ch).empty();
    if (space && start != std::string_view::npos) {
      words.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += ch.size();
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

std::string_view loader_kind_name(LoaderKind kind) {
  switch (kind) {
    case LoaderKind::Fabric:
      return "fabric";
    case LoaderKind::Quilt:
      return "quilt";
    case LoaderKind::Forge:
      return "forge";
    case LoaderKind::NeoForge:
      return "neoforge";
  }
  // Reached only by a value outside the enum.
  return "fabric";
}

nlohmann::ordered_json loader_requirement_json(const LoaderRequirement& r) {
  nlohmann::ordered_json j;
  j["loader"] = loader_kind_name(r.loader);
  j["required"] = r.required;
  j["installed"] = r.installed;
  return j;
}

std::optional<std::string> read_zip_text(std::string_view jar_bytes, std::string_view entry) {
  auto zip = open_jar_bytes(jar_bytes);
  if (!zip) return std::nullopt;
  return entry_text(*zip, entry);
}

// Each kind only fills in `required`; the comparison at the end is shared. An empty `required`
// means the mod sets no readable limit and yields no requirement.
std::optional<LoaderRequirement> scan_mod_loader_requirement(
    LoaderKind kind, std::string_view jar_bytes, const std::optional<std::string>& installed) {
  if (!installed) return std::nullopt;
  auto zip = open_jar_bytes(jar_bytes);
  if (!zip) return std::nullopt;

  std::optional<std::string> required;
  // Stays without effect when the file or the dependency is missing. A range without a lower bound
  // also leaves `required` empty.
  auto from_toml = [&](std::string_view file, std::string_view mod_id) {
    auto toml = entry_text(*zip, file);
    if (!toml) return;
    if (auto range = mods_toml_dependency_range(*toml, mod_id)) required = maven_range_min(*range);
  };
  switch (kind) {
    case LoaderKind::Fabric:
      if (auto doc = entry_json(*zip, "fabric.mod.json")) {
        const json* depends = core::json_object(*doc, "depends");
        const json* loader = depends ? core::json_member(*depends, "fabricloader") : nullptr;
        // An absent "fabricloader" is passed on as a null value, which min_version_from_range
        // answers with none.
        required = min_version_from_range(loader ? *loader : json());
      }
      break;
    case LoaderKind::Quilt:
      if (auto doc = entry_json(*zip, "quilt.mod.json")) {
        const json* ql = core::json_object(*doc, "quilt_loader");
        const json* depends = ql ? core::json_array(*ql, "depends") : nullptr;
        if (!depends) break;
        for (const json& d : *depends) {
          // The first object entry with this id decides, even when its versions give no bound.
          // Entries that are not objects are skipped.
          if (!d.is_object() || core::json_opt_string(d, "id") != "quilt_loader") continue;
          const json* versions = core::json_member(d, "versions");
          required = min_version_from_range(versions ? *versions : json());
          break;
        }
      }
      break;
    case LoaderKind::Forge:
      from_toml("META-INF/mods.toml", "forge");
      break;
    case LoaderKind::NeoForge:
      // The NeoForge file wins when the jar has both. The choice rests on presence alone: if that
      // file cannot be read, mods.toml is not tried instead.
      from_toml(zip->contains("META-INF/neoforge.mods.toml") ? "META-INF/neoforge.mods.toml"
                                                             : "META-INF/mods.toml",
                "neoforge");
      break;
  }
  // An equal version is enough. With 0.14.21 installed and 0.15 required, the second part decides
  // (14 < 15) and the requirement is returned.
  if (!required || compare_loader_versions(*installed, *required) >= 0) return std::nullopt;
  return LoaderRequirement{kind, std::move(*required), *installed};
}

// A list is read as alternatives, like "||" in a text, so the lowest bound wins. One element that
// is not a text, or that has no lower bound, makes the whole answer none; nested lists are not
// followed.
std::optional<std::string> min_version_from_range(const json& value) {
  if (value.is_string()) return min_of_text(value.get_ref<const std::string&>());
  if (!value.is_array()) return std::nullopt;
  std::optional<std::string> lowest;
  for (const json& element : value) {
    auto bound = min_version_from_range(element.is_string() ? element : json());
    if (!bound) return std::nullopt;
    if (!lowest || compare_loader_versions(*bound, *lowest) < 0) lowest = std::move(bound);
  }
  return lowest;
}

std::optional<std::string> mods_toml_dependency_range(std::string_view toml,
                                                      std::string_view mod_id) {
  auto doc = read_mods_toml(toml);
  if (!doc) return std::nullopt;
  // An entry on the mod without a range leaves the search open for a later one.
  for (const ModsTomlDependency& d : doc->dependencies)
    if (d.mod_id == mod_id && d.version_range) return d.version_range;
  return std::nullopt;
}

// Only the first interval is read, and "(" counts like "[", so "(47,48]" also gives 47. The exact
// form "[47.1.3]" has no comma and loses its bracket in the tail trim. "(,48)" has no lower bound
// and gives none, as does a bare "47".
std::optional<std::string> maven_range_min(std::string_view range) {
  range = core::trim_unicode(range);
  if (!range.starts_with('[') && !range.starts_with('(')) return std::nullopt;
  range.remove_prefix(1);
  std::string_view low = core::trim_unicode(range.substr(0, range.find(',')));
  low = core::trim_unicode(trim_ascii_tail(low, "])"));
  if (!starts_with_digit(low)) return std::nullopt;
  return std::string(low);
}

// Reads the leading dotted numbers and stops at the first part that is not purely digits, keeping
// the digits it began with: "v0.15.3-beta.1" gives {0, 15, 3} and "1.20x.4" gives {1, 20}.
std::vector<std::uint64_t> loader_version_parts(std::string_view text) {
  text = core::trim_unicode(text);
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  // Cuts pre-release and build suffixes, so "1.2-beta" compares equal to "1.2".
  text = text.substr(0, text.find_first_of("-+"));
  std::vector<std::uint64_t> parts;
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    std::size_t digits = 0;
    std::uint64_t value = 0;
    for (; digits < part.size() && part[digits] >= '0' && part[digits] <= '9'; ++digits) {
      const std::uint64_t d = static_cast<std::uint64_t>(part[digits] - '0');
      // Tests before multiplying, because unsigned overflow would wrap to a small number. A part
      // too large for 64 bits ends the list and is left out.
      if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return parts;
      value = value * 10 + d;
    }
    if (digits == 0) return parts;
    parts.push_back(value);
    if (digits < part.size() || dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

// Missing parts count as zero, so "0.15" equals "0.15.0", and a text without leading numbers
// compares as zero.
std::strong_ordering compare_loader_versions(std::string_view a, std::string_view b) {
  const auto pa = loader_version_parts(a), pb = loader_version_parts(b);
  for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    const std::uint64_t x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x <=> y;
  }
  return std::strong_ordering::equal;
}

// Expects the flag and its value as neighbouring texts in the list. Conditional entries, which are
// objects, are passed over. The first occurrence of the flag decides: if its value is missing,
// blank or not a text, the search ends with none.
std::optional<std::string> game_argument_value(const json& document, std::string_view name) {
  const json* arguments = core::json_object(document, "arguments");
  const json* game = arguments ? core::json_array(*arguments, "game") : nullptr;
  if (!game) return std::nullopt;
  for (std::size_t i = 0; i < game->size(); ++i) {
    const json& a = (*game)[i];
    if (!a.is_string() || a.get_ref<const std::string&>() != name) continue;
    if (i + 1 >= game->size() || !(*game)[i + 1].is_string()) return std::nullopt;
    std::string value = core::trim_unicode_copy((*game)[i + 1].get_ref<const std::string&>());
    if (value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

// The prefix has to include the colon before the version: "a:b:" on "a:b:1.2:c" gives "1.2", the
// classifier being cut at the next colon. With "a:b" the rest would begin with a colon, read as
// empty and be skipped.
std::optional<std::string> library_version_by_prefix(const json& document,
                                                     std::string_view prefix) {
  const json* libraries = core::json_array(document, "libraries");
  if (!libraries) return std::nullopt;
  for (const json& lib : *libraries) {
    auto name = core::json_opt_string(lib, "name");
    if (!name || !name->starts_with(prefix)) continue;
    std::string_view rest = std::string_view(*name).substr(prefix.size());
    std::string version = core::trim_unicode_copy(rest.substr(0, rest.find(':')));
    if (!version.empty()) return version;
  }
  return std::nullopt;
}

}  // namespace vorn
