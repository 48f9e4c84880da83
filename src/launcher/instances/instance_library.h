#pragma once
// The library listing (one row per installed version that counts as an instance and one per
// copy, with play statistics and favourite marks, in one fixed order, with the categories),
// and the player's favourites and categories.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "launcher/instances/instances.h"

namespace vorn {

struct PlayStat;

struct InstanceRow {
  std::string row_id;
  bool primary = true;  // "kind": "primary" or "copy"
  std::string source_version_id;
  std::string label;
  std::optional<std::string> nick;
  bool deletable = false;
  bool is_favorite = false;
  std::optional<std::int64_t> last_played;  // only when greater than 0
  std::uint64_t total_seconds = 0;
  std::optional<std::string> icon_url;
  bool unfinished = false;  // the version's install did not reach its end
};

struct LibraryView {
  std::vector<InstanceRow> rows;
  std::vector<LibraryCategoryRecord> categories;
};

// Reads the settings, the versions folder, the manifest and the play statistics afresh. Its
// one lasting effect: the game folder of every base version (X with X-<loader> installed) is
// created when missing. Copies whose id is not a copy id are left out.
Result<LibraryView> list_instance_rows();

// A copy's row (statistics may be absent).
InstanceRow copy_instance_row(const InstanceCopyRecord& copy, bool favorite, const PlayStat* stat);

// The JSON forms, keys in their fixed order; absent values as null.
nlohmann::ordered_json instance_row_to_json(const InstanceRow& row);
nlohmann::ordered_json library_category_to_json(const LibraryCategoryRecord& category);
nlohmann::ordered_json library_view_to_json(const LibraryView& view);

// Favourites and categories, the ids and the label as the command trimmed them; each call is one
// load, change and save of the manifest under its lock.
Result<void> instances_favorite_add(std::string_view row_id);
Result<void> instances_favorite_remove(std::string_view row_id);
Result<LibraryCategoryRecord> instances_category_create(std::string_view label);
Result<void> instances_category_delete(std::string_view category_id);
Result<void> instances_category_add_row(std::string_view category_id, std::string_view row_id);
Result<void> instances_category_remove_row(std::string_view category_id, std::string_view row_id);

inline constexpr std::size_t kMaxLibraryCategories = 64;
std::string new_category_id();  // "g" + 16 lower-case hexadecimal digits

}  // namespace vorn
