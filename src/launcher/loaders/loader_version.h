#pragma once
// Which loader version a mod file needs (read from its Fabric, Quilt, Forge or NeoForge
// metadata), how loader versions compare, and the two readers that find the installed loader
// version in a version document.
#include <compare>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

enum class LoaderKind { Fabric, Quilt, Forge, NeoForge };

// "fabric", "quilt", "forge", "neoforge".
std::string_view loader_kind_name(LoaderKind kind);

// A mod's need for a newer loader than the instance has.
struct LoaderRequirement {
  LoaderKind loader = LoaderKind::Fabric;
  std::string required;   // the lowest loader version the mod accepts
  std::string installed;  // the instance's loader version
};

// {"loader", "required", "installed"}, in that order.
nlohmann::ordered_json loader_requirement_json(const LoaderRequirement& requirement);

// The requirement when the jar demands a newer loader than `installed`; none when it does
// not, when nothing is installed, or when no requirement can be read. Never fails.
std::optional<LoaderRequirement> scan_mod_loader_requirement(
    LoaderKind kind, std::string_view jar_bytes, const std::optional<std::string>& installed);

// An archive entry as text: none when it is missing, damaged, larger than a metadata file can
// sensibly be, or not UTF-8.
std::optional<std::string> read_zip_text(std::string_view jar_bytes, std::string_view entry);

// The lowest version a Fabric or Quilt requirement (a text or a list of texts) accepts.
std::optional<std::string> min_version_from_range(const nlohmann::json& value);
// The "versionRange" of the first dependency on the mod id that gives one, in a mods.toml text;
// none also when the text is no TOML.
std::optional<std::string> mods_toml_dependency_range(std::string_view toml,
                                                      std::string_view mod_id);
// The lower bound of a Maven range ("[47,)" gives 47).
std::optional<std::string> maven_range_min(std::string_view range);

std::vector<std::uint64_t> loader_version_parts(std::string_view text);
std::strong_ordering compare_loader_versions(std::string_view a, std::string_view b);

// The trimmed text after an argument name in "arguments"."game".
std::optional<std::string> game_argument_value(const nlohmann::json& document,
                                               std::string_view name);
// The version part of the first library whose name begins with the prefix.
std::optional<std::string> library_version_by_prefix(const nlohmann::json& document,
                                                     std::string_view prefix);

// The words of a text split at runs of Unicode white space.
std::vector<std::string_view> unicode_words(std::string_view text);

}  // namespace vorn
