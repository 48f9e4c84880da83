#pragma once
// The server catalogue (Modrinth API version 3): server cards, the search with its filter
// expression and the look-up of a typed address, and one server's page.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace vorn {

struct ServerCard {
  std::string project_id, slug, name, summary;
  std::optional<std::string> icon_url, banner;
  std::optional<std::uint32_t> color;
  std::vector<std::string> categories;
  std::string address;
  std::optional<std::uint64_t> players_online, players_max, latency_ms;
  std::optional<std::string> region;
  std::vector<std::string> languages;
  std::string content_kind = "vanilla";
  std::optional<std::string> recommended_version;
  std::vector<std::string> game_versions;
  bool offline_mode = false;
  std::uint64_t plays_2w = 0, follows = 0;
  std::optional<std::string> pack_project_id, pack_version_id, pack_name, pack_icon;
};

// None for a project without a text "project_id"; every other key is optional.
std::optional<ServerCard> parse_server_project(const nlohmann::json& project);
// All 24 keys, null for missing values.
nlohmann::ordered_json server_card_json(const ServerCard& card);
// Non-empty texts of an array, each at its first place.
std::vector<std::string> json_unique_strings(const nlohmann::json& value);

struct ServerQuery {
  std::string query;
  std::uint32_t page = 0;
  std::optional<std::string> sort;
  std::vector<std::string> categories, exclude_categories, regions, languages, game_versions;
  bool offline_only = false;
  std::vector<std::string> exclude_disclosures;
};
Result<ServerQuery> read_server_query(const nlohmann::json& request);

// The filter expression (clauses joined by " AND ") and the search's path below the v3 base.
std::string server_filter_expression(const ServerQuery& query);
std::string server_search_path(const ServerQuery& query);
// Usable entries, trimmed and quoted, joined by ", "; none when none is left.
std::optional<std::string> quoted_filter_list(const std::vector<std::string>& items);
// The addresses a query may be registered under (none when it is not an address).
std::vector<std::string> server_address_candidates(std::string_view query);

struct ServerSearchResult {
  std::vector<ServerCard> cards;
  std::uint64_t total = 0;
  std::uint32_t page = 1, pages = 1;
};
Result<ServerSearchResult> search_server_catalogue(const ServerQuery& query);
nlohmann::ordered_json to_json(const ServerSearchResult& result);

// {"server", "bodyHtml", "gallery", "links", "published", "updated"}; "Некорректный сервер" for
// an id that is not plain, "Сервер не найден" for an answer without "id".
Result<nlohmann::ordered_json> servers_details(std::string_view project_id);

}  // namespace vorn
