/*
 * Turns the content screen's requests into catalogue queries and the catalogue's JSON into rows
 * for the interface. A search runs from the request object to a SearchQuery, from there to a path
 * whose facets carry the filters, and then to a page of hits. The element readers answer nullopt
 * when an essential field is absent, so one odd element is dropped and the rest of its list
 * survives. Category and game version lists live in two process-wide caches, each behind its own
 * mutex, and neither lock is held while the network is waited for.
 */
#include "launcher/content/content_catalog.h"

#include <mutex>

#include "core/json.h"
#include "core/unicode_text.h"
#include "launcher/content/catalog_query.h"
#include "launcher/content/modrinth.h"
#include "launcher/instances/content.h"
#include "launcher/instances/instances.h"

namespace vorn {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Treats "" like a missing key. Text made of spaces alone still passes here; json_nonblank_string
// is the stricter one.
std::optional<std::string> nonempty_string(const json& obj, std::string_view key) {
  auto v = core::json_opt_string(obj, key);
  if (v && v->empty()) return std::nullopt;
  return v;
}

std::int64_t signed_int(const json& obj, std::string_view key) {
  const json* v = core::json_member(obj, key);
  if (!v || !v->is_number_integer()) return 0;
  // Converting 9223372036854775808 to the signed type would turn it negative, so anything above
  // INT64_MAX is answered as 0 first, like a missing key or a fraction.
  if (v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX) return 0;
  return v->get<std::int64_t>();
}

bool known_search_type(std::string_view type) {
  return type == "datapack" || type == "modpack" || content_folder_for_type(type).has_value();
}

// Only one of five fixed words can come out, so search_path may append it without encoding. An
// unknown or missing sort falls to the default: relevance for a query with text, downloads for a
// blank one, which gives nothing to rank by.
std::string sort_index(const SearchQuery& q) {
  for (std::string_view word : {"relevance", "downloads", "follows", "newest", "updated"})
    if (q.sort && *q.sort == word) return *q.sort;
  return core::trim_unicode(q.query).empty() ? "downloads" : "relevance";
}

std::vector<std::string> prefixed(std::string_view prefix, const std::vector<std::string>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(std::string(prefix) + item);
  return out;
}

// The facet groups: the catalogue reads the outer list as AND, each group as OR.
Result<json> search_facets(const SearchQuery& q) {
  // A mod search for versions 1.20.1 and 1.21 gives
  // [["project_type:mod"],["versions:1.20.1","versions:1.21"]]: a mod, and either version.
  json groups = json::array();
  groups.push_back(json::array({"project_type:" + q.project_type}));
  bool loaders_from_instance = false;
  // When the instance decides, its game version replaces q.game_versions entirely. An instance
  // that cannot be resolved fails the search instead of showing results for the wrong version.
  if (q.row_id && !q.row_id->empty() && q.match_instance && q.project_type != "modpack") {
    const ResolvedRow row = TRY(resolve_instance_row(*q.row_id));
    const VersionLoader target = strip_loader_suffix(row.source_version_id);
    groups.push_back(json::array({"versions:" + target.game_version}));
    if (q.project_type == "mod") {
      const auto loaders = parse_loader_kind(target.loader);
      // If no loader is recognised, the flag stays false and the loaders named in the request
      // still apply below, as they do for types other than mods.
      if (!loaders.empty()) {
        groups.push_back(prefixed("categories:", loaders));
        loaders_from_instance = true;
      }
    }
  } else if (auto versions = filter_words(q.game_versions); !versions.empty()) {
    groups.push_back(prefixed("versions:", versions));
  }
  if (!loaders_from_instance)
    if (auto loaders = filter_words(q.loaders); !loaders.empty())
      groups.push_back(prefixed("categories:", loaders));
  // A group per category means a project must carry all of them, while the loaders above share a
  // group and one match is enough.
  for (const auto& c : filter_words(q.categories))
    groups.push_back(json::array({"categories:" + c}));
  // Each exclusion needs its own group too: in a shared OR group a project with only one of two
  // unwanted categories would still pass.
  for (const auto& c : filter_words(q.exclude_categories))
    groups.push_back(json::array({"categories!=" + c}));
  for (const auto& l : filter_words(q.exclude_loaders))
    groups.push_back(json::array({"categories!=" + l}));
  if (q.environment == "client") groups.push_back(json::array({"client_side:required"}));
  if (q.environment == "server") groups.push_back(json::array({"server_side:required"}));
  if (q.open_source) groups.push_back(json::array({"open_source:true"}));
  for (const auto& d : filter_words(q.exclude_disclosures))
    groups.push_back(json::array({"disclosure_types!=" + d}));
  return groups;
}

// Guards g_categories, which holds the unfiltered answer; content_categories picks out the
// requested type anew on each call.
std::mutex g_category_mutex;
std::optional<json> g_categories;

// The catalogue's game versions, filled by the first request that succeeds and kept for the run.
std::mutex g_game_version_mutex;
std::optional<ordered_json> g_game_version_tags;

}  // namespace

std::optional<std::string> json_nonblank_string(const json& obj, std::string_view key) {
  auto v = core::json_opt_string(obj, key);
  if (!v || core::trim_unicode(*v).empty()) return std::nullopt;
  return v;
}

// Stops at the first field that cannot be read and returns its error. Values are judged later: the
// project type in search_path, the filter words in search_facets.
Result<SearchQuery> read_search_query(const json& request) {
  const RequestFields f(request);
  SearchQuery q;
  q.query = TRY(f.text("query"));
  q.project_type = TRY(f.text("projectType"));
  q.row_id = TRY(f.opt_text("rowId"));
  q.match_instance = TRY(f.boolean("matchInstance"));
  q.page = TRY(f.u32("page"));
  q.sort = TRY(f.opt_text("sort"));
  q.categories = TRY(f.texts("categories"));
  q.exclude_categories = TRY(f.texts("excludeCategories"));
  q.game_versions = TRY(f.texts("gameVersions"));
  q.loaders = TRY(f.texts("loaders"));
  q.exclude_loaders = TRY(f.texts("excludeLoaders"));
  q.environment = TRY(f.opt_text("environment"));
  q.open_source = TRY(f.boolean("openSource"));
  q.exclude_disclosures = TRY(f.texts("excludeDisclosures"));
  return q;
}

std::optional<SearchHit> read_search_hit(const json& hit) {
  SearchHit h;
  h.project_id = core::json_string(hit, "project_id");
  if (h.project_id.empty()) return std::nullopt;
  h.slug = core::json_string(hit, "slug");
  h.title = core::json_string(hit, "title");
  h.description = core::json_string(hit, "description");
  h.author = core::json_string(hit, "author");
  h.icon_url = nonempty_string(hit, "icon_url");
  h.downloads = core::json_opt_u64(hit, "downloads").value_or(0);
  h.follows = core::json_opt_u64(hit, "follows").value_or(0);
  h.categories = core::json_string_list(hit, "display_categories");
  h.updated = core::json_string(hit, "date_modified");
  h.gallery = nonempty_string(hit, "featured_gallery");
  // Without a featured picture the first one of the gallery stands in; the loop leaves after one
  // step, and an empty gallery leaves the field unset.
  if (!h.gallery)
    for (const auto& image : core::json_string_list(hit, "gallery")) {
      h.gallery = image;
      break;
    }
  // The field stays unset when no colour is given, so black (0) and no colour remain different.
  // Wider values keep their low 32 bits: 0x100000005 becomes 5.
  if (auto color = core::json_opt_u64(hit, "color"))
    h.color = static_cast<std::uint32_t>(*color & 0xffffffffu);
  return h;
}

ordered_json to_json(const SearchHit& h) {
  ordered_json j;
  j["projectId"] = h.project_id;
  j["slug"] = h.slug;
  j["title"] = h.title;
  j["description"] = h.description;
  j["author"] = h.author;
  j["iconUrl"] = nullable_json(h.icon_url);
  j["downloads"] = h.downloads;
  j["follows"] = h.follows;
  j["categories"] = h.categories;
  j["updated"] = h.updated;
  j["gallery"] = nullable_json(h.gallery);
  j["color"] = nullable_json(h.color);
  return j;
}

ordered_json to_json(const SearchPage& p) {
  ordered_json hits = ordered_json::array();
  for (const auto& h : p.hits) hits.push_back(to_json(h));
  return catalog_page_json(std::move(hits), p.total, p.page, p.pages);
}

// The type is checked before the facets are built, so an unknown one never leads to an instance
// lookup. The facets are JSON, with quotes and brackets that a query string cannot carry raw,
// hence the encoding of the whole dump.
Result<std::string> search_path(const SearchQuery& q) {
  if (!known_search_type(q.project_type))
    return fail("Такой тип пока не ставится: " + q.project_type);
  const json facets = TRY(search_facets(q));
  return "/search?query=" + percent_encode(core::trim_unicode(q.query)) +
         "&facets=" + percent_encode(facets.dump()) + "&index=" + sort_index(q) +
         "&limit=" + std::to_string(kCatalogPageSize) +
         "&offset=" + std::to_string(catalog_offset(q.page));
}

Result<SearchPage> content_search(const SearchQuery& q) {
  const std::string path = TRY(search_path(q));
  const core::http::Client client = TRY(modrinth_client());
  const json answer = TRY(modrinth_get_json(client, path));
  SearchPage page;
  // Hits that cannot be read are left out while total still counts them, so a page can be shorter
  // than its size. An answer without a hits array gives an empty page, not an error.
  if (const json* hits = core::json_array(answer, "hits"))
    for (const auto& hit : *hits)
      if (auto h = read_search_hit(hit)) page.hits.push_back(std::move(*h));
  page.total = core::json_opt_u64(answer, "total_hits").value_or(0);
  page.page = catalog_page(q.page);
  page.pages = catalog_pages(page.total);
  return page;
}

std::optional<CatalogCategory> read_category_tag(const json& tag, std::string_view project_type) {
  if (!tag.is_object()) return std::nullopt;
  auto type = core::json_opt_string(tag, "project_type");
  if (!type || *type != project_type) return std::nullopt;
  CatalogCategory c{core::json_string(tag, "name"), core::json_string(tag, "header"),
                    core::json_string(tag, "icon")};
  if (c.name.empty()) return std::nullopt;
  return c;
}

Result<ordered_json> content_categories(std::string_view project_type) {
  std::string type(project_type);
  if (type == "datapack") type = "mod";
  std::optional<json> tags;
  {
    std::lock_guard lock(g_category_mutex);
    tags = g_categories;
  }
  if (!tags) {
    const core::http::Client client = TRY(modrinth_client());
    const json answer = TRY(modrinth_get_json(client, "/tag/category"));
    // Only a real list is kept for the session; one odd answer does not empty it for good.
    tags = answer.is_array() ? answer : json::array();
    if (answer.is_array()) {
      std::lock_guard lock(g_category_mutex);
      // Two calls that both found the cache empty may both fetch; the first to get here stores its
      // list, and the other uses its own only for this reply.
      if (!g_categories) g_categories = answer;
    }
  }
  ordered_json out = ordered_json::array();
  for (const auto& tag : *tags)
    if (auto c = read_category_tag(tag, type))
      out.push_back({{"name", c->name}, {"header", c->header}, {"icon", c->icon}});
  return out;
}

void reset_category_cache_for_tests() {
  std::lock_guard lock(g_category_mutex);
  g_categories.reset();
}

// Only the exact word release sets the flag, so snapshots, betas and tags without a type all count
// as not released.
std::optional<GameVersionTag> read_game_version_tag(const json& tag) {
  auto version = core::json_opt_string(tag, "version");
  if (!version) return std::nullopt;
  return GameVersionTag{*version, core::json_string(tag, "version_type") == "release"};
}

Result<ordered_json> content_game_versions() {
  {
    std::lock_guard lock(g_game_version_mutex);
    if (g_game_version_tags) return *g_game_version_tags;
  }
  const core::http::Client client = TRY(modrinth_client());
  const json answer = TRY(modrinth_get_json(client, "/tag/game_version"));
  ordered_json out = ordered_json::array();
  if (answer.is_array())
    for (const auto& tag : answer)
      if (auto t = read_game_version_tag(tag))
        out.push_back({{"version", t->version}, {"release", t->release}});
  std::lock_guard lock(g_game_version_mutex);
  // The lock was free during the request, so another call may have stored its list already; the
  // stored one stays.
  if (!g_game_version_tags) g_game_version_tags = out;
  return out;
}

void reset_game_version_cache_for_tests() {
  std::lock_guard lock(g_game_version_mutex);
  g_game_version_tags.reset();
}

std::optional<ProjectVersionRow> read_project_version_row(const json& v) {
  ProjectVersionRow r;
  r.id = core::json_string(v, "id");
  if (r.id.empty()) return std::nullopt;
  r.name = core::json_string(v, "name");
  r.version_number = core::json_string(v, "version_number");
  r.version_type = core::json_string(v, "version_type");
  r.game_versions = core::json_string_list(v, "game_versions");
  r.loaders = core::json_string_list(v, "loaders");
  r.published = core::json_string(v, "date_published");
  r.downloads = core::json_opt_u64(v, "downloads").value_or(0);
  // The file is optional: a version without one still makes a row, with no file name and size 0.
  if (const json* file = primary_version_file(v); file && file->is_object()) {
    r.file_name = json_nonblank_string(*file, "filename");
    r.size = core::json_opt_u64(*file, "size").value_or(0);
  }
  return r;
}

ordered_json to_json(const ProjectVersionRow& r) {
  ordered_json j;
  j["id"] = r.id;
  j["name"] = r.name;
  j["versionNumber"] = r.version_number;
  j["versionType"] = r.version_type;
  j["gameVersions"] = r.game_versions;
  j["loaders"] = r.loaders;
  j["published"] = r.published;
  j["downloads"] = r.downloads;
  j["fileName"] = nullable_json(r.file_name);
  j["size"] = r.size;
  return j;
}

// Plus signs and dots are refused on top of catalog_word's own rules, so 1.20.1 does not pass as a
// project.
Result<std::string> check_project_id(std::string_view project_id) {
  auto id = catalog_word(project_id);
  if (!id || id->find_first_of("+.") != std::string::npos)
    return fail("Не похоже на проект Modrinth");
  return *id;
}

Result<ordered_json> content_project_versions(std::string_view project_id) {
  const std::string id = TRY(check_project_id(project_id));
  const core::http::Client client = TRY(modrinth_client());
  const json answer = TRY(modrinth_get_json(client, "/project/" + percent_encode(id) + "/version"));
  ordered_json out = ordered_json::array();
  if (answer.is_array())
    for (const auto& v : answer)
      if (auto row = read_project_version_row(v)) out.push_back(to_json(*row));
  return out;
}

std::optional<TeamMember> read_team_member(const json& member) {
  if (!member.is_object()) return std::nullopt;
  // Only an explicit false drops the member; with the key missing or of another type the person is
  // kept.
  if (const json* accepted = core::json_member(member, "accepted");
      accepted && accepted->is_boolean() && !accepted->get<bool>())
    return std::nullopt;
  TeamMember m;
  m.ordering = signed_int(member, "ordering");
  const json* user = core::json_object(member, "user");
  m.name = user ? core::json_string(*user, "username") : "";
  m.role = core::json_string(member, "role");
  if (user) m.avatar_url = json_nonblank_string(*user, "avatar_url");
  // The name comes from the nested user object alone, so a member without that object is dropped
  // here as well.
  if (m.name.empty()) return std::nullopt;
  return m;
}

std::optional<GalleryImage> read_gallery_image(const json& image) {
  if (!image.is_object()) return std::nullopt;
  GalleryImage g;
  auto url = json_nonblank_string(image, "raw_url");
  // A blank raw_url counts as missing and url takes its place; an image with neither is dropped.
  if (!url) url = json_nonblank_string(image, "url");
  if (!url) return std::nullopt;
  g.url = *url;
  g.featured = core::json_bool(image, "featured");
  g.ordering = signed_int(image, "ordering");
  g.title = json_nonblank_string(image, "title");
  g.description = json_nonblank_string(image, "description");
  return g;
}

}  // namespace vorn
