/*
 * Decides why a game crashed by searching its collected text, and words the answer for the player.
 * The text is split into shortened lines, and loader dependency reports are parsed from them once,
 * up front. A fixed list of rules then runs until one accepts; that rule's name becomes the kind,
 * and the rule fills in the mod, dependency and version details. Wording comes last, because it
 * reads the kind and those details. The rules hold views into the evidence, which must therefore
 * outlive the classification.
 */
#include "launcher/launch/crash_rules.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <functional>

#include "core/text.h"
#include "core/unicode_text.h"

namespace vorn {
namespace {

using Lines = std::vector<std::string_view>;

// Every shape the rules know fits in the start of a line; what a game prints past it is never
// looked at, so one endless line costs no more than a short one.
constexpr std::size_t kRuleLineBytes = 4096;

// The capture groups of one search. The patterns run in linear time (RE2), whatever the line.
class Match {
 public:
  bool search(std::string_view line, const RE2& re) {
    // One slot is added for group 0, the whole match, and the count is capped at the array's size.
    // A pattern with six captures uses seven slots.
    const int n = std::min<int>(re.NumberOfCapturingGroups() + 1, kGroups);
    // Clears what an earlier search left, since one Match is reused across many lines and
    // patterns.
    groups_.fill({});
    return re.Match(line, 0, line.size(), RE2::UNANCHORED, groups_.data(), n);
  }
  // A group that took no part in the match has a null pointer, while one that matched empty text
  // does not. The dependency parsers rely on this difference.
  bool matched(int i) const { return groups_[i].data() != nullptr; }
  // Copies the text out, because the groups are only views into the searched line and dangle once
  // it is gone.
  std::string str(int i) const { return std::string(groups_[i].data(), groups_[i].size()); }
  std::size_t length(int i) const { return groups_[i].size(); }

 private:
  // Room for the whole match and seven captures; a pattern with more would lose its last groups.
  static constexpr int kGroups = 8;
  std::array<re2::StringPiece, kGroups> groups_;
};

// The patterns are built once, with their errors kept out of the process's standard error.
RE2::Options pattern_options() {
  RE2::Options o;
  o.set_log_errors(false);
  return o;
}

bool search(std::string_view line, const RE2& re, Match& m) {
  return m.search(line, re);
}

bool has(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

// "21.0.1" gives 21 and "abc" gives nothing. Reading stops after six digits, so the value is at
// most 999999 and cannot overflow.
std::optional<std::uint32_t> leading_number(std::string_view s) {
  std::size_t i = 0;
  std::uint32_t n = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i < 6) n = n * 10 + (s[i++] - '0');
  return i == 0 ? std::nullopt : std::optional<std::uint32_t>(n);
}

// Ids that name the game, a loader or Java, never a mod the player could remove.
bool is_platform_id(std::string_view id) {
  static constexpr std::array<std::string_view, 9> ids = {
      "minecraft", "java",     "fabricloader", "fabric-loader", "quilt_loader",
      "forge",     "neoforge", "fml",          "javafml"};
  return std::ranges::find(ids, id) != ids.end();
}

// Java is left out because a wrong Java has its own rule and repair, apart from a wrong game or
// loader version.
bool is_game_or_loader(std::string_view id) {
  return is_platform_id(id) && id != "java";
}

// One problem of a mod loader's dependency report.
struct DepProblem {
  // mod_id is the mod that complains, dep_id what it complains about. The names are set only when
  // the report states them.
  std::string mod_id;
  std::optional<std::string> mod_name;
  std::string dep_id;
  std::optional<std::string> dep_name;
  // The wanted version as shown to the player: reworded for Fabric and Quilt, the raw range for
  // Forge. have is the version actually present and stays empty when the dependency is missing.
  std::optional<std::string> need;
  std::optional<std::string> have;
  std::optional<std::uint32_t> major;  // the first number of the wanted version
  // missing and breaks steer which rule takes the problem: a missing mod, a wrong version or a
  // conflict.
  bool missing = false;
  bool breaks = false;  // an incompatibility, not a dependency
};

// Fabric's and Quilt's range words in the player's language.
std::optional<std::string> fabric_need(std::string_view range) {
  // "any version" tells the player nothing, so no need is recorded.
  if (range == "any version") return std::nullopt;
  if (!range.starts_with("version ")) return std::string(range);
  // Cuts the eight characters of "version ": "version 0.5 or later" leaves "0.5 or later", which
  // becomes "0.5 или новее". Likewise "version later than 1.2" ends as "новее 1.2".
  std::string_view r = range.substr(8);
  auto ends = [&](std::string_view tail, std::string_view words) -> std::optional<std::string> {
    if (!r.ends_with(tail)) return std::nullopt;
    return std::string(r.substr(0, r.size() - tail.size())) + std::string(words);
  };
  if (auto s = ends(" or later", " или новее")) return s;
  if (auto s = ends(" or earlier", " или старше")) return s;
  if (r.starts_with("later than ")) return "новее " + std::string(r.substr(11));
  if (r.starts_with("earlier than ")) return "старше " + std::string(r.substr(13));
  // An exact version, or wording not known here, is passed on unchanged.
  return std::string(r);
}

// Finds the first digit anywhere and reads the number there: "[17,)" gives 17, "version 21 or
// later" gives 21, and "any version" gives nothing.
std::optional<std::uint32_t> range_major(std::string_view range) {
  std::size_t digit = range.find_first_of("0123456789");
  if (digit == std::string_view::npos) return std::nullopt;
  return leading_number(range.substr(digit));
}

// "Mod 'Iris' (iris) 1.6.4 requires any version of fabric-api, which is missing!" and the
// shapes around it: "version X or later of mod 'Name' (id)", "but only the wrong version is
// present: Y!", "is incompatible with ..., but a matching version is present: Y!". Older
// loaders write no version after the id and "mod b" for the dependency.
std::optional<DepProblem> fabric_problem(std::string_view line) {
  static const RE2 re(
      R"(Mod '([^']*)' \(([^)]+)\)(?: \S+)? (requires|is incompatible with|breaks) (.+?) of )"
      R"((.+?), (?:which is missing!|but (?:only the wrong|a matching) version is present: )"
      R"((.+)!))",
      pattern_options());
  static const RE2 named(R"(^(?:mod )?'([^']*)' \(([^)]+)\)$)", pattern_options());
  static const RE2 bare(R"(^mod ([^\s']+)$)", pattern_options());
  // Traced on "Mod 'Iris' (iris) 1.6.4 requires any version of fabric-api, which is missing!":
  // name "Iris", id "iris", verb "requires", range "any version", dependency "fabric-api", and no
  // sixth group because no present version is stated.
  Match m;
  if (!search(line, re, m)) return std::nullopt;
  DepProblem p;
  p.mod_name = m.str(1);
  p.mod_id = m.str(2);
  // Both "breaks" and "is incompatible with" mark an incompatibility.
  p.breaks = m.str(3) != "requires";
  const std::string range = m.str(4);
  const std::string dep = m.str(5);
  Match dm;
  // The dependency is written as "mod 'Name' (id)", as "mod id" or as a bare id. The named form is
  // tried first because it alone gives a display name; text that fits neither pattern is taken
  // whole as the id.
  if (search(dep, named, dm)) {
    p.dep_name = dm.str(1);
    p.dep_id = dm.str(2);
  } else if (search(dep, bare, dm)) {
    p.dep_id = dm.str(1);
  } else {
    p.dep_id = dep;
  }
  p.need = fabric_need(range);
  p.major = range_major(range);
  // The sixth group exists only in the "version is present" shapes, so its absence means the
  // dependency is not installed.
  p.missing = !m.matched(6);
  if (m.matched(6)) p.have = m.str(6);
  return p;
}

// Forge and NeoForge: "Mod ID: 'b', Requested by: 'a', Expected range: 'R', Actual version: 'V'".
std::optional<DepProblem> forge_problem(std::string_view line) {
  static const RE2 re(
      R"(Mod ID: '([^']+)', Requested by: '([^']+)', Expected range: '([^']*)', Actual version: '([^']*)')",
      pattern_options());
  Match m;
  if (!search(line, re, m)) return std::nullopt;
  DepProblem p;
  // The line names the dependency first and the mod that asked for it second, the reverse of the
  // Fabric shape.
  p.dep_id = m.str(1);
  p.mod_id = m.str(2);
  p.need = m.str(3);
  p.major = range_major(m.str(3));
  // The loader writes this marker where the version would stand, so it must not be stored as the
  // installed version.
  p.missing = m.str(4) == "[MISSING]";
  if (!p.missing) p.have = m.str(4);
  return p;
}

// Forge 1.12: "Mod a (Name) requires [b@[1.0,)]".
std::optional<DepProblem> legacy_forge_problem(std::string_view line) {
  static const RE2 re(
      R"(Mod (\S+) \(([^)]*)\) requires \[([^@\],\s]+)(?:@([\[(][^\])]*[\])]|[^,\]]*))?)",
      pattern_options());
  Match m;
  // "Mod a (Name) requires [b@[1.0,)]" gives mod "a", name "Name", dependency "b" and need
  // "[1.0,)". Only the first entry of the bracketed list is captured.
  if (!search(line, re, m)) return std::nullopt;
  DepProblem p;
  p.mod_id = m.str(1);
  p.mod_name = m.str(2);
  p.dep_id = m.str(3);
  // The version part may be absent or empty, as in "b@"; either way no need is recorded.
  if (m.matched(4) && m.length(4) > 0) p.need = m.str(4);
  // This shape states no installed version, so the problem is treated as a missing dependency.
  p.missing = true;
  return p;
}

// Plain substring tests sort the lines before a regular expression is run, which keeps a long log
// cheap. Each line goes to one parser at most, and the problems keep the order of the log, which
// decides the one a rule picks.
std::vector<DepProblem> dependency_problems(const Lines& lines) {
  std::vector<DepProblem> out;
  for (auto line : lines) {
    if (has(line, "Mod '") &&
        (has(line, " requires ") || has(line, " is incompatible with ") || has(line, " breaks "))) {
      if (auto p = fabric_problem(line)) out.push_back(std::move(*p));
    } else if (has(line, "Mod ID: '") && has(line, "Requested by: '")) {
      if (auto p = forge_problem(line)) out.push_back(std::move(*p));
    } else if (has(line, " requires [")) {
      if (auto p = legacy_forge_problem(line)) out.push_back(std::move(*p));
    }
  }
  return out;
}

// A file name in "mods" named by the text: ".../mods/<name>.jar".
std::optional<std::string> mods_jar_in(std::string_view line) {
  for (std::size_t at = line.find("mods"); at != std::string_view::npos;
       at = line.find("mods", at + 1)) {
    // Skips "mods" and the separator after it, whose presence is checked next.
    const std::size_t start = at + 5;
    if (at + 4 >= line.size() || (line[at + 4] != '/' && line[at + 4] != '\\')) continue;
    // The character before must be a separator, a space, a bracket or the start of the line, so
    // "mymods/a.jar" is not taken for the mods folder.
    if (at > 0 && line[at - 1] != '/' && line[at - 1] != '\\' && line[at - 1] != ' ' &&
        line[at - 1] != '[')
      continue;
    // Spaces are allowed, so "/x/mods/Foo Bar-1.2.jar: error" gives "Foo Bar-1.2.jar". A
    // separator, quote or bracket ends the attempt, and the outer loop moves on to the next "mods"
    // in the line.
    for (std::size_t i = start; i + 4 <= line.size(); ++i) {
      const char c = line[i];
      if (c == '/' || c == '\\' || c == '[' || c == ']' || c == '\'' || c == '"') break;
      if (core::ascii_lower(line.substr(i, 4)) == ".jar")
        return std::string(line.substr(start, i + 4 - start));
    }
  }
  return std::nullopt;
}

std::string base_name(std::string_view path) {
  // Both kinds of slash are accepted, since a logged path may use either; text without one is
  // returned whole.
  std::size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string trimmed(std::string_view s) {
  return core::trim_unicode_copy(s);
}

// A mod's name as a loader lists it: NeoForge writes its failures as a list ("\t- Controlify
// (controlify) has failed to load correctly"), whose dash is no part of the name.
std::string listed_name(std::string_view s) {
  std::string name = trimmed(s);
  if (name.starts_with("- ") || name.starts_with("* ")) name = trimmed(name.substr(2));
  return name;
}

// The rules share the evidence, the lines and the diagnosis being built.
class Rules {
 public:
  explicit Rules(const CrashEvidence& e) : e_(e), lines_(core::text_lines(e.text)) {
    // The lines are shortened before the dependency reports are parsed, so that parser keeps to
    // the same limit. The cut is made by a UTF-8 helper to avoid splitting a character.
    for (auto& line : lines_) line = core::utf8_prefix_bytes(line, kRuleLineBytes);
    deps_ = dependency_problems(lines_);
  }

  CrashDiagnosis run() {
    d_.row_id = e_.row_id;
    d_.row_label = e_.row_label;
    if (!e_.java_source.empty()) d_.java_source = e_.java_source;
    if (!e_.java_path.empty()) d_.java_path = e_.java_path;
    // Starts from the Java the game was launched for; only the java rule replaces it.
    d_.java = e_.java_needed;
    // Order matters because the rules overlap. tooMuchMemory and outOfMemory share a message,
    // launchArgs and badJava share the option errors, and outdatedDependency would also accept the
    // game and loader problems that wrongVersion takes before it.
    const std::array<std::pair<const char*, bool (Rules::*)()>, 11> rules = {{
        {"java", &Rules::java},
        {"tooMuchMemory", &Rules::too_much_memory},
        {"outOfMemory", &Rules::out_of_memory},
        {"launchArgs", &Rules::launch_args},
        {"badJava", &Rules::bad_java},
        {"missingDependency", &Rules::missing_dependency},
        {"wrongVersion", &Rules::wrong_version},
        {"outdatedDependency", &Rules::outdated_dependency},
        {"conflict", &Rules::conflict},
        {"corruptFile", &Rules::corrupt_file},
        {"modError", &Rules::mod_error},
    }};
    d_.kind = "unknown";
    // The first rule to accept ends the search. A rule that returns false must leave the diagnosis
    // untouched, or its details would leak into the next rule's finding.
    for (const auto& [kind, rule] : rules)
      if ((this->*rule)()) {
        d_.kind = kind;
        break;
      }
    // Has to come after the loop, since the texts are built from the kind and from the names the
    // rule stored.
    word_crash_diagnosis(d_);
    return d_;
  }

 private:
  bool text_has(std::string_view what) const { return has(e_.text, what); }

  std::optional<std::string> project_of_file(std::string_view file) const {
    // Looks only at entries of the mods folder with exactly this file name. A jar that has no such
    // record gives no project.
    for (const auto& [project, entry] : e_.content)
      if (entry.folder == "mods" && entry.file_name == file) return project;
    return std::nullopt;
  }

  void set_mod_file(const std::string& file) {
    d_.mod_file = file;
    d_.project_id = project_of_file(file);
    // A name already taken from the log is kept; the mod index only fills a gap.
    if (!d_.mod_name)
      if (const ModInfo* m = e_.mods.by_file(file)) d_.mod_name = m->name;
  }

  // The loader's own name for the mod is preferred to the index's. The file and project are filled
  // in only when a mod with this id is installed, so a diagnosis may hold an id alone.
  void set_mod(const std::string& id, const std::optional<std::string>& name) {
    d_.mod_id = id;
    const ModInfo* m = e_.mods.find(id);
    d_.mod_name = name ? name : m ? std::optional<std::string>(m->name) : std::nullopt;
    if (m) set_mod_file(m->file);
  }

  void set_dependency(const std::string& id, const std::optional<std::string>& name) {
    d_.dependency_id = id;
    const ModInfo* m = e_.mods.find(id);
    const auto known = known_library_mod(id);
    // The display name comes from the report, else from the installed mod, else from the built-in
    // table. Failing all three it stays empty and the wording uses the id.
    d_.dependency_name = name    ? name
                         : m     ? std::optional<std::string>(m->name)
                         : known ? std::optional<std::string>(known->name)
                                 : std::nullopt;
    // The installed project updates to a fitting version; a missing one comes from the table.
    if (m) d_.dependency_project_id = project_of_file(m->file);
    if (!d_.dependency_project_id && known) d_.dependency_project_id = std::string(known->slug);
  }

  // For dependency problems, where the range is what the mod wants; conflict copies its fields
  // itself.
  void set_problem(const DepProblem& p) {
    set_mod(p.mod_id, p.mod_name);
    set_dependency(p.dep_id, p.dep_name);
    d_.need = p.need;
    d_.have = p.have;
  }

  // Returns the earliest matching problem in log order, or null. The pointer stays valid because
  // the list does not change after construction.
  const DepProblem* first_dep(const std::function<bool(const DepProblem&)>& pick) const {
    auto it = std::ranges::find_if(deps_, pick);
    return it == deps_.end() ? nullptr : &*it;
  }

  // Shared by launch_args and bad_java: the same message is put down to the player's own arguments
  // when there are any, and to Java otherwise.
  bool jvm_option_error() const {
    return text_has("Unrecognized VM option") || text_has("Unrecognized option:") ||
           text_has("Improperly specified VM option") ||
           text_has("Error: Could not create the Java Virtual Machine.");
  }

  // ---- the rules, in the order they are tried ----

  bool java() {
    for (auto line : lines_) {
      if (!has(line, "UnsupportedClassVersionError") && !has(line, "Unsupported major.minor"))
        continue;
      // Class file versions run 44 ahead of Java's: "class file version 65.0" gives 65 - 44 = 21,
      // and 52 gives 8. Requiring at least 45 keeps the unsigned subtraction at 1 or more.
      for (std::string_view marker : {"class file version ", "Unsupported major.minor version "})
        if (auto at = line.find(marker); at != std::string_view::npos)
          if (auto n = leading_number(line.substr(at + marker.size())); n && *n >= 45) {
            d_.java = *n - 44;
            return true;
          }
      // The error is certain but the number is not, so the launch-time value is dropped and the
      // wording falls back to a text without a version.
      d_.java = std::nullopt;
      return true;
    }
    // A loader may report Java like any other dependency. The mod is named only when it is not the
    // game or a loader itself.
    if (const DepProblem* p =
            first_dep([](const DepProblem& q) { return !q.breaks && q.dep_id == "java"; })) {
      if (!is_platform_id(p->mod_id)) set_mod(p->mod_id, p->mod_name);
      d_.java = p->major;
      return true;
    }
    static const RE2 requires_java(R"(requires Java (\d+))", pattern_options());
    Match m;
    for (auto line : lines_)
      if (search(line, requires_java, m)) {
        d_.java = leading_number(m.str(1));
        return true;
      }
    // Forge 1.12 and older only start on Java 8.
    if (text_has("cannot be cast to class java.net.URLClassLoader")) {
      d_.java = 8;
      return true;
    }
    return false;
  }

  // The insufficient-memory message is ambiguous. With a memory limit set by the player it is read
  // as asking for too much; without one it falls through to out_of_memory.
  bool too_much_memory() {
    return text_has("Could not reserve enough space for") ||
           text_has("Invalid maximum heap size") || text_has("Invalid initial heap size") ||
           text_has("Initial heap size set to a larger value than the maximum heap size") ||
           (e_.memory_set &&
            text_has("There is insufficient memory for the Java Runtime Environment to continue"));
  }

  bool out_of_memory() {
    return text_has("java.lang.OutOfMemoryError") ||
           text_has("There is insufficient memory for the Java Runtime Environment to continue");
  }

  bool launch_args() {
    // Without arguments of the player's own there is nothing to blame here, and the same signs are
    // left to bad_java.
    if (!e_.own_launch_args) return false;
    // Either the JVM rejected an option, or the game ended silently in under 15 seconds. A silent
    // 3-second run with own arguments is launchArgs; without them it becomes badJava.
    return jvm_option_error() || (e_.ran < std::chrono::seconds(15) && !e_.any_output);
  }

  bool bad_java() {
    if (text_has("A fatal error has been detected by the Java Runtime Environment")) {
      // The frame stands on the line after the heading, hence the i + 1 bound. Only the first
      // heading is looked at.
      for (std::size_t i = 0; i + 1 < lines_.size(); ++i)
        if (has(lines_[i], "# Problematic frame:")) {
          std::string_view frame = lines_[i + 1];
          // A "V" frame is the VM's own code, and the listed libraries belong to Java. A crash in
          // another native library, such as a graphics driver, does not count against Java here.
          if (frame.starts_with("# V  [") || has(frame, "[libjvm.") || has(frame, "[jvm.dll") ||
              has(frame, "[libjava.") || has(frame, "[java.dll"))
            return true;
          break;
        }
    }
    // These messages mean that the VM did not start or lacks its own files. A game that printed
    // nothing at all is also put down to Java.
    return text_has("Error occurred during initialization of VM") ||
           text_has("could not find libjava") || text_has("jvm.cfg") ||
           text_has("Could not find Java SE Runtime Environment") ||
           text_has("java/lang/NoClassDefFoundError: java/lang/Object") || jvm_option_error() ||
           !e_.any_output;
  }

  bool missing_dependency() {
    const DepProblem* p = first_dep([](const DepProblem& q) {
      // Java, the game and loaders are excluded because they cannot be installed as a mod; the
      // last two are left to wrong_version.
      return !q.breaks && q.missing && q.dep_id != "java" && !is_game_or_loader(q.dep_id);
    });
    if (!p) return false;
    set_problem(*p);
    return true;
  }

  bool wrong_version() {
    const DepProblem* p =
        first_dep([](const DepProblem& q) { return !q.breaks && is_game_or_loader(q.dep_id); });
    if (!p) return false;
    set_problem(*p);
    return true;
  }

  bool outdated_dependency() {
    const DepProblem* p = first_dep(
        [](const DepProblem& q) { return !q.breaks && !q.missing && q.dep_id != "java"; });
    if (!p) return false;
    set_problem(*p);
    return true;
  }

  bool conflict() {
    // The range is not copied to need, because here it describes versions the mod cannot work
    // with, not ones it wants.
    if (const DepProblem* p = first_dep([](const DepProblem& q) { return q.breaks; })) {
      set_mod(p->mod_id, p->mod_name);
      set_dependency(p->dep_id, p->dep_name);
      d_.have = p->have;
      return true;
    }
    // Forge and NeoForge: "Mod ID: 'jei' from mod files: a.jar, b.jar".
    static const RE2 duplicate(R"(Mod ID: '([^']+)' from mod files: ([^,]+), ([^,]+))",
                               pattern_options());
    // Checked before the line search, so the duplicate pattern runs only on a log that announces
    // duplicates.
    if (!text_has("Found duplicate mods")) return false;
    for (auto line : lines_) {
      Match m;
      if (!search(line, duplicate, m)) continue;
      const std::string id = m.str(1);
      const std::string first = trimmed(m.str(2));
      const std::string second = trimmed(m.str(3));
      d_.mod_id = id;
      const ModInfo* mod = e_.mods.by_file(first);
      if (mod) d_.mod_name = mod->name;
      // For "Mod ID: 'jei' from mod files: a.jar, b.jar" the first file, a.jar, becomes the one
      // offered for removal.
      set_mod_file(first);
      // The other copy is told by its file: both carry the same mod name.
      d_.dependency_id = id;
      d_.dependency_name = second;
      return true;
    }
    // The heading alone proves a conflict, so it is reported even when no line names the files;
    // the wording then uses general labels.
    return true;
  }

  bool corrupt_file() {
    static constexpr std::array<std::string_view, 8> markers = {
        "java.util.zip.ZipException", "java.util.zip.ZipError",    "zip END header not found",
        "Invalid or corrupt jarfile", "error in opening zip file", "failed to read properly",
        "invalid LOC header",         "invalid CEN header"};
    // Position of the first line with any of the markers; the file name is then looked for around
    // it.
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < lines_.size() && !at; ++i)
      for (auto marker : markers)
        if (has(lines_[i], marker)) {
          at = i;
          break;
        }
    if (!at) return false;
    static const RE2 legacy(R"(Zip file (.+?\.jar) failed to read properly)", pattern_options());
    std::optional<std::string> file;
    Match m;
    // This message names the jar itself, so it is tried before the neighbouring lines are
    // searched.
    if (search(lines_[*at], legacy, m)) file = m.str(1);
    // The line itself, then the lines before it, then those after.
    for (std::size_t back = 0; !file && back <= 10 && back <= *at; ++back)
      file = mods_jar_in(lines_[*at - back]);
    for (std::size_t ahead = 1; !file && ahead <= 10 && *at + ahead < lines_.size(); ++ahead)
      file = mods_jar_in(lines_[*at + ahead]);
    // A single unreadable jar in the index can be named as the likely file; with several there is
    // no telling which, so none is named.
    if (!file && e_.mods.unreadable.size() == 1) file = e_.mods.unreadable.front();
    if (file) set_mod_file(*file);
    return true;
  }

  // Accepts an id only if it could be a mod the player can remove, and records it at once. On
  // false nothing is stored, so the callers simply go on to the next line.
  bool culprit(const std::string& id, const std::optional<std::string>& name) {
    if (id.empty() || is_platform_id(id)) return false;
    set_mod(id, name);
    return true;
  }

  // The id of the mod behind a mixin configuration: the jar that declares it, else the
  // configuration's own name when a mod of that id is installed.
  std::optional<std::string> mixin_config_mod(const std::string& config) const {
    // The jar's own declaration is the firmest link between a configuration and a mod, so it is
    // used before guessing from the name.
    if (auto it = e_.mods.mixin_owner.find(config); it != e_.mods.mixin_owner.end())
      return it->second;
    std::string stem = config;
    if (stem.ends_with(".json")) stem.resize(stem.size() - 5);
    std::size_t start = 0;
    // Tries each part between dots: "sodium.mixins.json" loses ".json", and then "sodium" is
    // looked up among the installed mods. The words "mixin" and "mixins" are skipped because they
    // say nothing about the owner.
    while (start <= stem.size()) {
      std::size_t dot = stem.find('.', start);
      std::string part =
          stem.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      if (part != "mixins" && part != "mixin" && e_.mods.find(part)) return part;
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    return std::nullopt;
  }

  // Goes from the firmest evidence to the weakest, and each pattern scans the whole log before the
  // next is tried. A strong sign late in the log therefore beats a weak one near its start.
  bool mod_error() {
    static const RE2 mixin_apply(R"(Mixin apply for mod (\S+) failed)", pattern_options());
    static const RE2 mixin_failed(R"(Mixin \[([^\]:]+):[^\]]*\][^\n]*FAILED during)",
                                  pattern_options());
    static const RE2 mod_section(R"(^-- MOD (\S+) --)", pattern_options());
    static const RE2 failed_load(
        R"(([^\t:]*?) \(([^)\s]+)\) (?:has failed to load correctly|encountered an error during))",
        pattern_options());
    static const RE2 entrypoint(R"(due to errors, provided by '([^']+)')", pattern_options());
    static const RE2 suspected(R"(([^\t:]+?) \(([^)\s]+)\)(?:, Version:|$))", pattern_options());
    static const RE2 provided(R"(provided by '([^']+)')", pattern_options());
    Match m;
    for (auto line : lines_)
      if (search(line, mixin_apply, m) && culprit(m.str(1), std::nullopt)) return true;
    // The captured group is the configuration's file name, not a mod id, so it must first be
    // traced to an installed mod; a line that cannot be traced is skipped.
    for (auto line : lines_)
      if (search(line, mixin_failed, m))
        if (auto id = mixin_config_mod(m.str(1)); id && culprit(*id, std::nullopt)) return true;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (!search(lines_[i], mod_section, m)) continue;
      const std::string id = m.str(1);
      // A section about the game or a loader is passed over so that a later section can name a
      // real mod.
      if (is_platform_id(id)) continue;
      std::optional<std::string> file;
      // The jar is looked for in the twelve lines after the heading, which keeps a distant
      // section's file from being taken.
      for (std::size_t j = i + 1; j < lines_.size() && j <= i + 12; ++j)
        if (auto at = lines_[j].find("Mod File: "); at != std::string_view::npos) {
          file = base_name(trimmed(lines_[j].substr(at + 10)));
          break;
        }
      culprit(id, std::nullopt);
      // The index's file for this id takes precedence; the one read from the report is used only
      // when the id is not among the installed mods.
      if (file && !d_.mod_file) set_mod_file(*file);
      return true;
    }
    for (auto line : lines_)
      if (search(line, failed_load, m) && culprit(m.str(2), listed_name(m.str(1)))) return true;
    for (auto line : lines_)
      if (search(line, entrypoint, m) && culprit(m.str(1), std::nullopt)) return true;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      auto at = lines_[i].find("Suspected Mod");
      if (at == std::string_view::npos) continue;
      std::string_view rest = lines_[i].substr(at);
      // Keeps what follows the colon. Without a colon, npos + 1 wraps to 0 and the whole remainder
      // stays.
      rest = rest.substr(std::min(rest.size(), rest.find(':') + 1));
      // The suspect may stand on the heading's own line or on the next one. "Suspected Mods: Iris
      // (iris)" gives id "iris" and, once trimmed, name "Iris".
      for (std::string_view candidate :
           {rest, i + 1 < lines_.size() ? lines_[i + 1] : std::string_view()})
        if (search(candidate, suspected, m) && culprit(m.str(2), listed_name(m.str(1))))
          return true;
    }
    // The same wording as the entrypoint pattern without its "due to errors" part. Being looser,
    // it is tried only after the more exact signs.
    for (auto line : lines_)
      if (search(line, provided, m) && culprit(m.str(1), std::nullopt)) return true;
    // A failed mixin whose owner could not be found still means a mod error, only without a mod to
    // name.
    for (auto line : lines_)
      if (search(line, mixin_failed, m)) return true;
    return text_has("org.spongepowered.asm.mixin.transformer.throwables.MixinTransformerError");
  }

  // A reference, and lines_ holds views into its text, so a Rules object must not outlive the
  // evidence it was given.
  const CrashEvidence& e_;
  Lines lines_;
  std::vector<DepProblem> deps_;
  CrashDiagnosis d_;
};

// Replaces every occurrence of the key. The search resumes after the inserted value, so a value
// that contains the key is not expanded again and cannot cause an endless loop.
std::string fill(std::string text, std::string_view key, std::string_view value) {
  for (std::size_t at = text.find(key); at != std::string::npos;
       at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

// Picks the friendliest name known: the display name, then the id, then the file, and at last a
// general phrase, so the sentence is never left with a gap.
std::string mod_label(const CrashDiagnosis& d) {
  return d.mod_name   ? *d.mod_name
         : d.mod_id   ? *d.mod_id
         : d.mod_file ? *d.mod_file
                      : "один из модов";
}

std::string dependency_label(const CrashDiagnosis& d) {
  // Unlike the mod's label this has no file to fall back on; for duplicate mods the name itself
  // already holds the second file.
  return d.dependency_name ? *d.dependency_name : d.dependency_id ? *d.dependency_id : "другой мод";
}

// A kind's title and explanation, "{mod}" and "{dep}" still to be filled.
struct CrashWords {
  std::string title;
  std::string text;
};

// The kinds whose wording depends on nothing but the names.
std::optional<CrashWords> fixed_words(std::string_view kind) {
  struct Row {
    std::string_view kind, title, text;
  };
  static constexpr Row rows[] = {
      {"missingDependency", "Не хватает одного мода",
       "Мод «{mod}» дружит только с модом «{dep}», а его в сборке нет. Давай поставим «{dep}» — "
       "или уберём «{mod}», если он не нужен."},
      {"conflict", "Два мода не дружат",
       "Моды «{mod}» и «{dep}» не умеют работать вместе и мешают друг другу. Оставь какой-то "
       "один — я могу убрать «{mod}»."},
      {"modError", "Игре помешал мод",
       "Похоже, игра споткнулась о мод «{mod}». Попробуй его убрать: если без него всё "
       "заработает, значит, дело было в нём."},
      {"outOfMemory", "Игре не хватило памяти",
       "Игре стало тесно: модов много, а памяти для них мало. Дай ей побольше в настройках — и "
       "попробуем снова."},
      {"tooMuchMemory", "Слишком много памяти",
       "Для игры попросили больше памяти, чем может дать компьютер. Давай поставим поменьше в "
       "настройках."},
      {"launchArgs", "Может, дело в параметрах запуска",
       "Игра упала почти сразу, а у тебя включены свои параметры запуска. Давай попробуем без "
       "них?"},
  };
  for (const Row& row : rows)
    if (row.kind == kind) return CrashWords{std::string(row.title), std::string(row.text)};
  // Nothing here means the kind's text depends on more than the two names, and crash_words builds
  // it instead.
  return std::nullopt;
}

CrashWords version_words(const CrashDiagnosis& d) {
  if (d.kind == "outdatedDependency") {
    // The wanted version goes in brackets after the dependency, and is left out entirely when the
    // report gave none.
    const std::string which = d.need ? " (" + *d.need + ")" : "";
    return {"Нужна другая версия мода", "Моду «{mod}» нужна другая версия «{dep}»" + which +
                                            ". Давай обновим «{dep}» — или уберём «{mod}»."};
  }
  // Names the loader when the problem is with one; the game itself, or an absent id, gets the
  // Minecraft sentence.
  std::string text = d.dependency_id && *d.dependency_id != "minecraft"
                         ? "Мод «{mod}» сделан для другой версии загрузчика {dep}."
                         : "Мод «{mod}» сделан для другой версии Minecraft.";
  // The installed version is mentioned only together with the wanted one; need "1.20" and have
  // "1.19" add " Ему нужна 1.20, а у тебя 1.19."
  if (d.need)
    text += d.have ? " Ему нужна " + *d.need + ", а у тебя " + *d.have + "."
                   : " Ему нужна " + *d.need + ".";
  return {"Мод не подходит к этой версии", text + " Поставь подходящую версию мода или убери его."};
}

// Fixed texts are looked up first, then the kinds whose text depends on a version, a file or the
// source of the Java.
CrashWords crash_words(const CrashDiagnosis& d) {
  if (auto words = fixed_words(d.kind)) return *words;
  if (d.kind == "outdatedDependency" || d.kind == "wrongVersion") return version_words(d);
  if (d.kind == "corruptFile")
    return {"Файл мода не докачался",
            d.mod_file ? "Файл «" + *d.mod_file +
                             "» повредился — наверное, скачался не до конца. Убери его, а потом "
                             "поставь мод заново."
                       : "Один из файлов модов повредился — наверное, скачался не до конца. "
                         "Загляни в лог: там написано, какой именно."};
  if (d.kind == "java")
    return {"Нужна другая Java",
            d.java ? "Этой игре нужна Java " + std::to_string(*d.java) +
                         ". Давай я скачаю её и буду запускать эту игру на ней?"
                   : "Этой игре нужна более новая Java. Давай я скачаю её и буду запускать эту "
                     "игру на ней?"};
  // A Java from the computer gets its own advice to check the connection. An absent source
  // compares unequal to "computer" and takes the other text.
  if (d.kind == "badJava")
    return {"Java сломалась",
            d.java_source == "computer"
                ? "Игра упала ещё на старте на Java с компьютера: свою я скачать не смог. Проверь "
                  "интернет — и я скачаю проверенную Java при следующем запуске."
                : "Игра упала ещё на старте, и похоже, виновата сама Java. Давай я заменю её на "
                  "свою, проверенную?"};
  // Covers "unknown" and any kind without words of its own, so a diagnosis always has a title and
  // an explanation.
  return {"Игра неожиданно закрылась",
          "Игра закрылась сама. Точную причину я пока не нашёл — загляни в лог, там всё "
          "записано."};
}

}  // namespace

std::optional<KnownMod> known_library_mod(std::string_view mod_id) {
  struct Row {
    // Up to three ids by which one library is known; unused places hold an empty string.
    std::string_view ids[3];
    KnownMod mod;
  };
  static constexpr Row table[] = {
      {{"fabric-api", "fabric", "fabric_api"}, {"fabric-api", "Fabric API"}},
      {{"cloth-config", "cloth_config", "cloth-config2"}, {"cloth-config", "Cloth Config API"}},
      {{"architectury", "architectury-api", ""}, {"architectury-api", "Architectury API"}},
      {{"fabric-language-kotlin", "fabric_language_kotlin", ""},
       {"fabric-language-kotlin", "Fabric Language Kotlin"}},
      {{"kotlinforforge", "kotlin-for-forge", ""}, {"kotlin-for-forge", "Kotlin for Forge"}},
      {{"qsl", "quilted_fabric_api", "quilt_base"}, {"qsl", "Quilted Fabric API (QFAPI) / QSL"}},
      {{"geckolib", "geckolib3", ""}, {"geckolib", "GeckoLib"}},
      {{"modmenu", "", ""}, {"modmenu", "Mod Menu"}},
      {{"curios", "", ""}, {"curios", "Curios API"}},
      {{"balm", "balm-fabric", "balm-forge"}, {"balm", "Balm"}},
      {{"yet_another_config_lib_v3", "yacl", "yet-another-config-lib"},
       {"yacl", "YetAnotherConfigLib"}},
      {{"forgeconfigapiport", "forge-config-api-port", ""},
       {"forge-config-api-port", "Forge Config API Port"}},
      {{"puzzleslib", "", ""}, {"puzzles-lib", "Puzzles Lib"}},
      {{"resourcefullib", "", ""}, {"resourceful-lib", "Resourceful Lib"}},
      {{"owo", "owo-lib", ""}, {"owo-lib", "oωo"}},
      {{"indium", "", ""}, {"indium", "Indium"}},
      {{"sodium", "", ""}, {"sodium", "Sodium"}},
      {{"trinkets", "", ""}, {"trinkets", "Trinkets"}},
      {{"jei", "", ""}, {"jei", "Just Enough Items"}},
      {{"creativecore", "", ""}, {"creativecore", "CreativeCore"}},
  };
  // The match is exact: "geckolib3" finds the slug "geckolib", and "puzzleslib" finds
  // "puzzles-lib". Empty places are skipped, so an empty id finds nothing.
  for (const auto& row : table)
    for (auto id : row.ids)
      if (!id.empty() && id == mod_id) return row.mod;
  return std::nullopt;
}

// Needs the kind and the names to be set already, and overwrites any earlier title and
// explanation.
void word_crash_diagnosis(CrashDiagnosis& d) {
  const CrashWords words = crash_words(d);
  d.title = words.title;
  d.explanation = fill(fill(words.text, "{mod}", mod_label(d)), "{dep}", dependency_label(d));
}

CrashDiagnosis classify_crash(const CrashEvidence& evidence) {
  // The Rules object is a temporary that lives for this call only, within the lifetime of the
  // evidence it refers to.
  return Rules(evidence).run();
}

}  // namespace vorn
