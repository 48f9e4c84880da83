#pragma once
// Forge on its Maven repository and in a version's libraries: the Forge entries of a version
// document, the Forge installer cache, the libraries an installer carries inside itself, and
// what a ForgeWrapper start needs.
#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "core/cancel.h"
#include "core/http.h"
#include "core/result.h"
#include "launcher/versions/library_install.h"

namespace vorn {

// ---- Forge entries of a version document ----

// "libraries" holds a net.minecraftforge:forge:<v>:universal entry.
bool has_universal_forge_library(const nlohmann::json& document);
// Drops every Forge client entry and, unless a universal one is listed, appends the one for
// forge_version (its jar is the installer's patched client, so it has no address).
void rewrite_forge_libraries(nlohmann::json& document, std::string_view forge_version);
// The version part of the first Forge library; none when the walk meets an entry without a name.
std::optional<std::string> forge_version_from_libraries(const nlohmann::json& document);
// base/libraries/net/minecraftforge/forge/<v>/forge-<v>-client.jar.
std::filesystem::path forge_library_path(const std::filesystem::path& base,
                                         std::string_view forge_version);
// libraries/net/minecraftforge/forge/<v>/forge-<v>-installer.jar.
std::filesystem::path forgewrapper_installer_path(const std::filesystem::path& libraries,
                                                  std::string_view forge_version);
// rewrite_forge_libraries on the profile file; failures are only logged.
void complete_forge_client_json(const std::filesystem::path& profile,
                                std::string_view forge_version);

// ---- The installer ----

// The address of a file under the Forge Maven repository (before rewrites).
std::string forge_maven_url(std::string_view relative);

// game_folder/versions/.forge-cache/forge-<v>-installer.jar, downloaded when not cached.
Result<std::filesystem::path> download_forge_installer(std::string_view forge_version,
                                                       const std::filesystem::path& game_folder,
                                                       const core::http::Client& client,
                                                       AppHandle& app, core::CancelToken cancel);

// The installer's own profile lists no processors: it patches nothing and only carries Forge's
// jar in its "maven/" folder (the 1.12.2 installers).
bool installer_patches_nothing(const std::filesystem::path& installer);

// Every library of the document whose address is empty and whose file the installer carries
// ("maven/<path>") is copied into the libraries folder, checked against its SHA-1 and size
// when the document gives them. Answers how many were copied.
Result<std::size_t> take_installer_carried_libraries(const std::filesystem::path& installer,
                                                     const nlohmann::json& document,
                                                     const std::filesystem::path& libraries);

// With an installer that patches nothing, Forge's own jar (listed without a classifier and
// without an address, carried in the installer) is the universal jar: it is named so, and no
// patched client is looked for.
void mark_carried_forge_jar_universal(nlohmann::json& document, std::string_view forge_version,
                                      const std::filesystem::path& installer);

// ---- ForgeWrapper ----

// Ends with "-forge" but not with "-neoforge".
bool is_forge_like_id(std::string_view version_id);

// The document starts the game through ForgeWrapper (its mainClass names the tool).
bool uses_forgewrapper(const nlohmann::json& document);

// ForgeWrapper profiles leave the Forge client library out of the install until a full client
// exists (the Forge flow's rule for the common library pass); empty for every other document.
LibraryFilter forge_library_filter(const nlohmann::json& merged, std::string_view version_id,
                                   const std::filesystem::path& version_home);

// The document lacks one of ForgeWrapper's run-time libraries (asm, asm-tree, asm-commons 9.7,
// gson 2.10.1, any jopt-simple).
bool forgewrapper_libs_missing(const nlohmann::json& document);

// The cached installer copied to where ForgeWrapper looks for it (when missing, empty or of
// another size); answers that place.
Result<std::filesystem::path> place_forgewrapper_installer(
    AppHandle& app, const core::http::Client& client, const std::filesystem::path& game_folder,
    const std::filesystem::path& libraries_folder, std::string_view forge_version,
    core::CancelToken cancel);

}  // namespace vorn
