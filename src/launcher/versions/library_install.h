#pragma once
// Library files of a merged version document: the rules that say whether an entry applies on
// this system, Maven paths and addresses, the download of plain artifacts (one batch of 8 at a
// time, then one sequential second chance), native jars unpacked into the natives folder, and
// the ordered class-path list.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/cancel.h"
#include "core/download.h"
#include "core/http.h"
#include "core/result.h"
#include "launcher/versions/version_merge.h"

namespace vorn {

// The running system as version documents name it, and its native classifier.
inline constexpr std::string_view kLibraryOsName = "linux";
inline constexpr std::array<std::string_view, 1> native_classifier_keys = {"natives-linux"};
inline constexpr std::size_t kLibraryDownloadPermits = 8;

// True when the entry applies on this system: the last applying rule with a known action wins.
bool library_rules_allow(const nlohmann::json& entry);

// "group:artifact:version[:classifier[:extension]]" -> "group/path/artifact/version/file";
// none with fewer than three parts.
std::optional<std::string> maven_library_path(std::string_view name);

// The path on the official library server ("\" read as "/").
std::string official_library_url(std::string_view path);
// The path under a repository base (trailing "/" of the base dropped).
std::string library_url_on_base(std::string_view base, std::string_view path);

// The text of a failed library or asset download: "HTTP 404 для <url>" for a status, "HTTP " +
// the client's text for a transport failure; checksum, size, I/O and cancel texts as they are.
std::string download_error_text(const core::DownloadItem& item,
                                const core::DownloadFailure& failure);

// 40 hexadecimal digits (either case): a SHA-1 worth checking, or an asset object's name.
bool is_sha1_hex(std::string_view text);

// What a download entry of a document (an artifact, a native, an asset index or object) lists:
// its "size" when that is a non-negative integer, else 0 (unknown); its "sha1" when that is one.
std::uint64_t listed_size(const nlohmann::json& entry);
std::optional<std::string> listed_sha1(const nlohmann::json& entry);

// One plain library file for the parallel phase.
struct LibraryArtifact {
  std::string path;  // downloads.artifact.path as written
  std::string url;   // trimmed
  std::filesystem::path target;
  std::uint64_t size = 0;  // 0: not listed
  std::optional<std::string> sha1;
};

// Entries of "libraries" a loader's flow leaves out of the install (none when empty).
using LibraryFilter = std::function<bool(const nlohmann::json& entry)>;

// Every library and native of the merged document in place, but those `drop` names; answers the
// class-path files. Stops with "Отменено" when the token rises.
Result<std::vector<std::filesystem::path>> install_libraries(
    AppHandle& app, const core::http::Client& client, const std::filesystem::path& libraries_dir,
    const std::filesystem::path& natives_dir, const VersionJson& merged, core::CancelToken cancel,
    const LibraryFilter& drop = {});

void emit_libraries_progress(AppHandle& app, std::uint32_t done_files, std::uint32_t total_files,
                             std::uint64_t got_bytes, std::uint64_t all_bytes);

// Unpacks a native jar into the natives folder: unsafe names are skipped, unchanged files are
// left alone and changed ones replaced through a temporary file, so a running game keeps the
// library it mapped.
Result<void> unpack_natives(const std::filesystem::path& jar,
                            const std::filesystem::path& natives_dir);

}  // namespace vorn
