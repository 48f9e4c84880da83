#pragma once
// How the crash doctor reads a crash: the game's last output lines, its crash report and the
// JVM's fatal error file are matched against known shapes (Java versions, memory, JVM
// options, broken runtimes, mod loaders' dependency reports, duplicates and conflicts, broken
// jars, mixin and mod failures); the first rule that matches names the kind and its fields.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/instances/content.h"
#include "launcher/loaders/mod_index.h"

namespace vorn {

struct CrashDiagnosis {
  std::string row_id;
  std::optional<std::string> row_label;  // a copy's own name; a primary row is named by its version
  std::string kind;   // missingDependency, outdatedDependency, wrongVersion, conflict, modError,
                      // corruptFile, outOfMemory, tooMuchMemory, java, badJava, launchArgs, unknown
  std::string title;  // Russian, for the log and other readers; the dialog words its own
  std::string explanation;  // the same
  std::optional<std::string> mod_file;
  std::optional<std::string> mod_name;
  std::optional<std::string> project_id;
  std::optional<std::string> dependency_id;
  std::optional<std::string> dependency_name;
  std::optional<std::string> dependency_project_id;
  std::optional<std::string> mod_id;
  std::optional<std::string> need;
  std::optional<std::string> have;
  std::optional<std::uint32_t> java;  // the Java major the game needs
  std::optional<std::string> java_source;
  std::optional<std::string> java_path;
  bool operator==(const CrashDiagnosis&) const = default;
};

// Everything the rules look at, gathered when a game ended.
struct CrashEvidence {
  std::string row_id;
  std::optional<std::string> row_label;
  int exit_code = 0;
  std::string text;  // output tail, then the crash report, then the JVM's fatal error file
  bool any_output = false;
  std::chrono::seconds ran{0};
  bool own_launch_args = false;  // custom arguments, collector or preallocation applied
  bool memory_set = false;       // the player set the game's memory
  std::string java_source;       // "launcher", "computer", "chosen" or empty
  std::string java_path;
  std::optional<std::uint32_t> java_needed;  // what the version asked for
  ModIndex mods;
  InstalledContent content;
};

CrashDiagnosis classify_crash(const CrashEvidence& evidence);

// The catalogue project of a common library mod id ("fabric" and "fabric-api": "fabric-api"),
// with its display name.
struct KnownMod {
  std::string_view slug;
  std::string_view name;
};
std::optional<KnownMod> known_library_mod(std::string_view mod_id);

// Fills title and explanation from the kind and the fields (the interface's Russian wording).
void word_crash_diagnosis(CrashDiagnosis& d);

}  // namespace vorn
