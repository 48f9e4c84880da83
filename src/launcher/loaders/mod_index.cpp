/*
 * Builds an index of the mods folder by opening each jar and reading the metadata files it
 * carries. For each jar the readers collect ids and mixin config names into one JarMods, which is
 * then merged into the index. The first jar to bring an id keeps it, so the jars are sorted first
 * to make the outcome repeatable. Mixins are assigned after the merge, because their owner is
 * looked up among the mods already accepted. Metadata that cannot be read adds nothing; only a jar
 * that does not open is reported.
 */
#include "launcher/loaders/mod_index.h"

#include <algorithm>
#include <system_error>

#include "core/archive.h"
#include "core/fs_util.h"
#include "core/json.h"
#include "core/text.h"
#include "launcher/loaders/mods_toml.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Metadata files are small; anything larger is not read.
constexpr std::uint64_t kMaxMetadataBytes = 1 << 20;

// What one jar declares, gathered from all its metadata files before the merge into the index.
struct JarMods {
  std::vector<ModInfo> mods;
  std::vector<std::string> mixins;
};

std::optional<std::string> read_small(const core::ZipReader& zip, std::string_view name) {
  for (const auto& e : zip.entries())
    if (e.name == name) {
      if (e.size > kMaxMetadataBytes) return std::nullopt;
      auto text = zip.read(name);
      return text ? std::optional<std::string>(std::move(*text)) : std::nullopt;
    }
  return std::nullopt;
}

// A mixin list entry: "x.mixins.json" or {"config": "x.mixins.json", ...}.
void add_mixins(const json& value, std::vector<std::string>& out) {
  // Takes both entry forms. A value that is no list is treated as a list of one.
  auto add_one = [&](const json& v) {
    if (v.is_string()) out.push_back(v.get<std::string>());
    if (const json* c = core::json_member(v, "config"); c && c->is_string())
      out.push_back(c->get<std::string>());
  };
  if (value.is_array())
    for (const auto& v : value) add_one(v);
  else
    add_one(value);
}

void read_fabric(const std::string& text, const std::string& file, JarMods& out) {
  auto doc = core::parse_json(text);
  if (!doc || !doc->is_object()) return;
  std::string id = core::json_string(*doc, "id");
  // Without an id there is nothing to own the mixins, so this file's mixin list is left unread
  // too.
  if (id.empty()) return;
  std::string name = core::json_string(*doc, "name", id);
  out.mods.push_back({id, name, file});
  // Each alias under "provides" becomes an entry of its own with the same name and file, so
  // looking up an alias also leads to this jar.
  if (const json* provides = core::json_array(*doc, "provides"))
    for (const auto& p : *provides)
      if (p.is_string()) out.mods.push_back({p.get<std::string>(), name, file});
  if (const json* mixins = core::json_member(*doc, "mixins")) add_mixins(*mixins, out.mixins);
}

void read_quilt(const std::string& text, const std::string& file, JarMods& out) {
  auto doc = core::parse_json(text);
  if (!doc) return;
  const json* loader = core::json_object(*doc, "quilt_loader");
  if (!loader) return;
  std::string id = core::json_string(*loader, "id");
  if (id.empty()) return;
  std::string name = id;
  // Quilt keeps the display name one level down, in "metadata"; the id stands in when it is
  // absent.
  if (const json* meta = core::json_object(*loader, "metadata"))
    name = core::json_string(*meta, "name", id);
  out.mods.push_back({id, name, file});
  if (const json* mixin = core::json_member(*doc, "mixin")) add_mixins(*mixin, out.mixins);
}

// The [[mods]] entries (the display name, else the id) and the [[mixins]] configs; a file that
// is no TOML gives nothing, as an unreadable fabric.mod.json does.
void add_mods_toml(const std::string& text, const std::string& file, JarMods& out) {
  auto toml = read_mods_toml(text);
  if (!toml) return;
  for (auto& mod : toml->mods) {
    if (mod.id.empty()) continue;
    // The name may be a copy of the id, so it has to be taken before the id is moved away.
    std::string name = mod.display_name.value_or(mod.id);
    out.mods.push_back({std::move(mod.id), std::move(name), file});
  }
  for (auto& config : toml->mixins) out.mixins.push_back(std::move(config));
}

// "MixinConfigs: a.mixins.json,b.mixins.json" of the jar manifest (72-byte lines continued by a
// leading space).
void read_manifest(const std::string& text, JarMods& out) {
  // Undoes the line folding. Each new line is put in with a newline before it, so the key search
  // below matches only at a line start, the first line included. "MixinConfigs: a.mix" followed by
  // " ins.json" becomes "\nMixinConfigs: a.mixins.json".
  std::string joined;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, (nl == std::string::npos ? text.size() : nl) - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == ' ')
      joined += line.substr(1);
    else
      joined += "\n" + line;
  }
  std::size_t at = joined.find("\nMixinConfigs:");
  if (at == std::string::npos) return;
  // 14 is the length of "\nMixinConfigs:", newline and colon included.
  std::size_t start = at + 14;
  std::string value = joined.substr(start, joined.find('\n', start) - start);
  // pos may equal the size after a trailing comma; substr still accepts that and gives an empty
  // part, which is dropped.
  for (std::size_t pos = 0; pos <= value.size();) {
    std::size_t comma = value.find(',', pos);
    std::string part =
        value.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    // On a part of blanks only, this erases everything; the next line then gets npos + 1, which is
    // 0, and works on an empty text.
    part.erase(0, part.find_first_not_of(" \t"));
    part.erase(part.find_last_not_of(" \t") + 1);
    if (!part.empty()) out.mixins.push_back(part);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
}

}  // namespace

// The pointer goes into `mods` and is invalid once that vector grows.
const ModInfo* ModIndex::find(std::string_view id) const {
  auto it = std::ranges::find(mods, id, &ModInfo::id);
  return it == mods.end() ? nullptr : &*it;
}

// Gives the first mod kept from the jar, which read_mod_index uses as the owner of its mixins.
const ModInfo* ModIndex::by_file(std::string_view file) const {
  auto it = std::ranges::find(mods, file, &ModInfo::file);
  return it == mods.end() ? nullptr : &*it;
}

ModIndex read_mod_index(const fs::path& mods_dir) {
  ModIndex index;
  std::error_code ec;
  fs::directory_iterator it(mods_dir, ec);
  if (ec) return index;
  std::vector<fs::path> jars;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // The suffix must end the name, so "a.jar.disabled" is left out.
    if (core::ascii_lower(name).ends_with(".jar") && core::is_file_following(it->path()))
      jars.push_back(it->path());
  }
  // Directory order is unspecified. Without the sort, which jar keeps a duplicate id could change
  // from run to run.
  std::ranges::sort(jars);
  for (const auto& jar : jars) {
    const std::string file = jar.filename().string();
    auto zip = core::ZipReader::open(jar);
    if (!zip) {
      index.unreadable.push_back(file);
      continue;
    }
    JarMods found;
    // The order of the readers matters: the first id found comes first in `found`, so in a jar
    // with several formats the Fabric id is preferred as mixin owner.
    if (auto t = read_small(*zip, "fabric.mod.json")) read_fabric(*t, file, found);
    if (auto t = read_small(*zip, "quilt.mod.json")) read_quilt(*t, file, found);
    for (const char* toml : {"META-INF/mods.toml", "META-INF/neoforge.mods.toml"})
      if (auto t = read_small(*zip, toml)) add_mods_toml(*t, file, found);
    if (auto t = read_small(*zip, "META-INF/MANIFEST.MF")) read_manifest(*t, found);
    for (auto& mod : found.mods)
      if (!index.find(mod.id)) index.mods.push_back(std::move(mod));
    // A jar whose ids were all taken by earlier jars has no entry here, so its mixins get no
    // owner. emplace likewise keeps the first owner of a config name.
    if (const ModInfo* owner = index.by_file(file))
      for (const auto& mixin : found.mixins) index.mixin_owner.emplace(mixin, owner->id);
  }
  return index;
}

}  // namespace vorn
