/*
 * Keeps the launch tweaks as JSON on disk and turns them into arguments for one launch. Free text
 * is split into tokens, each token is accepted, warned about or refused with a reason code, and
 * the accepted ones join the arguments made from the collector, memory and UTF-8 settings.
 * Arguments that need proof go into a separate trial list, which the launch runs through the
 * chosen Java before starting the game. The two atomic flags are the only state shared between
 * calls; the rest works on values passed in or read from the file.
 */
#include "launcher/launch/launch_tweaks.h"

#include <array>
#include <limits>

#include "core/json.h"
#include "launcher/base/storage.h"
#include "platform/platform.h"

namespace vorn {

using nlohmann::json;

// A launch reads and clears each flag in one atomic exchange, so one raise serves one launch. The
// memory flag is taken after the version and Java questions and the tweaks flag later still, so a
// launch that ends earlier leaves them raised.
std::atomic<bool> skip_memory_check_once{false};
std::atomic<bool> skip_launch_tweaks_once{false};

namespace {

// A missing or null key succeeds and leaves out untouched, so the default already in the struct
// stands. read_bool and read_u32 keep the same rule.
Result<void> read_text(const json& j, const char* key, std::string& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return {};
  if (!it->is_string()) return fail(core::json_type_error(*it, "a string"));
  out = it->get<std::string>();
  return {};
}

Result<void> read_bool(const json& j, const char* key, bool& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return {};
  if (!it->is_boolean()) return fail(core::json_type_error(*it, "a boolean"));
  out = it->get<bool>();
  return {};
}

// Accepts whole numbers from 0 to 4294967295. For example, -1 and 4294967296 fail with the range
// text, while 1.5 or "800" fails with the type text.
Result<void> read_u32(const json& j, const char* key, std::optional<std::uint32_t>& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return {};
  if (it->is_number_unsigned() || it->is_number_integer()) {
    auto v = it->get<std::int64_t>();
    if (it->is_number_unsigned() &&
        it->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
      return fail("invalid value: integer `" + it->dump() + "`, expected u32");
    if (v < 0 || v > std::numeric_limits<std::uint32_t>::max())
      return fail("invalid value: integer `" + it->dump() + "`, expected u32");
    out = static_cast<std::uint32_t>(v);
    return {};
  }
  return fail(core::json_type_error(*it, "u32"));
}

bool starts(std::string_view s, std::string_view p) {
  return s.starts_with(p);
}

bool any_of(std::string_view s, std::initializer_list<std::string_view> list) {
  for (auto x : list)
    if (s == x) return true;
  return false;
}

bool any_prefix(std::string_view s, std::initializer_list<std::string_view> list) {
  for (auto x : list)
    if (s.starts_with(x)) return true;
  return false;
}

// The reason a JVM argument is refused, "" when accepted, "agent" for a warning.
std::string jvm_reason(std::string_view a) {
  // This test has to come before the general agent test below: "-agentlib:jdwp=..." also starts
  // with "-agentlib:" and would otherwise pass with only a warning. A leading "@" names a file of
  // further Java arguments, which would escape this check.
  if (any_prefix(a, {"-XX:OnError=", "-XX:OnOutOfMemoryError=", "-XX:Flags=", "-agentlib:jdwp",
                     "-Xrunjdwp", "-Dcom.sun.management.jmxremote", "@"}) ||
      a == "-Xdebug")
    return "danger";
  // Options that take their value as the next token are matched whole, so "-p" does not catch
  // other options beginning with p. Forms with "=" are matched by prefix.
  if (any_of(a, {"-cp", "-classpath", "--class-path", "-p", "--module-path"}) ||
      any_prefix(a, {"-Djava.class.path=", "--class-path=", "--module-path="}))
    return "classpath";
  if (any_prefix(a, {"-Djava.library.path=", "-Dorg.lwjgl.librarypath="})) return "natives";
  // "-XX:MaxRAM" has no "=", so it covers "-XX:MaxRAMPercentage=" as well.
  if (any_prefix(
          a, {"-Xmx", "-Xms", "-XX:MaxRAM", "-XX:InitialRAMPercentage=", "-XX:MinRAMPercentage="}))
    return "memory";
  if (any_prefix(a, {"-Dforgewrapper.", "-Dminecraft.client.jar="})) return "paths";
  // With these Java prints something, exits or runs another jar instead of starting the game's
  // main class.
  if (any_of(a, {"-jar", "-version", "--version", "-help", "-h", "-?", "--help", "--dry-run",
                 "-Xshare:dump", "--list-modules"}))
    return "breaks";
  // Java would take a bare word as the main class name, and everything after it as arguments of
  // the program.
  if (!starts(a, "-")) return "notOption";
  if (any_prefix(a, {"-javaagent:", "-agentpath:", "-agentlib:"})) return "agent";
  return "";
}

// Game options the launcher itself sets, with the reason they are refused.
std::string game_option_reason(std::string_view name) {
  // Names are compared whole and case-sensitively, so the caller cuts off any "=value" first.
  if (any_of(name, {"--username", "--uuid", "--accessToken", "--userType", "--xuid", "--clientId",
                    "--session"}))
    return "auth";
  if (any_of(name, {"--version", "--gameDir", "--assetsDir", "--assetIndex", "--versionType"}))
    return "paths";
  if (name == "--demo") return "breaks";
  return "";
}

std::string trim(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

// The keys must stay the same as those read by launch_tweaks_from_json. An unset width or height
// is written as null, which reads back as unset.
nlohmann::ordered_json launch_tweaks_to_json(const LaunchTweaks& t) {
  nlohmann::ordered_json j;
  j["gc"] = t.gc;
  j["prealloc"] = t.prealloc;
  j["utf8"] = t.utf8;
  j["fullscreen"] = t.fullscreen;
  j["width"] = core::nullable_json(t.width);
  j["height"] = core::nullable_json(t.height);
  j["customEnabled"] = t.custom_enabled;
  j["jvmArgs"] = t.jvm_args;
  j["gameArgs"] = t.game_args;
  return j;
}

// The first bad value ends the reading with its error; unknown keys are ignored. Any string is
// accepted for gc, and apply_launch_tweaks adds no collector arguments for one it does not know.
Result<LaunchTweaks> launch_tweaks_from_json(const json& j) {
  if (!j.is_object()) return fail(core::json_type_error(j, "struct LaunchTweaks"));
  LaunchTweaks t;
  TRY(read_text(j, "gc", t.gc));
  TRY(read_bool(j, "prealloc", t.prealloc));
  TRY(read_bool(j, "utf8", t.utf8));
  TRY(read_bool(j, "fullscreen", t.fullscreen));
  TRY(read_u32(j, "width", t.width));
  TRY(read_u32(j, "height", t.height));
  TRY(read_bool(j, "customEnabled", t.custom_enabled));
  TRY(read_text(j, "jvmArgs", t.jvm_args));
  TRY(read_text(j, "gameArgs", t.game_args));
  return t;
}

std::filesystem::path launch_tweaks_path_in(const std::filesystem::path& settings) {
  return settings / "launch-tweaks.json";
}

LaunchTweaks load_launch_tweaks() {
  auto dir = settings_dir();
  if (!dir) return {};
  auto text = core::read_file(launch_tweaks_path_in(*dir));
  if (!text) return {};
  auto parsed = core::parse_json(*text);
  if (!parsed) return {};
  // One value of the wrong type gives up the whole file for the defaults, not just that field.
  auto t = launch_tweaks_from_json(*parsed);
  return t ? *t : LaunchTweaks{};
}

Result<void> save_launch_tweaks(const LaunchTweaks& t) {
  auto dir = TRY(settings_dir());
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(io_error_text(ec));
  return core::save_json_atomic(launch_tweaks_path_in(dir), launch_tweaks_to_json(t));
}

// Quotes may open in the middle of a token: -Da="x y" becomes the single argument -Da=x y. There
// is no escape character, so backslashes in Windows paths stay as typed. An unclosed quote runs to
// the end of the text, and an empty pair of quotes yields no argument.
std::vector<std::string> split_launch_args(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  bool in_token = false, quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      in_token = true;
      continue;
    }
    if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      if (in_token && !cur.empty()) out.push_back(cur);
      cur.clear();
      in_token = false;
      continue;
    }
    cur += c;
    in_token = true;
  }
  if (in_token && !cur.empty()) out.push_back(cur);
  return out;
}

// Sorts both texts into accepted, refused and warned arguments. For jvm_args "-Xmx4G -Dx=1
// -javaagent:a.jar" it refuses the first as "memory", accepts the second, and both accepts the
// third and lists it as a warning.
LaunchTweaksCheck classify_launch_args(const LaunchTweaks& t) {
  LaunchTweaksCheck c;
  auto jvm = split_launch_args(t.jvm_args);
  for (std::size_t i = 0; i < jvm.size(); ++i) {
    const std::string& a = jvm[i];
    std::string reason = jvm_reason(a);
    if (reason.empty()) {
      c.jvm.push_back(a);
    } else if (reason == "agent") {
      c.jvm.push_back(a);
      c.warnings.push_back({a, reason});
    } else if (reason == "classpath" && !a.contains('=') && i + 1 < jvm.size() &&
               !jvm[i + 1].starts_with("-")) {
      // "-cp x.jar": the path goes with its option.
      c.rejected.push_back({a + " " + jvm[i + 1], reason});
      ++i;
    } else {
      c.rejected.push_back({a, reason});
    }
  }
  auto game = split_launch_args(t.game_args);
  for (std::size_t i = 0; i < game.size(); ++i) {
    const std::string& a = game[i];
    if (!a.starts_with("-")) {
      c.rejected.push_back({a, "notOption"});
      continue;
    }
    // "--uuid=1" is judged as "--uuid", but the whole token is what gets reported.
    std::string name = a.substr(0, a.find('='));
    std::string reason = game_option_reason(name);
    // The next token counts as a value only when this one has no "=" and the next does not begin
    // with "-".
    const bool has_value = !a.contains('=') && i + 1 < game.size() && !game[i + 1].starts_with("-");
    if (!reason.empty()) {
      // "--demo" takes no value, so a word after it is left for the next round, where it is
      // refused as "notOption".
      if (has_value && name != "--demo") {
        c.rejected.push_back({a + " " + game[i + 1], reason});
        ++i;
      } else {
        c.rejected.push_back({a, reason});
      }
      continue;
    }
    c.game.push_back(a);
    // The value is taken along here, or the next round would refuse it as a bare word: "--server
    // host" passes as two arguments. After a single-dash option the following word is not taken.
    if (has_value && a.starts_with("--")) c.game.push_back(game[++i]);
  }
  return c;
}

nlohmann::ordered_json launch_tweaks_check_to_json(const LaunchTweaksCheck& c) {
  auto list = [](const std::vector<RejectedArg>& v) {
    auto arr = nlohmann::ordered_json::array();
    for (const auto& r : v) {
      nlohmann::ordered_json o;
      o["arg"] = r.arg;
      o["reason"] = r.reason;
      arr.push_back(std::move(o));
    }
    return arr;
  };
  nlohmann::ordered_json j;
  j["jvm"] = c.jvm;
  j["game"] = c.game;
  j["rejected"] = list(c.rejected);
  j["warnings"] = list(c.warnings);
  return j;
}

std::string launch_tweaks_changed_line(const LaunchTweaks& t) {
  auto b = [](bool v) { return v ? "true" : "false"; };
  // A size is shown only when both width and height are set; one alone reads as the game's own
  // size.
  std::string window = t.width && t.height
                           ? std::to_string(*t.width) + "×" + std::to_string(*t.height)
                           : "как в игре";
  return "Параметры запуска изменены: сборщик «" + (t.gc.empty() ? std::string("auto") : t.gc) +
         "», сразу выделять память " + b(t.prealloc) + ", UTF-8 " + b(t.utf8) + ", весь экран " +
         b(t.fullscreen) + ", окно " + window + ", свои параметры " + b(t.custom_enabled) +
         " (Java: «" + trim(t.jvm_args) + "», Minecraft: «" + trim(t.game_args) + "»)";
}

std::vector<std::string> AppliedTweaks::jvm() const {
  std::vector<std::string> out = memory_jvm;
  out.insert(out.end(), trial_jvm.begin(), trial_jvm.end());
  return out;
}

// Without memory_mb there is no -Xmx, and prealloc has no effect. With 4096 and prealloc on,
// memory_jvm holds -Xmx4096M and -Xms4096M, so the heap starts at its full size. Nullopt tweaks
// keep only the -Xmx.
AppliedTweaks apply_launch_tweaks(const std::optional<LaunchTweaks>& tweaks,
                                  std::optional<std::uint32_t> memory_mb,
                                  std::optional<std::uint32_t> java_major) {
  AppliedTweaks a;
  if (memory_mb) a.memory_jvm.push_back("-Xmx" + std::to_string(*memory_mb) + "M");
  if (!tweaks) return a;
  const LaunchTweaks& t = *tweaks;
  if (t.prealloc && memory_mb) {
    a.memory_jvm.push_back("-Xms" + std::to_string(*memory_mb) + "M");
    a.own_launch_args = true;
  }
  if (t.gc == "g1") {
    // The unlock option has to stand before the experimental G1 options, such as G1NewSizePercent,
    // or Java refuses them.
    a.trial_jvm.insert(a.trial_jvm.end(), {"-XX:+UseG1GC", "-XX:+UnlockExperimentalVMOptions",
                                           "-XX:G1NewSizePercent=20", "-XX:G1ReservePercent=20",
                                           "-XX:MaxGCPauseMillis=50", "-XX:G1HeapRegionSize=32M"});
    a.own_launch_args = true;
  } else if (t.gc == "zgc") {
    // An unknown Java version is not held back here: ZGC is requested and the trial run shows
    // whether that Java takes it.
    if (java_major && *java_major < 17) {
      a.notes.push_back("Параметры запуска: ZGC нужна Java 17+, на Java " +
                        std::to_string(*java_major) + " беру обычный сборщик");
    } else {
      a.trial_jvm.push_back("-XX:+UseZGC");
      a.own_launch_args = true;
    }
  }
  // UTF-8 alone does not set own_launch_args, unlike the collector, prealloc and accepted custom
  // arguments.
  if (t.utf8)
    a.trial_jvm.insert(a.trial_jvm.end(), {"-Dfile.encoding=UTF-8", "-Dstdout.encoding=UTF-8",
                                           "-Dstderr.encoding=UTF-8"});
  a.fullscreen = t.fullscreen;
  a.width = t.width;
  a.height = t.height;
  if (t.custom_enabled) {
    // The texts are classified again on each launch, so refused arguments in a saved file never
    // reach the command line. Custom Java arguments join the trial list; game arguments do not,
    // since only the game could judge them.
    auto check = classify_launch_args(t);
    if (!check.jvm.empty() || !check.game.empty()) a.own_launch_args = true;
    a.trial_jvm.insert(a.trial_jvm.end(), check.jvm.begin(), check.jvm.end());
    a.game = check.game;
  }
  return a;
}

Result<std::optional<BadLaunchArgs>> try_jvm_args(const std::filesystem::path& java,
                                                  const std::vector<std::string>& args) {
  // With nothing to try no process is started, which spares the launch a Java start.
  if (args.empty()) return std::nullopt;
  platform::ProcessSpec spec;
  spec.program = java;
  spec.args = args;
  // "-version" makes Java start its virtual machine with the given options, print its version and
  // exit without needing a main class.
  spec.args.push_back("-version");
  auto out = platform::run_process(spec, std::chrono::seconds(15));
  if (!out) return fail("Не удалось запустить Java (" + java.string() + "): " + out.error());
  if (out->exit_code == 0) return std::nullopt;
  std::string detail;
  // Error output is searched before standard output, and the first line that is neither blank nor
  // one of the two generic endings wins. From "Unrecognized VM option 'Foo'" followed by "Error:
  // Could not create the Java Virtual Machine." the player sees the first line.
  for (const std::string* stream : {&out->err, &out->out}) {
    std::size_t pos = 0;
    while (detail.empty() && pos < stream->size()) {
      auto end = stream->find('\n', pos);
      // Trimming also drops the carriage return of Windows line ends, without which the exact
      // comparisons below would not match.
      std::string line = trim(stream->substr(pos, end == std::string::npos ? end : end - pos));
      pos = end == std::string::npos ? stream->size() : end + 1;
      if (line.empty() || line == "Error: Could not create the Java Virtual Machine." ||
          line == "Error: A fatal exception has occurred. Program will exit.")
        continue;
      detail = line;
    }
    if (!detail.empty()) break;
  }
  // When both streams hold nothing telling, the exit code stands in, so a refusal always carries
  // some text.
  if (detail.empty()) detail = "Java завершилась с кодом " + std::to_string(out->exit_code);
  return BadLaunchArgs{detail};
}

}  // namespace vorn
