#pragma once
// The launcher's own update component: the update manifest, semantic versions, the package
// download with its minisign check, and the Linux install (the verified executable takes the
// running one's place, starts, and the old process ends).
//
// The manifest is one JSON object: "version", "notes", "pub_date", and the package for this
// platform under "platforms"["linux-x86_64"] {"url", "signature"}, or top-level "url" and
// "signature". The signature is the Base64 of a ".minisig" file whose trusted comment names the
// version it was signed for ("version:1.0.4", among other words separated by spaces or tabs).
// The package is the launcher executable itself.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/cancel.h"
#include "core/http.h"

namespace vorn {

// What went wrong, by kind: the player's text depends only on it (update_error_text).
enum class UpdateFailureKind {
  Signature,      // the package or its signature does not check out
  Transport,      // the network, the HTTP client or an error status
  Other,          // manifest content, platform, package write, start of the new version
  SystemPackage,  // the launcher's folder is not writable: a system package
  Cancelled,
};
struct UpdateFailure {
  UpdateFailureKind kind = UpdateFailureKind::Other;
  std::string text;  // the component's own description (for the log and for checks)
};
template <class T>
using UpdateResult = std::expected<T, UpdateFailure>;

// ---- Semantic versions ----
struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers
  std::string build;             // build metadata
};
std::optional<SemVer> parse_semver(std::string_view text);
// Precedence of Semantic Versioning 2.0.0; build metadata is the last tie-break (by bytes).
int compare_semver(const SemVer& a, const SemVer& b);

// ---- The updater ----
struct UpdaterConfig {
  std::vector<std::string> endpoints;  // manifest addresses, tried in order
  std::string pubkey;                  // the minisign public key (Base64 of the key file)
  bool require_signed_version = true;  // the trusted comment must name the manifest's version
};

// One update the manifest offers.
struct UpdateHandle {
  std::string version;
  std::optional<std::string> notes;
  std::string url;        // the package
  std::string signature;  // Base64 of the .minisig text
  nlohmann::json manifest;
};

// "linux-x86_64" (or the build's architecture).
std::string_view update_platform_key();

// Fetches the manifest; nothing when its version is not above `current`.
UpdateResult<std::optional<UpdateHandle>> check_update(const core::http::Client& client,
                                                       const UpdaterConfig& config,
                                                       std::string_view current);

// The most a package may weigh: several times the launcher's own executable, far below what
// would fill a disk. A larger answer is refused as soon as it is announced or passed.
inline constexpr std::uint64_t kUpdatePackageLimit = std::uint64_t{512} << 20;

// A downloaded package: a file in the given folder that loses its name as soon as it is made,
// so it never outlives the process and nothing else finds it by name. Read by position.
class UpdatePackage {
 public:
  static UpdateResult<UpdatePackage> create(const std::filesystem::path& folder);
  UpdatePackage(UpdatePackage&& other) noexcept;
  UpdatePackage& operator=(UpdatePackage&& other) noexcept;
  UpdatePackage(const UpdatePackage&) = delete;
  UpdatePackage& operator=(const UpdatePackage&) = delete;
  ~UpdatePackage();

  // False when the write failed (errno says why).
  bool append(std::string_view bytes);
  std::uint64_t size() const { return size_; }
  // Hands the bytes, in order, a piece at a time; false when a read failed.
  bool read(const std::function<void(std::string_view)>& each) const;

 private:
  explicit UpdatePackage(int fd) : fd_(fd) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Every received chunk's length and the announced total (Content-Length, when given).
using UpdateChunkFn = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;
// The package with Accept "application/octet-stream", streamed into a package file in
// `folder` (never more than kUpdatePackageLimit), then verified.
UpdateResult<UpdatePackage> download_update(const core::http::Client& client,
                                            const UpdaterConfig& config, const UpdateHandle& update,
                                            const std::filesystem::path& folder,
                                            const UpdateChunkFn& on_chunk,
                                            core::CancelToken cancel);

// The full minisign check of the package against the update's signature.
UpdateResult<void> verify_update(const UpdaterConfig& config, const UpdateHandle& update,
                                 const UpdatePackage& package);

// Writes the verified executable beside `target` under a private name, makes it executable,
// renames it over `target`, starts it and asks the application to end with code 0. Returns
// only after all that (success) or when it failed (nothing of the package is left behind).
UpdateResult<void> install_update(AppHandle& app, const UpdatePackage& package,
                                  const std::filesystem::path& target);

}  // namespace vorn
