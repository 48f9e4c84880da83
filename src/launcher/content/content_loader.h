#pragma once
// What the content updates ask of the mod loader subsystem, in one place: whether a new mod
// file needs a newer loader than the instance has, and which loader version a version document
// names.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/loaders/loader_version.h"

namespace vorn {

// The requirement when the new mod file (its bytes) demands a newer loader than `installed`;
// none when it does not, when nothing is installed or when the mod's metadata says nothing.
// The one call the update apply and the requirement command make into the mod metadata reader.
std::optional<LoaderRequirement> update_loader_requirement(
    LoaderKind kind, std::string_view jar_bytes, const std::optional<std::string>& installed);

// The loader version a stored version document names (its own libraries and game arguments,
// not its parent's): Fabric and Quilt by their loader library, Forge by --fml.forgeVersion or
// the forge/fmlcore library, NeoForge by --fml.neoForgeVersion or the neoforge library.
std::optional<std::string> document_loader_version(const nlohmann::json& document, LoaderKind kind);

}  // namespace vorn
