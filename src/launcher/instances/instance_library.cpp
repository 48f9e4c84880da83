/*
 * Builds the library's list of instances and edits its favourites and categories. Listing first
 * clears up after interrupted jobs, then joins the installed versions, the manifest's copies and
 * the play statistics into rows, and sorts them. The edits share the manifest with the copies code
 * and change it under its lock, so that two changes do not overwrite each other. Adding a row to
 * the favourites or to a category requires that the row exists, while removing one does not, so
 * leftovers of vanished rows can still be taken out.
 */
#include "launcher/instances/instance_library.h"

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "core/json.h"
#include "core/unicode_text.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/base/storage.h"
#include "launcher/instances/instance_copies.h"
#include "launcher/instances/play_stats.h"
#include "launcher/instances/profile_aside.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// "-neoforge" needs its own entry, since "1.20.1-neoforge" does not end with "-forge". The order
// does not matter here because any match will do.
constexpr std::string_view kLoaderSuffixes[] = {"-quilt", "-fabric", "-forge", "-neoforge"};

bool has_loader_suffix(std::string_view id) {
  return std::any_of(std::begin(kLoaderSuffixes), std::end(kLoaderSuffixes),
                     [&](std::string_view s) { return id.ends_with(s); });
}

// A base version is hidden when its home folder holds "natives" or "libraries" and otherwise
// only entries whose names begin with a dot: the folder is the version's installation, not
// a place the player plays in.
Result<bool> base_version_listed(std::string_view id, const std::optional<std::string>& md) {
  fs::path home = TRY(games_home_dir(id, md));
  std::error_code ec;
  // With no home folder there is nothing to mark the version as a mere installation, so it is
  // listed.
  if (!fs::is_directory(fs::status(home, ec))) return true;
  fs::directory_iterator it(home, ec);
  if (ec) return fail(io_error_text(ec));
  // Set once an installation folder has been seen. Entries ".vorn" and "natives" hide the version;
  // "natives" and "saves" list it; an empty folder, or one with dot names alone, lists it too.
  bool noted = false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(io_error_text(ec));
    const std::string name = it->path().filename().string();
    if (name.starts_with('.')) continue;
    if (name == "natives" || name == "libraries") {
      noted = true;
      continue;
    }
    // One entry of another name is enough, whatever was seen before it.
    return true;
  }
  // An error from the last increment ends the loop, so it is caught here before a half-read folder
  // is judged.
  if (ec) return fail(io_error_text(ec));
  return !noted;
}

// A base version is one without a loader suffix whose name with a suffix is also installed: with
// "1.20.1" and "1.20.1-fabric", the first is a base. Versions that stand alone are listed without
// a look at their folders.
Result<std::vector<std::string>> primary_row_ids(const std::vector<std::string>& installed,
                                                 const std::optional<std::string>& md) {
  // The views point into installed, which must stay unchanged while the set is used.
  const std::unordered_set<std::string_view> set(installed.begin(), installed.end());
  std::vector<std::string> out;
  for (const auto& id : installed) {
    bool base = !has_loader_suffix(id) &&
                std::any_of(std::begin(kLoaderSuffixes), std::end(kLoaderSuffixes),
                            [&](std::string_view s) { return set.contains(id + std::string(s)); });
    if (!base || TRY(base_version_listed(id, md))) out.push_back(id);
  }
  return out;
}

// True when a row with this id exists: an installed version (hidden base versions included)
// or a copy of the manifest.
Result<bool> row_exists(std::string_view row_id, const InstancesManifest& manifest) {
  // Reads the installed versions from disk on every call, and does not use primary_row_ids, so a
  // base version that is hidden at the moment can still be marked or put in a category.
  HomePersist settings = TRY(load_launcher_settings());
  auto installed = TRY(list_game_versions(settings.minecraft_directory));
  if (std::find(installed.begin(), installed.end(), row_id) != installed.end()) return true;
  return std::any_of(manifest.copies.begin(), manifest.copies.end(),
                     [&](const InstanceCopyRecord& c) { return c.id == row_id; });
}

// Both ids of a category row change; "Пустой id" when either is empty.
Result<std::pair<std::string, std::string>> category_and_row(std::string_view category_id,
                                                             std::string_view row_id) {
  if (category_id.empty() || row_id.empty()) return fail("Пустой id");
  return std::pair{std::string(category_id), std::string(row_id)};
}

// The pointer leads into the manifest's vector and holds only until a category is added or
// removed; callers use it inside the same update.
LibraryCategoryRecord* category_with_id(InstancesManifest& m, std::string_view id) {
  for (auto& c : m.library_categories)
    if (c.id == id) return &c;
  return nullptr;
}

}  // namespace

InstanceRow copy_instance_row(const InstanceCopyRecord& copy, bool favorite, const PlayStat* stat) {
  InstanceRow row;
  row.row_id = copy.id;
  row.primary = false;
  row.source_version_id = copy.source_version_id;
  row.label = copy.label;
  row.nick = copy.nick;
  row.deletable = true;
  row.is_favorite = favorite;
  row.icon_url = copy.icon_url;
  // Without statistics the row keeps its default values. A last_played of 0 leaves the field
  // unset, so the row does not show a date at the start of Unix time.
  if (stat) {
    if (stat->last_played > 0) row.last_played = stat->last_played;
    row.total_seconds = stat->total_seconds;
  }
  return row;
}

Result<LibraryView> list_instance_rows() {
  // Both clean-ups run before anything is listed, so the rows show the state after recovery. A
  // failure to read the settings, versions or manifest fails the whole list instead of giving a
  // partial one.
  HomePersist settings = TRY(load_launcher_settings());
  const auto& md = settings.minecraft_directory;
  const fs::path games = TRY(games_root_dir(md));
  // A loader upgrade that was killed midway left its version without a document.
  recover_interrupted_upgrades(games);
  // A modpack install or an import that was killed midway left a folder no record names.
  remove_unfinished_copies(md);
  auto installed = TRY(list_game_versions(md));
  auto primaries = TRY(primary_row_ids(installed, md));
  InstancesManifest manifest = TRY(load_instances_manifest());
  const auto stats_map = load_play_stats();
  // Keys and pointers refer to stats_map, so it has to outlive this index and stay unchanged.
  const std::unordered_map<std::string_view, const PlayStat*> stats = [&] {
    std::unordered_map<std::string_view, const PlayStat*> m;
    for (const auto& [key, s] : stats_map) m.emplace(key, &s);
    return m;
  }();
  const std::unordered_set<std::string_view> favorites(manifest.favorite_row_ids.begin(),
                                                       manifest.favorite_row_ids.end());
  auto stat_of = [&](std::string_view id) -> const PlayStat* {
    auto it = stats.find(id);
    return it == stats.end() ? nullptr : it->second;
  };

  LibraryView view;
  view.rows.reserve(primaries.size() + manifest.copies.size());
  for (const auto& id : primaries) {
    // A primary row goes through the same builder as a copy, with the version id standing as row
    // id, source and label. The two flags the builder sets for copies are then reversed.
    InstanceCopyRecord as_copy{id, id, id, std::nullopt, 0, std::nullopt};
    InstanceRow row = copy_instance_row(as_copy, favorites.contains(id), stat_of(id));
    row.primary = true;
    row.deletable = false;
    view.rows.push_back(std::move(row));
  }
  for (const auto& copy : manifest.copies) {
    // delete_instance_row refuses ids of another form, so such a record is not shown as a row that
    // could never be deleted.
    if (!is_copy_id(copy.id)) continue;
    view.rows.push_back(copy_instance_row(copy, favorites.contains(copy.id), stat_of(copy.id)));
  }
  // A row whose version's install did not finish says so; its Play goes on with the install.
  for (auto& row : view.rows)
    row.unfinished = version_install_unfinished(games, row.source_version_id);

  // Primary rows first, then the labels' full lower-case forms and the ids as bytes.
  std::vector<std::string> keys;
  // keys[i] belongs to view.rows[i]. Sorting indices instead of rows keeps that pairing, and each
  // label is lowered once and not at every comparison.
  keys.reserve(view.rows.size());
  for (const auto& row : view.rows) keys.push_back(core::unicode_lower(row.label));
  std::vector<std::size_t> order(view.rows.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const auto& ra = view.rows[a];
    const auto& rb = view.rows[b];
    // A primary "1.21" with copies "Beta" and "alpha" comes out as 1.21, alpha, Beta. Equal labels
    // fall to the row id, so the order does not depend on the order in the manifest.
    if (ra.primary != rb.primary) return ra.primary;
    if (int c = keys[a].compare(keys[b]); c != 0) return c < 0;
    return ra.row_id < rb.row_id;
  });
  std::vector<InstanceRow> sorted;
  sorted.reserve(order.size());
  // Each index occurs once in order, so no row is moved from twice.
  for (std::size_t i : order) sorted.push_back(std::move(view.rows[i]));
  view.rows = std::move(sorted);
  // Moving the categories leaves the favourite ids alone, which the favorites set still views.
  view.categories = std::move(manifest.library_categories);
  return view;
}

ordered_json instance_row_to_json(const InstanceRow& r) {
  ordered_json j;
  j["rowId"] = r.row_id;
  j["kind"] = r.primary ? "primary" : "copy";
  j["sourceVersionId"] = r.source_version_id;
  j["label"] = r.label;
  j["nick"] = core::nullable_json(r.nick);
  j["deletable"] = r.deletable;
  j["isFavorite"] = r.is_favorite;
  j["lastPlayed"] = core::nullable_json(r.last_played);
  j["totalSeconds"] = r.total_seconds;
  j["iconUrl"] = core::nullable_json(r.icon_url);
  j["unfinished"] = r.unfinished;
  return j;
}

ordered_json library_category_to_json(const LibraryCategoryRecord& c) {
  ordered_json j;
  j["categoryId"] = c.id;
  j["label"] = c.label;
  j["rowIds"] = c.row_ids;
  return j;
}

ordered_json library_view_to_json(const LibraryView& view) {
  ordered_json j;
  // The arrays are created before the loops so that an empty library gives [] and not a missing
  // value.
  j["rows"] = ordered_json::array();
  for (const auto& r : view.rows) j["rows"].push_back(instance_row_to_json(r));
  j["categories"] = ordered_json::array();
  for (const auto& c : view.categories) j["categories"].push_back(library_category_to_json(c));
  return j;
}

std::string new_category_id() {
  return prefixed_hex_id('g', random_u64());
}

Result<void> instances_favorite_add(std::string_view row_id) {
  const std::string row(row_id);
  if (row.empty()) return fail("Пустой id");
  // Loads and saves by hand under the manifest's mutex, so a row that is already a favourite
  // returns success without a write. The existence check runs under the same lock, against the
  // manifest that will be saved.
  std::lock_guard lock(instances_manifest_mutex());
  InstancesManifest manifest = TRY(load_instances_manifest());
  if (!TRY(row_exists(row, manifest))) return fail(instance_not_found_error());
  auto& favs = manifest.favorite_row_ids;
  if (std::find(favs.begin(), favs.end(), row) != favs.end()) return {};
  favs.push_back(row);
  return save_instances_manifest(manifest);
}

Result<void> instances_favorite_remove(std::string_view row_id) {
  const std::string row(row_id);
  if (row.empty()) return fail("Пустой id");
  return update_instances_manifest([&](InstancesManifest& m) -> Result<void> {
    // Erasing an id that is not there changes nothing and still succeeds.
    std::erase(m.favorite_row_ids, row);
    return {};
  });
}

Result<LibraryCategoryRecord> instances_category_create(std::string_view label_text) {
  const std::string label(label_text);
  if (label.empty() || label.size() > 128) return fail("Некорректное имя категории");
  // Names are compared in lower case, so "Моды" and "моды" count as the same category, while the
  // label is stored as typed.
  const std::string lower = core::unicode_lower(label);
  return update_instances_manifest([&](InstancesManifest& m) -> Result<LibraryCategoryRecord> {
    for (const auto& c : m.library_categories)
      if (core::unicode_lower(c.label) == lower) return fail("Категория «" + label + "» уже есть");
    // Checked after the duplicates, so a full library still reports a repeated name as such. At
    // exactly kMaxLibraryCategories the next one is refused.
    if (m.library_categories.size() >= kMaxLibraryCategories)
      return fail("Слишком много категорий");
    m.library_categories.push_back({new_category_id(), label, {}});
    // Returned by value, so the caller's record does not depend on the manifest once the update
    // ends.
    return m.library_categories.back();
  });
}

Result<void> instances_category_delete(std::string_view category_id) {
  const std::string id(category_id);
  if (id.empty()) return fail("Пустой id категории");
  return update_instances_manifest([&](InstancesManifest& m) -> Result<void> {
    auto& cats = m.library_categories;
    auto it = std::find_if(cats.begin(), cats.end(),
                           [&](const LibraryCategoryRecord& c) { return c.id == id; });
    if (it == cats.end()) return fail(category_not_found_error());
    // Only the grouping goes: its rows, their favourite marks and their places in other categories
    // stay as they are.
    cats.erase(it);
    return {};
  });
}

Result<void> instances_category_add_row(std::string_view category_id, std::string_view row_id) {
  const auto [id, row] = TRY(category_and_row(category_id, row_id));
  return update_instances_manifest([&](InstancesManifest& m) -> Result<void> {
    // The row is checked before the category, so when both are unknown the error speaks of the
    // instance.
    if (!TRY(row_exists(row, m))) return fail(instance_not_found_error());
    LibraryCategoryRecord* category = category_with_id(m, id);
    if (!category) return fail(category_not_found_error());
    auto& rows = category->row_ids;
    // A row already in the category is left in its place and the call succeeds; a new one goes to
    // the end.
    if (std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(row);
    return {};
  });
}

Result<void> instances_category_remove_row(std::string_view category_id, std::string_view row_id) {
  const auto [id, row] = TRY(category_and_row(category_id, row_id));
  return update_instances_manifest([&](InstancesManifest& m) -> Result<void> {
    LibraryCategoryRecord* category = category_with_id(m, id);
    if (!category) return fail(category_not_found_error());
    // An unknown category is an error, but a row that is not in it is not.
    std::erase(category->row_ids, row);
    return {};
  });
}

}  // namespace vorn
