#include "launcher/import/sources/prism.h"

#include <glib.h>

#include "core/fs_util.h"
#include "core/json.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "launcher/import/foreign_files.h"
#include "platform/platform.h"

namespace vorn {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct ComponentLoader {
  std::string_view uid;
  FoundLoader loader;
};

constexpr ComponentLoader kComponentLoaders[] = {
    {"net.minecraftforge", FoundLoader::Forge},
    {"net.neoforged", FoundLoader::NeoForge},
    {"net.fabricmc.fabric-loader", FoundLoader::Fabric},
    {"org.quiltmc.quilt-loader", FoundLoader::Quilt},
};

void append_code_point(std::string& out, char32_t c) {
  char buffer[6];
  const int n = g_unichar_to_utf8(static_cast<gunichar>(c), buffer);
  out.append(buffer, static_cast<std::size_t>(n));
}

// Version facts from mmc-pack.json's components: the last match wins, for the game and,
// separately, for the loader.
FoundVersion pack_version(const json& pack) {
  std::optional<std::string> game, loader_version;
  FoundLoader loader = FoundLoader::None;
  if (const json* components = core::json_array(pack, "components")) {
    for (const json& c : *components) {
      const std::string uid = core::json_string(c, "uid");
      std::optional<std::string> version = core::json_opt_string(c, "version");
      if (!version) version = core::json_opt_string(c, "cachedVersion");
      if (uid == "net.minecraft") {
        game = version;
        continue;
      }
      for (const ComponentLoader& row : kComponentLoaders)
        if (uid == row.uid) loader = row.loader, loader_version = version;
    }
  }
  return found_version(game, loader, loader_version);
}

}  // namespace

PrismFamilySource PrismFamilySource::prism() {
  using B = RootPlace::Base;
  return PrismFamilySource(
      LauncherKind::Prism,
      {{B::Roaming, "PrismLauncher"},
       {B::Home, ".var/app/org.prismlauncher.PrismLauncher/data/PrismLauncher"},
       {B::Roaming, "PolyMC"}},
      {"prismlauncher.cfg", "polymc.cfg"});
}

PrismFamilySource PrismFamilySource::multimc() {
  using B = RootPlace::Base;
  // The portable folder people unpack into their home, and the Debian package's folder.
  return PrismFamilySource(LauncherKind::MultiMC, {{B::Home, "MultiMC"}, {B::Roaming, "multimc"}},
                           {"multimc.cfg"});
}

std::vector<fs::path> PrismFamilySource::candidate_roots() const {
  std::vector<fs::path> out;
  for (const RootPlace& place : roots_) {
    const fs::path base = place.base == RootPlace::Base::Roaming ? platform::roaming_data_dir()
                                                                 : platform::home_dir();
    if (!base.empty()) out.push_back(base / place.relative);
  }
  return out;
}

std::vector<fs::path> PrismFamilySource::instance_dirs(const fs::path& root) const {
  std::vector<fs::path> out;
  for (const std::string& cfg : cfg_names_) {
    auto text = read_foreign_text(root / cfg);
    if (!text) continue;
    // The launcher's own setting is honoured wherever it points.
    if (auto dir = ini_value(*text, "InstanceDir"))
      out.push_back(fs::path(*dir).is_absolute() ? fs::path(*dir) : root / *dir);
    break;
  }
  out.push_back(root / "instances");
  out.push_back(root);
  return out;
}

std::optional<FoundInstance> PrismFamilySource::read_instance(const fs::path& folder) const {
  auto cfg = read_foreign_text(folder / "instance.cfg");
  if (!cfg) return std::nullopt;
  // Prism plays in "minecraft" and falls back to ".minecraft" only when that alone exists;
  // a game folder that links out of the instance is not followed.
  std::optional<fs::path> game;
  for (const char* sub : {"minecraft", ".minecraft"})
    if (is_dir_inside(folder / sub, folder)) {
      game = folder / sub;
      break;
    }
  if (!game) return std::nullopt;
  const std::string name = ini_value(*cfg, "name").value_or("");
  auto pack = read_json_file(folder / "mmc-pack.json");
  const FoundVersion version = pack ? pack_version(*pack) : empty_found_version();
  return describe_found_instance(kind_, canonical_path_text(folder), name, *game, version);
}

std::optional<std::string> ini_value(std::string_view text, std::string_view key) {
  for (std::string_view line : core::text_lines(text)) {
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (core::trim_unicode(line.substr(0, eq)) != key) continue;
    std::string value = decode_ini_value(core::trim_unicode(line.substr(eq + 1)));
    if (value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::string decode_ini_value(std::string_view raw) {
  // Qt quotes a whole value that holds a comma, a semicolon or blanks at its edges, and
  // writes a leading "@" twice (a single one would mark a typed value).
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"')
    raw = raw.substr(1, raw.size() - 2);
  if (raw.starts_with("@@")) raw.remove_prefix(1);
  std::string out;
  char16_t high = 0;  // a UTF-16 high surrogate waiting for its pair
  auto code_unit = [&](std::uint32_t u) {
    if (u >= 0xD800 && u <= 0xDBFF) {
      high = static_cast<char16_t>(u);
      return;
    }
    if (u >= 0xDC00 && u <= 0xDFFF && high) u = 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00);
    high = 0;
    if (u <= 0x10FFFF && !(u >= 0xD800 && u <= 0xDFFF)) append_code_point(out, u);
  };
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c != '\\' || i + 1 == raw.size()) {
      out += c;
      continue;
    }
    const char e = raw[++i];
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'v':
        out += '\v';
        break;
      case 'x': {
        std::uint32_t u = 0;
        std::size_t digits = 0;
        while (i + 1 < raw.size() && core::hex_digit_value(raw[i + 1]) >= 0 && digits < 8) {
          u = u * 16 + static_cast<std::uint32_t>(core::hex_digit_value(raw[++i]));
          ++digits;
        }
        if (digits) code_unit(u);
        break;
      }
      // "\\", "\"", "\#" (MultiMC's escape for the comment sign) and anything else: the
      // character itself.
      default:
        out += e;
    }
  }
  return out;
}

}  // namespace vorn
