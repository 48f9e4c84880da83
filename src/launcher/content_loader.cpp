/*
 * Works out which mod loader version a game version document carries, and gives loader kinds and
 * requirements their JSON form. document_loader_version chooses the places to look by kind: launch
 * arguments first for Forge and NeoForge, library names for the rest and as the fallback.
 */
#include "launcher/content_loader.h"

#include "core/json.h"
#include "launcher/unicode_text.h"

namespace vorn {

using nlohmann::json;

namespace {

// The trimmed text after an argument name in "arguments"."game".
std::optional<std::string> game_argument(const json& document, std::string_view name) {
  const json* arguments = core::json_object(document, "arguments");
  const json* game = arguments ? core::json_array(*arguments, "game") : nullptr;
  if (!game) return std::nullopt;
  // Moves one element at a time, not in pairs, because the list may hold lone flags or objects.
  // The bound i + 1 < size also covers an empty list without underflow.
  for (std::size_t i = 0; i + 1 < game->size(); ++i) {
    const json& key = (*game)[i];
    const json& value = (*game)[i + 1];
    if (!key.is_string() || key.get<std::string>() != name || !value.is_string()) continue;
    std::string v = trim_unicode_copy(value.get<std::string>());
    // A blank value ends the search; later repeats of the argument are not tried.
    if (v.empty()) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

// The version part of the first library whose name begins with the prefix.
std::optional<std::string> library_version(const json& document, std::string_view prefix) {
  const json* libraries = core::json_array(document, "libraries");
  if (!libraries) return std::nullopt;
  for (const auto& lib : *libraries) {
    const std::string name = core::json_string(lib, "name");
    if (!name.starts_with(prefix)) continue;
    std::string_view rest = std::string_view(name).substr(prefix.size());
    // Cuts off a classifier: "1.20.1-47.2.0:client" leaves "1.20.1-47.2.0". Without a colon find
    // gives npos and the whole rest is kept.
    rest = rest.substr(0, rest.find(':'));
    std::string v = trim_unicode_copy(rest);
    if (!v.empty()) return v;
  }
  return std::nullopt;
}

// Drops the game version in front: "1.20.1-47.2.0" gives "47.2.0". Only the first dash counts, so
// "1.20.1-47.2.0-beta" gives "47.2.0-beta", and a text without a dash is returned unchanged.
std::optional<std::string> after_first_dash(std::optional<std::string> v) {
  if (!v) return v;
  const std::size_t dash = v->find('-');
  if (dash == std::string::npos) return v;
  return v->substr(dash + 1);
}

}  // namespace

std::string_view loader_kind_name(LoaderKind kind) {
  switch (kind) {
    case LoaderKind::Fabric:
      return "fabric";
    case LoaderKind::Quilt:
      return "quilt";
    case LoaderKind::Forge:
      return "forge";
    case LoaderKind::NeoForge:
      return "neoforge";
  }
  // Reached only for a value outside the enumerators.
  return "fabric";
}

nlohmann::ordered_json loader_requirement_json(const LoaderRequirement& r) {
  nlohmann::ordered_json j;
  j["loader"] = loader_kind_name(r.loader);
  j["required"] = r.required;
  j["installed"] = r.installed;
  return j;
}

std::optional<LoaderRequirement> update_loader_requirement(LoaderKind, std::string_view,
                                                           const std::optional<std::string>&) {
  // The mod metadata reader belongs to the loader subsystem (loader_version); until it is in
  // this build no requirement is known, and updates are not held back.
  return std::nullopt;
}

// For Forge the argument already holds the bare loader version, whereas both library versions go
// through after_first_dash. NeoForge library versions are used whole.
std::optional<std::string> document_loader_version(const json& document, LoaderKind kind) {
  switch (kind) {
    case LoaderKind::Fabric:
      return library_version(document, "net.fabricmc:fabric-loader:");
    case LoaderKind::Quilt:
      return library_version(document, "org.quiltmc:quilt-loader:");
    case LoaderKind::Forge:
      if (auto v = game_argument(document, "--fml.forgeVersion")) return v;
      if (auto v = after_first_dash(library_version(document, "net.minecraftforge:forge:")))
        return v;
      return after_first_dash(library_version(document, "net.minecraftforge:fmlcore:"));
    case LoaderKind::NeoForge:
      if (auto v = game_argument(document, "--fml.neoForgeVersion")) return v;
      return library_version(document, "net.neoforged:neoforge:");
  }
  return std::nullopt;
}

}  // namespace vorn
