/*
 * Answers two loader questions for content updates: a new jar's demand is passed straight to the
 * mod metadata reader, while the loader of a version document is looked up by a fixed library
 * prefix or game argument for each loader kind.
 */
#include "launcher/content/content_loader.h"

#include "core/json.h"
#include "core/unicode_text.h"

namespace vorn {

using nlohmann::json;

namespace {

// Cuts at the first dash only: "1.20.1-47.2.0" gives "47.2.0", and text without a dash passes
// through unchanged.
std::optional<std::string> after_first_dash(std::optional<std::string> v) {
  if (!v) return v;
  const std::size_t dash = v->find('-');
  if (dash == std::string::npos) return v;
  return v->substr(dash + 1);
}

}  // namespace

std::optional<LoaderRequirement> update_loader_requirement(
    LoaderKind kind, std::string_view jar_bytes, const std::optional<std::string>& installed) {
  return scan_mod_loader_requirement(kind, jar_bytes, installed);
}

std::optional<std::string> document_loader_version(const json& document, LoaderKind kind) {
  switch (kind) {
    case LoaderKind::Fabric:
      return library_version_by_prefix(document, "net.fabricmc:fabric-loader:");
    case LoaderKind::Quilt:
      return library_version_by_prefix(document, "org.quiltmc:quilt-loader:");
    case LoaderKind::Forge:
      // The argument's value is returned uncut; the libraries are asked only when it is absent,
      // forge before fmlcore.
      if (auto v = game_argument_value(document, "--fml.forgeVersion")) return v;
      if (auto v =
              after_first_dash(library_version_by_prefix(document, "net.minecraftforge:forge:")))
        return v;
      return after_first_dash(library_version_by_prefix(document, "net.minecraftforge:fmlcore:"));
    case LoaderKind::NeoForge:
      if (auto v = game_argument_value(document, "--fml.neoForgeVersion")) return v;
      return library_version_by_prefix(document, "net.neoforged:neoforge:");
  }
  return std::nullopt;
}

}  // namespace vorn
