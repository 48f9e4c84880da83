#pragma once
// The class path of a launch as an ordered list of files, and the rules that settle it: one
// gson, one jar per asm artifact and one mixin (newest wins), and for Forge the full
// procedure: installer-only libraries out, one jopt-simple first, the log4j a 1.13-1.16 Forge
// needs, the patched Forge client in.
#include <compare>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/http.h"
#include "core/result.h"

namespace vorn {

using ClasspathList = std::vector<std::filesystem::path>;

// The path with "\" read as "/" (core::forward_slashes), in lower case.
std::string normalise_path_separators(const std::filesystem::path& path);

// Dotted versions compared component by component, each component's digits read as a number
// (1.10 > 1.9, 1.13 == 1.13.0, 6.0-alpha-3 reads as 6.3, 21w03a as 2103).
std::strong_ordering compare_dotted_versions(std::string_view a, std::string_view b);

// Both paths resolve to the same file, or (when either does not resolve) are the same text.
bool same_resolved_path(const std::filesystem::path& a, const std::filesystem::path& b);

ClasspathList apply_gson_rule(ClasspathList list);
ClasspathList newest_asm_paths(ClasspathList list);
ClasspathList gson_then_asm_paths(ClasspathList list);
ClasspathList apply_mixin_gson_asm_rules(ClasspathList list);

// folder followed by each "/"-separated segment of a repository-relative path.
std::filesystem::path maven_coordinate_segments(const std::filesystem::path& folder,
                                                std::string_view relative);

// log4j-api before log4j-core before anything else (by file name).
bool log4j_first_order(const std::filesystem::path& a, const std::filesystem::path& b);

// jopt-simple first and, for game versions 1.13 up to 1.17, the log4j jars right after it.
ClasspathList put_jopt_simple_first(ClasspathList list, const std::filesystem::path& home,
                                    bool universal_or_client, std::string_view game_version);

// A jar from Maven Central, unless the destination is already a regular file. The jar is
// checked against the repository's own SHA-1 and lands only when complete.
Result<void> fetch_missing_maven_jar(const core::http::Client& client, std::string_view relative,
                                     const std::filesystem::path& destination);

// jopt-simple 5.0.4 in home/libraries (fetched when missing), appended to the list.
Result<void> add_jopt_simple_to_classpath(const core::http::Client& client,
                                          const std::filesystem::path& home, ClasspathList& list);

// The full patched Forge client of the profile's Forge version, appended once when the list
// has no client jar.
void add_forge_client_to_classpath(const std::filesystem::path& home,
                                   const nlohmann::json& version_document, ClasspathList& list);

// home/libraries/net/minecraftforge/bootstrap holds a bootstrap*.jar (six levels deep at most).
bool has_forge_bootstrap_jar(const std::filesystem::path& home);

// The Forge procedure over the launch's list; fails only when a needed jar cannot be fetched.
Result<ClasspathList> build_forge_classpath(const core::http::Client& client,
                                            const std::filesystem::path& home,
                                            std::string_view game_version,
                                            const nlohmann::json& version_document,
                                            bool forgewrapper, ClasspathList list);

}  // namespace vorn
