/*
 * Keeps the launcher's settings in config.properties and converts them to and from JSON. One table
 * pairs each key with its HomePersist member and kind, and the four readers and writers walk it,
 * so text and JSON share the same keys. Loading parses the file, or converts an older home.json
 * (or plain defaults) when the file is missing, and makes sure there is a nick. Loading and saving
 * hold the same mutex, and a load may save while it holds it, so that lock has to be re-entrant.
 */
#include "launcher/base/launcher_settings.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <random>
#include <variant>

#include "core/json.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "launcher/base/storage.h"

namespace vorn {
namespace {

using TextField = std::optional<std::string> HomePersist::*;
using BoolField = bool HomePersist::*;

struct NicksField {};
struct MemoryField {};
// The fallback is what a missing key means in config.properties, and a flag equal to it is not
// written there. JSON reading does not use it: there a missing key keeps the member's initial
// value.
struct FlagField {
  BoolField member;
  bool fallback;
};

using FieldRef = std::variant<NicksField, TextField, FlagField, MemoryField>;

// The alternative held in the variant selects the parsing and writing rules. A new kind of field
// needs a branch in each std::visit below, or the code does not compile.
struct FieldSpec {
  std::string_view key;
  FieldRef field;
};

// The 21 keys in declared order.
const std::vector<FieldSpec>& fields() {
  // A new setting of an existing kind needs only a row here. The order shows in the JSON output
  // and decides which bad key is reported first; the properties text is sorted instead.
  static const std::vector<FieldSpec> table = {
      {"nicks", NicksField{}},
      {"selectedNick", &HomePersist::selected_nick},
      {"selectedVersionId", &HomePersist::selected_version_id},
      {"minecraftDirectory", &HomePersist::minecraft_directory},
      {"useCustomJava", FlagField{&HomePersist::use_custom_java, false}},
      {"customJavaExecutable", &HomePersist::custom_java_executable},
      {"javaVendor", &HomePersist::java_vendor},
      {"discordRichPresenceDisabled",
       FlagField{&HomePersist::discord_rich_presence_disabled, false}},
      {"discordShowLauncherVersion", FlagField{&HomePersist::discord_show_launcher_version, true}},
      {"discordShowLauncherNick", FlagField{&HomePersist::discord_show_launcher_nick, true}},
      {"discordShowPlayingVersion", FlagField{&HomePersist::discord_show_playing_version, true}},
      {"discordShowPlayingNick", FlagField{&HomePersist::discord_show_playing_nick, true}},
      {"discordShowModloaderIcons", FlagField{&HomePersist::discord_show_modloader_icons, true}},
      {"versionsShowReleasesOnly", FlagField{&HomePersist::versions_show_releases_only, false}},
      {"versionsHideModLoaders", FlagField{&HomePersist::versions_hide_mod_loaders, false}},
      {"memoryMb", MemoryField{}},
      {"selectedAccount", &HomePersist::selected_account},
      {"closeToTray", FlagField{&HomePersist::close_to_tray, false}},
      {"hideWhileGaming", FlagField{&HomePersist::hide_while_gaming, false}},
      {"gpuHighPerformance", FlagField{&HomePersist::gpu_high_performance, true}},
      {"javaAutoUpdate", FlagField{&HomePersist::java_auto_update, true}},
  };
  return table;
}

// Merges several lambdas into one visitor, so that std::visit picks the branch by the type of the
// field.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

constexpr std::uint32_t kMinMemoryMb = 512;

// Undoes escape_property_value in a single pass, so an escaped backslash is never taken for the
// start of the next escape: the four characters \\\\n would give two backslashes and an n, not a
// line break.
std::string unescape_property_value(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    // A backslash that ends the value has nothing to escape and stays as it is.
    if (c != '\\' || i + 1 == raw.size()) {
      out += c;
      continue;
    }
    char next = raw[i + 1];
    switch (next) {
      case '=':
        out += '=';
        break;
      case '\\':
        out += '\\';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      // An unknown escape keeps both characters, so a hand-typed D:\Games comes through unchanged,
      // while D:\new would get a line break at \n.
      default:
        out += c;
        out += next;
    }
    ++i;
  }
  return out;
}

// Takes a whole decimal number with an optional plus sign. "+4096" gives 4096; "2048M", "-1",
// "511" and a number beyond 32 bits all give nothing, which means memory is not chosen.
std::optional<std::uint32_t> parse_memory(std::string_view v) {
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty() || v.front() < '0' || v.front() > '9') return std::nullopt;
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  if (n < kMinMemoryMb) return std::nullopt;
  return n;
}

// One generator per thread, so drawing needs no lock.
thread_local std::mt19937_64 t_rng{std::random_device{}()};

// Gives an index from 0 to n - 1. n must not be zero, because n - 1 would wrap to the largest
// value.
std::size_t draw(std::size_t n) {
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(t_rng);
}

bool nick_ok(std::string_view nick) {
  if (nick.size() < 3 || nick.size() > 16) return false;
  return std::all_of(nick.begin(), nick.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

bool ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The 21 keys of a JSON object (home.json, the state of home_save): missing keys keep the
// defaults, other keys are ignored. The error names the key and what was wrong with its value.
Result<HomePersist> read_home_persist_fields(const nlohmann::json& doc) {
  HomePersist out;
  for (const auto& spec : fields()) {
    const nlohmann::json* found = core::json_member(doc, spec.key);
    if (!found) continue;
    const nlohmann::json& v = *found;
    // Each branch reports through this string, as a visitor lambda cannot return from the outer
    // function. The first key with a problem ends the read, and the partly filled settings are
    // dropped.
    std::string problem;
    std::visit(Overloaded{
                   [&](NicksField) {
                     if (!v.is_array())
                       return void(problem = core::json_type_error(v, "a sequence"));
                     for (const auto& item : v) {
                       if (!item.is_string())
                         return void(problem = core::json_type_error(item, "a string"));
                       out.nicks.push_back(item.get<std::string>());
                     }
                   },
                   [&](TextField f) {
                     // Null counts as not set for text and memory, whereas a null flag or a null
                     // nick list is an error.
                     if (v.is_null()) return;
                     if (!v.is_string())
                       return void(problem = core::json_type_error(v, "a string"));
                     out.*f = v.get<std::string>();
                   },
                   [&](FlagField f) {
                     if (!v.is_boolean())
                       return void(problem = core::json_type_error(v, "a boolean"));
                     out.*(f.member) = v.get<bool>();
                   },
                   [&](MemoryField) {
                     if (v.is_null()) return;
                     // The range is checked before the cast, so 4294967296 is refused rather than
                     // cut to 0. Negative and too large integers get the range message, fractions
                     // and other types the type message. The 512 minimum is not applied here.
                     if (v.is_number_unsigned() && v.get<std::uint64_t>() <= 0xFFFFFFFFull)
                       out.memory_mb = static_cast<std::uint32_t>(v.get<std::uint64_t>());
                     else if (v.is_number_integer())
                       problem = "invalid value: integer `" + v.dump() + "`, expected u32";
                     else
                       problem = core::json_type_error(v, "u32");
                   },
               },
               spec.field);
    if (!problem.empty()) return fail(std::string(spec.key) + ": " + problem);
  }
  return out;
}

// home.json: the older form in the data root. Nothing when it is not there.
Result<std::optional<HomePersist>> read_home_json() {
  fs::path root = TRY(data_root_dir());
  fs::path file = root / "home.json";
  std::error_code ec;
  // Absence is a normal answer, but a file that exists and cannot be read or parsed is an error.
  // The caller then stops instead of replacing the player's settings with defaults.
  if (!fs::exists(fs::status(file, ec))) return std::optional<HomePersist>{};
  std::string text = TRY(core::read_file(file));
  nlohmann::json doc = TRY(core::parse_json_strict(text));
  if (!doc.is_object())
    return fail("home.json: " + core::json_type_error(doc, "struct HomePersist"));
  auto read = read_home_persist_fields(doc);
  if (!read) return fail("home.json: " + read.error());
  // Below the minimum, memory counts as not chosen, as it does in config.properties.
  if (read->memory_mb && *read->memory_mb < kMinMemoryMb) read->memory_mb.reset();
  return std::optional<HomePersist>(std::move(*read));
}

Result<fs::path> config_path() {
  fs::path dir = TRY(settings_dir());
  return dir / "config.properties";
}

// Builds the first config.properties from home.json, or from defaults when there is none, and
// gives it a nick if it has none.
Result<HomePersist> convert_older_settings() {
  auto older = TRY(read_home_json());
  HomePersist settings = older ? *older : HomePersist{};
  generate_default_nick(settings);
  TRY(save_launcher_settings(settings));
  // Removed only after the save succeeded, so a failed conversion leaves the old file for the next
  // try. A failed removal is ignored: once config.properties exists, loading no longer looks at
  // home.json.
  if (older) {
    fs::path root = TRY(data_root_dir());
    std::error_code ec;
    fs::remove(root / "home.json", ec);
  }
  return settings;
}

}  // namespace

core::RecordMutex& launcher_settings_mutex() {
  // Allocated once and never deleted, so the mutex stays usable while other static objects are
  // destroyed at exit. The callback gives no path when the settings folder cannot be determined.
  static auto* m = new core::RecordMutex([]() -> std::optional<fs::path> {
    auto file = config_path();
    if (!file) return std::nullopt;
    return *file;
  });
  return *m;
}

// Keeps a value on one line of the file, since a raw line break would start a new entry. For
// example, a=b\c becomes a\=b\\c, and unescape_property_value turns it back.
std::string escape_property_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '=':
        out += "\\=";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Never fails: lines without an equals sign and unknown keys are skipped, and an unusable memory
// value counts as not chosen. The caller checks beforehand that the text is UTF-8.
HomePersist parse_settings_properties(std::string_view text) {
  // Notepad and friends put a byte-order mark before the first key.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::map<std::string, std::string, std::less<>> pairs;
  for (std::string_view line : core::text_lines(text)) {
    line = core::trim_unicode(line);
    if (line.empty() || line.front() == '#' || line.front() == '!') continue;
    // The first equals sign splits the line, so later ones belong to the value, escaped or not.
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key(core::trim_unicode(line.substr(0, eq)));
    // The raw value is trimmed before unescaping, and when a key is repeated the last line wins.
    pairs[key] = unescape_property_value(core::trim_unicode(line.substr(eq + 1)));
  }

  HomePersist out;
  for (const auto& spec : fields()) {
    auto it = pairs.find(spec.key);
    const std::string* value = it == pairs.end() ? nullptr : &it->second;
    std::visit(Overloaded{
                   [&](NicksField) {
                     if (!value) return;
                     // Splits at commas and drops blank pieces: "Ann, ,Bob" gives two nicks. When
                     // no comma is left, the npos length makes substr take the whole remainder.
                     std::string_view rest = *value;
                     while (true) {
                       std::size_t comma = rest.find(',');
                       std::string_view piece = core::trim_unicode(rest.substr(0, comma));
                       if (!piece.empty()) out.nicks.emplace_back(piece);
                       if (comma == std::string_view::npos) break;
                       rest.remove_prefix(comma + 1);
                     }
                   },
                   [&](TextField f) {
                     // Trimmed a second time because unescaping can put line breaks at the ends. A
                     // value that is blank after this leaves the member unset.
                     if (!value) return;
                     std::string v = core::trim_unicode_copy(*value);
                     if (f == &HomePersist::custom_java_executable)
                       v = strip_verbatim_prefix_text(v);
                     if (!v.empty()) out.*f = std::move(v);
                   },
                   [&](FlagField f) {
                     // Anything unclear falls back to the default. A flag that is off by default
                     // turns on only for "true" in any letter case, so "1" leaves it off.
                     if (!f.fallback) {
                       out.*(f.member) = value && core::ascii_iequals(*value, "true");
                     } else {
                       // A flag that is on by default turns off only for "0", "no" or "false";
                       // "off" or an empty value leaves it on.
                       out.*(f.member) =
                           !(value && (*value == "0" || core::ascii_iequals(*value, "no") ||
                                       core::ascii_iequals(*value, "false")));
                     }
                   },
                   [&](MemoryField) {
                     if (value) out.memory_mb = parse_memory(*value);
                   },
               },
               spec.field);
  }
  return out;
}

// Writes only what differs from the state parse_settings_properties gives for a missing key, so
// defaults take no line in the file.
std::string settings_properties_text(const HomePersist& s) {
  std::vector<std::string> lines;
  for (const auto& spec : fields()) {
    std::string key(spec.key);
    std::visit(Overloaded{
                   [&](NicksField) {
                     if (s.nicks.empty()) return;
                     std::string line = key + "=";
                     for (std::size_t i = 0; i < s.nicks.size(); ++i) {
                       if (i) line += ',';
                       line += escape_property_value(s.nicks[i]);
                     }
                     lines.push_back(std::move(line));
                   },
                   [&](TextField f) {
                     const auto& v = s.*f;
                     if (!v) return;
                     // Only this path is trimmed before writing, and a blank one is left out,
                     // matching the check in save_launcher_settings.
                     std::string text =
                         f == &HomePersist::minecraft_directory ? core::trim_unicode_copy(*v) : *v;
                     if (!text.empty()) lines.push_back(key + "=" + escape_property_value(text));
                   },
                   [&](FlagField f) {
                     bool v = s.*(f.member);
                     if (v != f.fallback) lines.push_back(key + "=" + (v ? "true" : "false"));
                   },
                   [&](MemoryField) {
                     // Memory under 512 is dropped without an error, because parse_memory would
                     // refuse it on the next load anyway.
                     if (s.memory_mb && *s.memory_mb >= kMinMemoryMb)
                       lines.push_back(key + "=" + std::to_string(*s.memory_mb));
                   },
               },
               spec.field);
  }
  // Sorting makes the text depend on the values alone, not on the order of the table.
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  if (text.empty()) text = "\n";
  return text;
}

// The lock is held from the check for the file to the last save, so two threads cannot both
// convert the old settings or each make up a different nick.
Result<HomePersist> load_launcher_settings() {
  std::lock_guard lock(launcher_settings_mutex());
  fs::path file = TRY(config_path());
  std::error_code ec;
  if (!fs::exists(fs::status(file, ec))) return convert_older_settings();
  std::string text = TRY(core::read_file(file));
  // Text that is not UTF-8 fails the load before anything is written, so the file stays as it was.
  if (!core::is_valid_utf8(text)) return fail(io_error_text(EILSEQ));
  HomePersist settings = parse_settings_properties(text);
  // The new nick is saved at once; otherwise each load would invent another one. If that save
  // fails, so does the load.
  if (settings.nicks.empty()) {
    generate_default_nick(settings);
    TRY(save_launcher_settings(settings));
  }
  return settings;
}

Result<void> save_launcher_settings(const HomePersist& settings) {
  std::lock_guard lock(launcher_settings_mutex());
  TRY(launcher_settings_mutex().across());
  // The resulting path is not used. The call is made for its failure, which ends the save while
  // the old settings file is still untouched.
  if (settings.minecraft_directory) {
    std::string_view dir = core::trim_unicode(*settings.minecraft_directory);
    if (!dir.empty()) TRY(games_root_dir(std::string(dir)));
  }
  fs::path file = TRY(config_path());
  // Readers on other threads see the old or the new file whole, never a truncated one.
  return core::write_file_atomic(file, settings_properties_text(settings));
}

// Joins one word from each list in random order: "frosty" and "panda" give FrostyPanda or
// PandaFrosty. The bounds passed to draw must follow the sizes of the lists.
std::string random_nick_candidate() {
  static constexpr std::string_view kFirst[25] = {
      "lunar",  "ivory",  "cobalt",  "amber",  "frosty", "nebula", "neon",  "dusty",   "velvet",
      "golden", "silent", "frozen",  "misty",  "ember",  "retro",  "turbo", "glacier", "shadow",
      "nexus",  "arctic", "crimson", "silver", "sonic",  "jade",   "onyx"};
  static constexpr std::string_view kSecond[25] = {
      "panda", "finch",  "moose",  "lark",  "otter", "thorn", "pulse", "orbit", "blink",
      "spire", "cipher", "relay",  "comet", "voxel", "drift", "delta", "flux",  "scout",
      "forge", "ember",  "quartz", "fable", "frost", "pixel", "lotus"};
  std::string a = core::capitalize_first(kFirst[draw(25)]);
  std::string b = core::capitalize_first(kSecond[draw(25)]);
  std::string nick = draw(2) == 0 ? b + a : a + b;
  if (nick.size() > 16) nick = std::string(core::utf8_prefix_chars(nick, 16));
  return nick;
}

// Keeps only ASCII letters, stops at 16 and pads a short result with random lowercase ones:
// "x9_Fox" gives "xFox", and "7a" gives "a" plus two random letters. The result therefore always
// passes nick_ok, though digits and underscores, which nick_ok allows, are lost.
std::string normalize_nick(std::string_view candidate) {
  std::string out;
  std::size_t start = 0;
  while (start < candidate.size() && !ascii_letter(candidate[start])) ++start;
  for (std::size_t i = start; i < candidate.size() && out.size() < 16; ++i)
    if (ascii_letter(candidate[i])) out += candidate[i];
  while (out.size() < 3) out += static_cast<char>('a' + draw(26));
  return out;
}

// Does nothing when there is already a nick, so it can be called on any settings.
void generate_default_nick(HomePersist& settings) {
  if (!settings.nicks.empty()) return;
  std::optional<std::string> nick;
  for (int attempt = 0; attempt < 120 && !nick; ++attempt) {
    std::string candidate = normalize_nick(random_nick_candidate());
    if (nick_ok(candidate)) nick = std::move(candidate);
  }
  if (!nick) nick = normalize_nick(random_nick_candidate());
  settings.nicks.push_back(*nick);
  // An existing selection is kept even though it is not in the list, which then holds only the
  // generated nick.
  if (!settings.selected_nick || settings.selected_nick->empty()) settings.selected_nick = *nick;
}

// Unlike the properties text, this writes flags even at their defaults, and the ordered JSON type
// keeps the keys in table order.
nlohmann::ordered_json home_persist_to_json(const HomePersist& s) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& spec : fields()) {
    std::string key(spec.key);
    std::visit(Overloaded{
                   [&](NicksField) { out[key] = s.nicks; },
                   [&](TextField f) {
                     const auto& v = s.*f;
                     // These three keys are present even when unset, as null. The other text
                     // fields and the memory are left out when unset.
                     bool always = f == &HomePersist::selected_nick ||
                                   f == &HomePersist::selected_version_id ||
                                   f == &HomePersist::selected_account;
                     if (v)
                       out[key] = *v;
                     else if (always)
                       out[key] = nullptr;
                   },
                   [&](FlagField f) { out[key] = s.*(f.member); },
                   [&](MemoryField) {
                     if (s.memory_mb) out[key] = *s.memory_mb;
                   },
               },
               spec.field);
  }
  return out;
}

Result<HomePersist> home_persist_from_json(const nlohmann::json& state) {
  if (!state.is_object()) return fail(core::json_type_error(state, "struct HomePersist"));
  // The nick list is the one required key, so an empty object is refused here, while
  // read_home_json accepts it. An empty list passes; no nick is generated at this point.
  if (!state.contains("nicks")) return fail("missing field `nicks`");
  return read_home_persist_fields(state);
}

}  // namespace vorn
