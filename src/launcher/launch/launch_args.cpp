/*
 * Turns a version document and the launch inputs into the argument list for Java. Rules first pick
 * the raw arguments for this system, then placeholders are replaced, and only after that are the
 * launcher's own and the player's arguments added, so those are passed on literally. Documents
 * without usable argument lists fall back to a built-in JVM set and the single-string game form. A
 * separate function renders the finished list for the log with its secrets masked.
 */
#include "launcher/launch/launch_args.h"

#include <sys/utsname.h>

#include <algorithm>
#include <map>
#include <regex>
#include <system_error>

#include "core/hash.h"
#include "core/json.h"
#include "launcher/versions/game_log_config.h"

namespace vorn {

using nlohmann::json;

LaunchIdentity offline_identity(std::string_view nick) {
  // Offline games need some token; this one grants nothing anywhere.
  return {std::string(nick), offline_uuid(nick), "0", "legacy"};
}

namespace {

std::string machine_arch() {
  struct utsname u {};
  if (uname(&u) != 0) return "x86_64";
  return u.machine;
}

std::string os_release() {
  struct utsname u {};
  if (uname(&u) != 0) return "";
  return u.release;
}

bool arch_matches(const std::string& want) {
  // The machine type is asked for once per process and reused for every later rule.
  static const std::string arch = machine_arch();
  const bool is64 = arch == "x86_64" || arch == "aarch64";
  if (want == "x86") return arch == "i686" || arch == "i386" || arch == "x86";
  if (want == "x86_64" || want == "amd64") return arch == "x86_64";
  if (want == "arm64" || want == "aarch64") return arch == "aarch64";
  // Matches by prefix, so a machine reporting "armv7l" satisfies both "arm32" and "arm".
  if (want == "arm32" || want == "arm") return arch.starts_with("arm") && !is64;
  return want == arch;
}

// Every condition the rule names has to hold; a rule with neither "os" nor "features" matches
// everywhere. A condition of the wrong JSON type inside these objects counts as a mismatch.
bool rule_matches(const json& rule, const LaunchFeatures& features) {
  if (auto os = rule.find("os"); os != rule.end() && os->is_object()) {
    if (auto name = os->find("name"); name != os->end()) {
      if (!name->is_string() || name->get<std::string>() != "linux") return false;
    }
    if (auto arch = os->find("arch"); arch != os->end()) {
      if (!arch->is_string() || !arch_matches(arch->get<std::string>())) return false;
    }
    if (auto ver = os->find("version"); ver != os->end()) {
      if (!ver->is_string()) return false;
      try {
        // The pattern may match anywhere in the kernel release unless it is anchored: "^5\\." as a
        // JSON string matches "5.15.0" but not "6.5.0". A pattern that does not compile makes the
        // rule not match instead of failing the launch.
        if (!std::regex_search(os_release(), std::regex(ver->get<std::string>()))) return false;
      } catch (const std::regex_error&) {
        return false;
      }
    }
  }
  if (auto feats = rule.find("features"); feats != rule.end() && feats->is_object()) {
    for (const auto& [name, want] : feats->items()) {
      // A feature this launcher does not know reads as false, so a rule wanting it true fails and
      // one wanting it false still matches.
      bool have = name == "has_custom_resolution" ? features.custom_resolution : false;
      if (!want.is_boolean() || want.get<bool>() != have) return false;
    }
  }
  return true;
}

// Collects the argument strings of one "arguments" list that pass their rules.
void collect_args(const json& list, const LaunchFeatures& features, std::vector<std::string>& out) {
  if (!list.is_array()) return;
  for (const auto& item : list) {
    if (item.is_string()) {
      out.push_back(item.get<std::string>());
      continue;
    }
    if (!item.is_object()) continue;
    if (auto rules = item.find("rules");
        rules != item.end() && !launch_rules_allow(*rules, features))
      continue;
    auto value = item.find("value");
    if (value == item.end()) continue;
    if (value->is_string()) {
      out.push_back(value->get<std::string>());
    } else if (value->is_array()) {
      for (const auto& v : *value)
        if (v.is_string()) out.push_back(v.get<std::string>());
    }
  }
}

std::vector<std::string> split_spaces(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    // Trailing spaces leave i and j both at the end, and this check keeps them from adding an
    // empty argument.
    if (j > i) out.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

using Values = std::map<std::string, std::string, std::less<>>;

// Replaces every ${name}; unknown names become empty. `empty` tells whether a placeholder
// produced nothing, so the argument can be left out.
std::string substitute(const std::string& arg, const Values& values, bool& empty) {
  std::string out;
  empty = false;
  std::size_t i = 0;
  while (i < arg.size()) {
    auto start = arg.find("${", i);
    if (start == std::string::npos) {
      out.append(arg, i);
      break;
    }
    auto end = arg.find('}', start + 2);
    if (end == std::string::npos) {
      // A "${" with no closing brace is ordinary text, so the rest of the argument is copied as it
      // stands.
      out.append(arg, i);
      break;
    }
    out.append(arg, i, start - i);
    // The map's std::less<> comparator allows this lookup by string_view without building a
    // temporary string.
    auto it = values.find(std::string_view(arg).substr(start + 2, end - start - 2));
    if (it == values.end() || it->second.empty())
      empty = true;
    else
      out += it->second;
    // Scanning resumes in the source argument behind the brace, so an inserted value is never
    // expanded itself: a nick containing "${classpath}" stays literal.
    i = end + 1;
  }
  return out;
}

void substitute_all(const std::vector<std::string>& in, const Values& values,
                    std::vector<std::string>& out) {
  bool prev_kept_option = false;
  for (const auto& arg : in) {
    bool empty = false;
    std::string value = substitute(arg, values, empty);
    // An argument is dropped only when nothing at all is left of it. "-Dx=${clientid}" becomes
    // "-Dx=" and is kept, because the text around the placeholder survives.
    if (empty && value.empty()) {
      // "--clientId ${clientid}" with no client id: the option goes with its value.
      if (prev_kept_option) out.pop_back();
      // Cleared so that a second empty value in a row cannot remove an earlier, unrelated
      // argument.
      prev_kept_option = false;
      continue;
    }
    out.push_back(std::move(value));
    prev_kept_option = out.back().starts_with("--");
  }
}

bool contains(const std::vector<std::string>& v, std::string_view s) {
  for (const auto& x : v)
    if (x == s) return true;
  return false;
}

}  // namespace

bool launch_rules_allow(const json& rules, const LaunchFeatures& features) {
  // Anything that is not an array is treated like an absent rule list.
  if (!rules.is_array() || rules.empty()) return true;
  bool allowed = false;
  for (const auto& rule : rules) {
    if (!rule.is_object()) continue;
    if (!rule_matches(rule, features)) continue;
    // Each matching rule overwrites the verdict of the one before. With "allow" for all followed
    // by "disallow" for "osx", the second does not match on Linux and the result stays allowed;
    // were it for "linux", the result would be disallowed.
    allowed = core::json_string(rule, "action") == "allow";
  }
  return allowed;
}

std::vector<fs::path> dedupe_classpath(const std::vector<fs::path>& paths) {
  std::vector<fs::path> out;
  std::vector<fs::path> seen;
  for (const auto& p : paths) {
    std::error_code ec;
    // Follows symbolic links in the part of the path that exists, so two spellings of one file
    // share a key, and a file that is missing does not count as an error.
    fs::path key = fs::weakly_canonical(p, ec);
    if (ec) key = p.lexically_normal();
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    // The path goes out as it was given; the key serves only for comparison. The first of several
    // duplicates keeps its place in the order.
    out.push_back(p);
  }
  return out;
}

std::string join_classpath(const std::vector<fs::path>& paths) {
  std::string out;
  for (const auto& p : paths) {
    if (!out.empty()) out += kClasspathSeparator;
    out += p.string();
  }
  return out;
}

std::vector<std::string> LaunchCommand::argv() const {
  std::vector<std::string> out = jvm_args;
  out.push_back(main_class);
  out.insert(out.end(), game_args.begin(), game_args.end());
  return out;
}

Result<LaunchCommand> build_launch_command(const json& doc, const LaunchArgsInput& in) {
  if (!doc.is_object()) return fail("version.json: не объект");
  std::string main_class = core::json_string(doc, "mainClass");
  if (main_class.empty()) return fail("В version.json нет mainClass");

  // A window size needs both numbers, and fullscreen overrides it. The same flag drives the rule
  // feature, the resolution placeholders and the fallback "--width" below, so they agree.
  const bool sized = in.width && in.height && !in.fullscreen;
  LaunchFeatures features{.custom_resolution = sized};

  std::string index_name;
  if (auto ai = doc.find("assetIndex"); ai != doc.end() && ai->is_object())
    index_name = core::json_string(*ai, "id");
  // Used when the document has no "assetIndex" object or that object has no id.
  if (index_name.empty()) index_name = core::json_string(doc, "assets");

  const std::string token = in.identity.access_token;
  const std::string uuid = in.identity.uuid;
  // Entries with an empty value behave like unknown names: an argument made only of such a
  // placeholder disappears, together with the "--" option before it.
  Values values{
      {"auth_player_name", in.identity.name},
      {"version_name", in.version_id},
      {"game_directory", in.game_dir.string()},
      {"assets_root", in.assets_root.string()},
      {"game_assets", in.assets_root.string()},
      {"assets_index_name", index_name},
      {"auth_uuid", uuid},
      {"auth_access_token", token},
      {"auth_session", "token:" + token + ":" + uuid},
      {"clientid", ""},
      {"auth_xuid", ""},
      {"user_type", in.identity.user_type},
      {"version_type", core::json_string(doc, "type", "release")},
      {"user_properties", "{}"},
      {"natives_directory", in.natives_dir.string()},
      {"library_directory", in.libraries_dir.string()},
      {"classpath", join_classpath(dedupe_classpath(in.classpath))},
      {"classpath_separator", std::string(1, kClasspathSeparator)},
      {"launcher_name", std::string(kLauncherName)},
      {"launcher_version", std::string(kLauncherVersion)},
      {"resolution_width", sized ? std::to_string(*in.width) : ""},
      {"resolution_height", sized ? std::to_string(*in.height) : ""},
  };

  std::vector<std::string> raw_jvm, raw_game;
  auto args = doc.find("arguments");
  if (args != doc.end() && args->is_object()) {
    if (auto j = args->find("jvm"); j != args->end()) collect_args(*j, features, raw_jvm);
    if (auto g = args->find("game"); g != args->end()) collect_args(*g, features, raw_game);
  }
  // Tests the collected result rather than the document's form, so a "jvm" list whose items all
  // fail their rules gets these defaults too.
  if (raw_jvm.empty()) {
    // Documents of the legacy form carry no JVM arguments; these are what the game needs.
    raw_jvm = {"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"};
  }
  // The string is split before placeholders are replaced, so a game folder with a space in its
  // path remains one argument.
  if (raw_game.empty()) raw_game = split_spaces(core::json_string(doc, "minecraftArguments"));

  // The game's own logging configuration: without it its log4j runs lookups from chat.
  if (const auto logging = TRY(read_game_log_config(doc))) {
    if (!in.log_config) return fail(game_log_config_missing_text(logging->id));
    // Both the value and the argument have to be in place before the substitution below, which
    // fills in the argument's ${path}.
    values["path"] = in.log_config->string();
    raw_jvm.push_back(logging->argument);
  }

  LaunchCommand cmd;
  cmd.main_class = main_class;
  substitute_all(raw_jvm, values, cmd.jvm_args);
  cmd.jvm_args.insert(cmd.jvm_args.end(), in.extra_jvm_args.begin(), in.extra_jvm_args.end());
  substitute_all(raw_game, values, cmd.game_args);
  // Arguments the document already supplied win: neither "--fullscreen" nor "--width" is added a
  // second time. The player's custom arguments are appended later and are not part of this check.
  if (in.fullscreen) {
    if (!contains(cmd.game_args, "--fullscreen")) cmd.game_args.push_back("--fullscreen");
  } else if (sized && !contains(cmd.game_args, "--width")) {
    cmd.game_args.insert(cmd.game_args.end(), {"--width", std::to_string(*in.width), "--height",
                                               std::to_string(*in.height)});
  }
  cmd.game_args.insert(cmd.game_args.end(), in.extra_game_args.begin(), in.extra_game_args.end());
  return cmd;
}

std::string masked_command_line(const fs::path& java, const std::vector<std::string>& argv,
                                std::string_view access_token) {
  std::string out = java.string();
  bool mask_next = false;
  for (const auto& a : argv) {
    std::string shown = a;
    if (mask_next) shown = "***";
    // A one-character token is not searched for. The offline token is "0", and masking it would
    // replace every zero in paths and numbers.
    if (!access_token.empty() && access_token.size() > 1) {
      for (auto pos = shown.find(access_token); pos != std::string::npos;
           pos = shown.find(access_token, pos + 3))
        shown.replace(pos, access_token.size(), "***");
    }
    // Looks at the original argument, not the shown one, so the value after either option is
    // hidden whole even if it differs from the given token.
    mask_next = a == "--accessToken" || a == "--session";
    out += ' ';
    out += shown;
  }
  return out;
}

}  // namespace vorn
