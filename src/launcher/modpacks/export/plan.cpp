/*
 * Sorts the collected files into a Modrinth pack or a server pack, and works out the game and
 * loader versions the pack names. Both planners go through the files in order and match each SHA-1
 * against the finished lookup, so hashing and lookup must come before them. Separately,
 * detect_instance_loader reads the version's own document, first its libraries and then its game
 * arguments, and mrpack_dependencies turns that result into the pack's dependencies.
 */
#include "launcher/modpacks/export/plan.h"

#include "core/fs_util.h"
#include "core/json.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/base/storage.h"
#include "launcher/instances/content.h"

namespace vorn {

using nlohmann::json;

namespace {

// Catalogue side texts as a pack writes them.
std::string pack_side(std::string_view side) {
  // Any other text, "unknown" included, becomes "required", so a side the catalogue leaves open
  // does not stop a file from being linked.
  if (side == "optional" || side == "unsupported") return std::string(side);
  return "required";
}

std::vector<std::string_view> loader_prefixes(std::string_view loader) {
  if (loader == "fabric") return {"net.fabricmc:fabric-loader:"};
  if (loader == "quilt") return {"org.quiltmc:quilt-loader:"};
  if (loader == "forge") return {"net.minecraftforge:forge:"};
  if (loader == "neoforge") return {"net.neoforged:neoforge:", "net.neoforged:forge:"};
  return {};
}

std::optional<std::string> loader_argument_name(std::string_view loader) {
  if (loader == "forge") return "--fml.forgeVersion";
  if (loader == "neoforge") return "--fml.neoForgeVersion";
  return std::nullopt;
}

// The value after the first item that is exactly `name`, among the string items of
// arguments.game.
std::optional<std::string> game_argument_after(const json& document, std::string_view name) {
  const json* arguments = core::json_object(document, "arguments");
  const json* game = arguments ? core::json_array(*arguments, "game") : nullptr;
  if (!game) return std::nullopt;
  std::vector<const std::string*> items;
  // Items that are not strings are dropped first, so the value found is the next string even if an
  // object stood between it and the name.
  for (const json& item : *game)
    if (item.is_string()) items.push_back(&item.get_ref<const std::string&>());
  // Testing i + 1 keeps a name in last place from being read past the end, and avoids size() - 1,
  // which would wrap on an empty list.
  for (std::size_t i = 0; i + 1 < items.size(); ++i) {
    if (*items[i] != name) continue;
    // A blank value ends the search; a later repeat of the name is not tried.
    if (core::trim_unicode(*items[i + 1]).empty()) return std::nullopt;
    return *items[i + 1];
  }
  return std::nullopt;
}

}  // namespace

MrpackPlan plan_mrpack_export(const std::vector<ExportFile>& files, const ExportLookup& lookup) {
  MrpackPlan plan;
  for (const ExportFile& file : files) {
    auto hit = file.sha1 ? find_lookup_hit(lookup, *file.sha1) : std::nullopt;
    if (!hit) {
      plan.embed.push_back(file);
      continue;
    }
    // These stand when the lookup has no sides for the project, for instance after a failed
    // request.
    std::string client = "required", server = "required";
    if (auto it = lookup.sides.find(hit->project_id); it != lookup.sides.end()) {
      client = pack_side(it->second.client);
      server = pack_side(it->second.server);
    }
    // The hit is set aside and the file travels inside the archive. An unsupported server side
    // does not prevent linking; it is only written to "env".
    if (client == "unsupported") {
      plan.embed.push_back(file);
      continue;
    }
    plan.index_files.push_back(
        {{"path", file.relative_path},
         {"hashes", {{"sha1", *file.sha1}, {"sha512", file.sha512.value_or("")}}},
         {"env", {{"client", client}, {"server", server}}},
         {"downloads", json::array({hit->url})},
         {"fileSize", file.size}});
  }
  return plan;
}

ServerPlan plan_server_pack(const std::vector<ExportFile>& files, const ExportLookup& lookup) {
  ServerPlan plan;
  for (const ExportFile& file : files) {
    const std::string_view rel = file.relative_path;
    // For a top-level file find gives npos and substr takes the whole path, so "options.txt" is
    // compared as it stands and goes in.
    if (rel.substr(0, rel.find('/')) != "mods") {
      plan.files.push_back(file);
      continue;
    }
    const std::string_view name = rel.substr(rel.rfind('/') + 1);
    if (!core::ascii_lower(name).ends_with(".jar")) continue;
    // Only a known "unsupported" keeps a jar out; one without a digest, a hit or a sides entry
    // goes in and counts as a mod.
    if (auto hit = file.sha1 ? find_lookup_hit(lookup, *file.sha1) : std::nullopt) {
      auto it = lookup.sides.find(hit->project_id);
      if (it != lookup.sides.end() && it->second.server == "unsupported") {
        ++plan.client_only;
        continue;
      }
    }
    plan.files.push_back(file);
    ++plan.mods;
  }
  return plan;
}

std::optional<std::string> loader_library_version(const json& libraries, std::string_view loader,
                                                  std::string_view game_version) {
  if (!libraries.is_array()) return std::nullopt;
  const auto prefixes = loader_prefixes(loader);
  for (const json& library : libraries) {
    auto name = core::json_opt_string(library, "name");
    if (!name) continue;
    for (std::string_view prefix : prefixes) {
      if (!name->starts_with(prefix)) continue;
      std::string_view rest = std::string_view(*name).substr(prefix.size());
      rest = rest.substr(0, rest.find(':'));
      // With game version "1.20.1", "net.minecraftforge:forge:1.20.1-47.2.0:universal" has by now
      // become "1.20.1-47.2.0", and this cut leaves "47.2.0". The size test comes first because it
      // keeps the index of the '-' inside the text.
      if (rest.size() > game_version.size() && rest.starts_with(game_version) &&
          rest[game_version.size()] == '-')
        rest.remove_prefix(game_version.size() + 1);
      return std::string(rest);
    }
  }
  return std::nullopt;
}

InstanceLoader detect_instance_loader(std::string_view version_id) {
  const VersionLoader split = strip_loader_suffix(version_id);
  InstanceLoader out{split.game_version, split.loader, std::nullopt};
  if (!split.loader) return out;
  auto settings = load_launcher_settings();
  if (!settings) return out;
  auto path = game_version_json_path(version_id, settings->minecraft_directory);
  if (!path) return out;
  auto text = core::read_file(*path);
  if (!text) return out;
  auto document = core::parse_json(*text);
  if (!document || !document->is_object()) return out;
  if (const json* libraries = core::json_array(*document, "libraries")) {
    // A matching library settles the matter even with a blank version: loader_version then stays
    // empty and the game arguments are not consulted.
    if (auto found = loader_library_version(*libraries, *split.loader, split.game_version)) {
      if (!core::trim_unicode(*found).empty()) out.loader_version = std::move(*found);
      return out;
    }
  }
  // Reached when no library matched or the array is absent. Fabric and Quilt have no argument name
  // here, so their version stays empty.
  if (auto name = loader_argument_name(*split.loader))
    out.loader_version = game_argument_after(*document, *name);
  return out;
}

Result<json> mrpack_dependencies(const InstanceLoader& loader) {
  json deps = json::object();
  deps["minecraft"] = loader.minecraft;
  static const std::pair<std::string_view, std::string_view> kKeys[] = {{"fabric", "fabric-loader"},
                                                                        {"quilt", "quilt-loader"},
                                                                        {"forge", "forge"},
                                                                        {"neoforge", "neoforge"}};
  if (!loader.loader) return deps;
  // A loader word outside the table adds no key and raises no error, leaving "minecraft" alone.
  for (const auto& [word, key] : kKeys) {
    if (*loader.loader != word) continue;
    if (!loader.loader_version)
      return fail("Не нашёл версию загрузчика — запусти сборку один раз и попробуй снова");
    deps[std::string(key)] = *loader.loader_version;
  }
  return deps;
}

}  // namespace vorn
