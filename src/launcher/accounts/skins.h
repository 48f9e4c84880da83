#pragma once
// The local skin library: launcher/skins/ with one PNG per saved skin and the index
// skins.json (skins newest first, which library skin was uploaded as which texture, the
// selected local skin). Every change is one load-change-save under the index lock.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace vorn {

inline constexpr std::size_t kMaxSkinPngBytes = 262'144;

struct SavedSkinMeta {
  std::string id;
  std::string name;
  std::string variant;  // "classic" or "slim"
  std::uint64_t created = 0;
};

struct SkinsIndex {
  std::vector<SavedSkinMeta> skins;
  std::map<std::string, std::string> applied;  // local skin key -> texture key
  std::optional<std::string> local_selected;
};

struct LocalSkinView {
  std::string id;
  std::string name;
  std::string variant;
  std::string data_url;
};

Result<std::filesystem::path> skins_dir();
Result<std::filesystem::path> skins_cache_dir();
// "<id>.png" in the skins folder; "Неверный скин" unless the id is ASCII letters and digits.
Result<std::filesystem::path> local_skin_path(std::string_view id);

// A missing or unreadable index is empty; an entry that does not read is skipped, the others
// stay.
SkinsIndex load_skins_index();
Result<void> save_skins_index(const SkinsIndex& index);
nlohmann::ordered_json skins_index_to_json(const SkinsIndex& index);
SkinsIndex skins_index_from_json(const nlohmann::json& doc);

// One load-change-save of the index under the process-wide index lock. A file that exists but
// does not read as JSON at all is moved aside first (skins.unreadable-<UTC time>.json), so a
// change never silently replaces it.
Result<void> update_skins_index(const std::function<Result<void>(SkinsIndex&)>& change);

Result<std::string> decode_skin_png(std::string_view text);
std::string normalize_skin_variant(std::string_view variant);
// First 16 hex digits of SHA-1(png ‖ nanoseconds as int64 little-endian).
std::string new_skin_id(std::string_view png, std::int64_t unix_nanos);
std::string new_skin_id(std::string_view png);
// Writes the PNG under a new id; the caller adds the record to the index.
Result<SavedSkinMeta> save_local_skin(std::string_view name, std::string_view variant,
                                      std::string_view png);
std::optional<LocalSkinView> load_local_skin(const SavedSkinMeta& meta);
nlohmann::ordered_json local_skin_view_json(const LocalSkinView& view);
std::string png_data_url(std::string_view png);

// The command bodies of the library.
nlohmann::ordered_json skins_state();
Result<LocalSkinView> skins_add(std::string_view png_base64, std::string_view name,
                                std::string_view variant);
Result<LocalSkinView> skins_update(std::string_view id, std::string_view variant,
                                   const std::optional<std::string>& name,
                                   const std::optional<std::string>& png_base64);
Result<void> skins_remove(std::string_view id);
Result<void> skins_select_local(const std::optional<std::string>& key);
Result<void> skins_open_folder();

}  // namespace vorn
