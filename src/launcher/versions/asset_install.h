#pragma once
// The asset index of a version and the asset objects it names, in the shared assets folder
// laid out by hash: assets/objects/<first two characters>/<hash>.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "core/cancel.h"
#include "core/http.h"
#include "core/result.h"
#include "launcher/versions/version_merge.h"

namespace vorn {

inline constexpr std::size_t kAssetDownloadPermits = 16;

struct AssetJob {
  std::string name;
  std::string hash;
  std::string url;
  std::filesystem::path path;
  std::uint64_t size = 0;
};

struct AssetsProgress {
  std::uint64_t done_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::uint32_t done_files = 0;
  std::uint32_t total_files = 0;
};

// The object's address on the asset server.
std::string asset_object_url(std::string_view hash);

// 40 hexadecimal digits: anything else would become a path of its own choosing.
bool is_valid_asset_hash(std::string_view hash);

// The index id names a file in assets/indexes: one plain path component.
bool is_safe_asset_index_id(std::string_view id);

void emit_assets_progress(const AssetsProgress& progress, AppHandle& app);

// The asset stage of a preparation: the index (fetched once, checked against the document's
// SHA-1 and size when given), then every missing object, 16 at a time. An object the server
// does not give is logged ("Ассет пропущен …") and skipped without a second try; one that cannot
// be written ends the stage. Answers how many objects were skipped. One asset stage runs at a
// time in the process, since versions share the objects folder. Stops with "Отменено" when the
// token rises.
Result<std::uint32_t> install_assets(AppHandle& app, const core::http::Client& client,
                                     const std::filesystem::path& assets_dir,
                                     const VersionJson& asset_index, core::CancelToken cancel);

}  // namespace vorn
