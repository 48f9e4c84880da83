#pragma once
// Browsing the catalogue for the content screen: one page of a search, the categories of a
// project type, the catalogue's game versions and a project's versions, and the lenient
// readers that turn catalogue elements into what the interface shows.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace vorn {

struct SearchQuery {
  std::string query;
  std::string project_type;
  std::optional<std::string> row_id;
  bool match_instance = false;
  std::uint32_t page = 0;
  std::optional<std::string> sort;
  std::vector<std::string> categories;
  std::vector<std::string> exclude_categories;
  std::vector<std::string> game_versions;
  std::vector<std::string> loaders;
  std::vector<std::string> exclude_loaders;
  std::optional<std::string> environment;
  bool open_source = false;
  std::vector<std::string> exclude_disclosures;
};
Result<SearchQuery> read_search_query(const nlohmann::json& request);

struct SearchHit {
  std::string project_id;
  std::string slug;
  std::string title;
  std::string description;
  std::string author;
  std::optional<std::string> icon_url;
  std::uint64_t downloads = 0;
  std::uint64_t follows = 0;
  std::vector<std::string> categories;
  std::string updated;
  std::optional<std::string> gallery;
  std::optional<std::uint32_t> color;
};
nlohmann::ordered_json to_json(const SearchHit& hit);
std::optional<SearchHit> read_search_hit(const nlohmann::json& hit);

struct SearchPage {
  std::vector<SearchHit> hits;
  std::uint64_t total = 0;
  std::uint32_t page = 1;
  std::uint32_t pages = 1;
};
nlohmann::ordered_json to_json(const SearchPage& page);

// The catalogue path of a search ("/search?query=...&facets=...&index=...&limit=20&offset=...").
// Fails only for a project type outside the five or an instance that cannot be resolved.
Result<std::string> search_path(const SearchQuery& query);
Result<SearchPage> content_search(const SearchQuery& query);

// Categories of a project type (data packs get the mod ones), from a list fetched once.
Result<nlohmann::ordered_json> content_categories(std::string_view project_type);
void reset_category_cache_for_tests();

// {"version", "release"} of /tag/game_version, in the catalogue's order; the first list had
// is answered for the rest of the run.
Result<nlohmann::ordered_json> content_game_versions();
void reset_game_version_cache_for_tests();
// The project's versions as rows; "Не похоже на проект Modrinth" for an id that is not plain.
Result<nlohmann::ordered_json> content_project_versions(std::string_view project_id);
// The project id (the command trimmed it) when it is a plain catalogue id or slug.
Result<std::string> check_project_id(std::string_view project_id);

struct CatalogCategory {
  std::string name, header, icon;
};
std::optional<CatalogCategory> read_category_tag(const nlohmann::json& tag,
                                                 std::string_view project_type);

struct GameVersionTag {
  std::string version;
  bool release = false;
};
std::optional<GameVersionTag> read_game_version_tag(const nlohmann::json& tag);

struct ProjectVersionRow {
  std::string id, name, version_number, version_type;
  std::vector<std::string> game_versions, loaders;
  std::string published;
  std::uint64_t downloads = 0;
  std::optional<std::string> file_name;
  std::uint64_t size = 0;
};
nlohmann::ordered_json to_json(const ProjectVersionRow& row);
std::optional<ProjectVersionRow> read_project_version_row(const nlohmann::json& version);

struct TeamMember {
  std::int64_t ordering = 0;
  std::string name, role;
  std::optional<std::string> avatar_url;
};
std::optional<TeamMember> read_team_member(const nlohmann::json& member);

struct GalleryImage {
  std::int64_t ordering = 0;
  bool featured = false;
  std::string url;
  std::optional<std::string> title, description;
};
std::optional<GalleryImage> read_gallery_image(const nlohmann::json& image);

// A text whose trimmed form is not empty, sent untrimmed; none otherwise.
std::optional<std::string> json_nonblank_string(const nlohmann::json& obj, std::string_view key);

}  // namespace vorn
