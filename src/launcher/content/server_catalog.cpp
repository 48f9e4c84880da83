/*
 * Turns a search request into Modrinth v3 queries, reads the hits into ServerCard values and
 * writes them out as JSON for the page. A request passes through read_server_query, then
 * search_server_catalogue, which builds its path from the filter expression, and finally to_json.
 * When the typed text looks like a host name, a second request for its address variants runs
 * beside the search and its cards come first. servers_details loads a single project and reshapes
 * the answer so that parse_server_project can read it like a search hit.
 */
#include "launcher/content/server_catalog.h"

#include <algorithm>
#include <future>
#include <set>

#include "core/json.h"
#include "core/runtime.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "launcher/content/catalog_query.h"
#include "launcher/content/catalog_text.h"
#include "launcher/content/modrinth.h"
#include "launcher/content/project_page.h"

namespace vorn {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Each entry keeps its dot, so "mc." matches "mc.example.org" but not "mcserver.org". The list
// works both ways: one prefix is stripped to find the base name, then each is put in front of it.
constexpr std::string_view kHostPrefixes[] = {"play.", "mc.",  "go.",  "join.",
                                              "hub.",  "pvp.", "srv.", "www."};

// The fallback is static, so the returned reference stays valid and look-ups can be chained
// without null checks. Otherwise the reference points into obj, which must outlive it.
const json& object_or_empty(const json& obj, std::string_view key) {
  static const json empty = json::object();
  const json* v = core::json_object(obj, key);
  return v ? *v : empty;
}

// Turns "" into no value, so the card carries null instead of an empty text. Nothing is trimmed
// here: a text of spaces is kept.
std::optional<std::string> nonempty(const json& obj, std::string_view key) {
  auto v = core::json_opt_string(obj, key);
  if (v && v->empty()) return std::nullopt;
  return v;
}

// Like nonempty, but " abc " gives "abc" and a text of spaces alone counts as missing.
std::optional<std::string> trimmed_nonempty(const json& obj, std::string_view key) {
  auto v = core::json_opt_string(obj, key);
  if (!v) return std::nullopt;
  std::string t = core::trim_unicode_copy(*v);
  if (t.empty()) return std::nullopt;
  return t;
}

std::vector<std::string> unique_list(const json& obj, std::string_view key) {
  const json* v = core::json_member(obj, key);
  return v ? json_unique_strings(*v) : std::vector<std::string>{};
}

// One v3 request; its texts differ from the v2 client's on purpose (no error detail).
Result<json> v3_get(const core::http::Client& client, const std::string& path) {
  // The path is appended as it stands, so callers percent-encode their values first.
  auto response = client.get(modrinth_v3_base() + path);
  if (!response) return fail("Modrinth недоступен");
  if (response->status < 200 || response->status > 299)
    return fail("Modrinth ответил " + std::to_string(response->status));
  return core::parse_json(response->body);
}

struct CardsAnswer {
  std::vector<ServerCard> cards;
  std::uint64_t total = 0;
};

// Hits that give no card are dropped, while total remains the count reported by the service, so it
// can exceed the number of cards even on a single page.
CardsAnswer read_cards(const json& answer) {
  CardsAnswer out;
  if (const json* hits = core::json_array(answer, "hits"))
    for (const auto& hit : *hits)
      if (auto card = parse_server_project(hit)) out.cards.push_back(std::move(*card));
  out.total = core::json_opt_u64(answer, "total_hits").value_or(0);
  return out;
}

// Adds no escaping, so the word must not contain a quote of its own.
std::string in_quotes(std::string_view word) {
  return "\"" + std::string(word) + "\"";
}

// A missing sort means most players online. An unknown name gives no value, and server_search_path
// then leaves the index parameter out instead of failing.
std::optional<std::string> sort_index_name(const std::optional<std::string>& sort) {
  if (!sort || *sort == "players") return "minecraft_java_server.ping.data.players_online";
  if (*sort == "plays") return "minecraft_java_server.verified_plays_2w";
  if (*sort == "newest") return "date_created";
  if (*sort == "updated") return "date_modified";
  if (*sort == "follows") return "follows";
  return std::nullopt;
}

}  // namespace

// For example ["a", "", "b", 7, "a"] gives ["a", "b"]. The output is scanned for each item, so the
// cost grows with the square of the length, which suits short lists.
std::vector<std::string> json_unique_strings(const json& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const auto& item : value)
    if (item.is_string() && !item.get_ref<const std::string&>().empty() &&
        std::find(out.begin(), out.end(), item.get<std::string>()) == out.end())
      out.push_back(item.get<std::string>());
  return out;
}

// Expects the shape of a search hit. A caller with a project answer must first fill in
// "project_id" and "display_categories", as servers_details does. The references below point into
// p or the static empty object, so absent sections simply leave fields unset.
std::optional<ServerCard> parse_server_project(const json& p) {
  auto id = core::json_opt_string(p, "project_id");
  if (!id) return std::nullopt;
  const json& server = object_or_empty(p, "minecraft_java_server");
  const json& listing = object_or_empty(p, "minecraft_server");
  const json& content = object_or_empty(server, "content");
  const json& ping = object_or_empty(object_or_empty(server, "ping"), "data");
  ServerCard c;
  c.project_id = *id;
  c.slug = core::json_string(p, "slug");
  c.name = core::json_string(p, "name");
  c.summary = core::json_string(p, "summary");
  c.icon_url = nonempty(p, "icon_url");
  c.banner = nonempty(p, "featured_gallery");
  // Only a gallery of plain texts can supply the banner here. A gallery of image objects yields an
  // empty list, which is why servers_details picks the banner itself.
  if (!c.banner)
    if (auto gallery = unique_list(p, "gallery"); !gallery.empty()) c.banner = gallery.front();
  // Keeps the low 32 bits, so a larger number is cut, not refused: 0x1FF0000AA becomes 0xFF0000AA.
  if (auto color = core::json_opt_u64(p, "color"))
    c.color = static_cast<std::uint32_t>(*color & 0xffffffffu);
  c.categories = unique_list(p, "display_categories");
  // The offline flag is looked for in "categories", not in the display list stored above, so it is
  // found even when it is not among the displayed ones.
  const auto flags = unique_list(p, "categories");
  c.offline_mode = std::find(flags.begin(), flags.end(), "offline-mode") != flags.end();
  c.address = core::trim_unicode_copy(core::json_string(server, "address"));
  c.players_online = core::json_opt_u64(ping, "players_online");
  c.players_max = core::json_opt_u64(ping, "players_max");
  if (const json* latency = core::json_object(ping, "latency")) {
    auto secs = core::json_opt_u64(*latency, "secs");
    auto nanos = core::json_opt_u64(*latency, "nanos");
    // Both parts are required. 1 s and 250,900,000 ns give 1000 + 250 = 1250 ms, with the rest of
    // the division dropped.
    if (secs && nanos) c.latency_ms = *secs * 1000 + *nanos / 1'000'000;
  }
  c.region = nonempty(listing, "region");
  c.languages = unique_list(listing, "languages");
  // Without a kind the field keeps its default, "vanilla".
  if (auto kind = core::json_opt_string(content, "kind")) c.content_kind = *kind;
  c.recommended_version = nonempty(content, "recommended_game_version");
  c.game_versions = unique_list(content, "supported_game_versions");
  c.plays_2w = core::json_opt_u64(server, "verified_plays_2w").value_or(0);
  // "follows" wins when it is present, even as 0; "followers" is read only in its absence.
  c.follows =
      core::json_opt_u64(p, "follows").value_or(core::json_opt_u64(p, "followers").value_or(0));
  c.pack_project_id = trimmed_nonempty(content, "project_id");
  c.pack_version_id = trimmed_nonempty(content, "version_id");
  c.pack_name = trimmed_nonempty(content, "project_name");
  c.pack_icon = trimmed_nonempty(content, "project_icon");
  return c;
}

// ordered_json keeps insertion order, so the order of these lines is the order of keys in the
// output.
ordered_json server_card_json(const ServerCard& c) {
  ordered_json j;
  j["projectId"] = c.project_id;
  j["slug"] = c.slug;
  j["name"] = c.name;
  j["summary"] = c.summary;
  j["iconUrl"] = nullable_json(c.icon_url);
  j["banner"] = nullable_json(c.banner);
  j["color"] = nullable_json(c.color);
  j["categories"] = c.categories;
  j["address"] = c.address;
  j["playersOnline"] = nullable_json(c.players_online);
  j["playersMax"] = nullable_json(c.players_max);
  j["latencyMs"] = nullable_json(c.latency_ms);
  j["region"] = nullable_json(c.region);
  j["languages"] = c.languages;
  j["contentKind"] = c.content_kind;
  j["recommendedVersion"] = nullable_json(c.recommended_version);
  j["gameVersions"] = c.game_versions;
  j["offlineMode"] = c.offline_mode;
  j["plays2w"] = c.plays_2w;
  j["follows"] = c.follows;
  j["packProjectId"] = nullable_json(c.pack_project_id);
  j["packVersionId"] = nullable_json(c.pack_version_id);
  j["packName"] = nullable_json(c.pack_name);
  j["packIcon"] = nullable_json(c.pack_icon);
  return j;
}

// The first field that cannot be read ends the whole request with its error, so no partly filled
// query gets through. The page number is stored as given; the search maps it through catalog_page
// and catalog_offset.
Result<ServerQuery> read_server_query(const json& request) {
  const RequestFields f(request);
  ServerQuery q;
  q.query = TRY(f.text_or("query", ""));
  q.page = TRY(f.u32("page"));
  q.sort = TRY(f.opt_text("sort"));
  q.categories = TRY(f.texts("categories"));
  q.exclude_categories = TRY(f.texts("excludeCategories"));
  q.regions = TRY(f.texts("regions"));
  q.languages = TRY(f.texts("languages"));
  q.game_versions = TRY(f.texts("gameVersions"));
  q.offline_only = TRY(f.boolean("offlineOnly"));
  q.exclude_disclosures = TRY(f.texts("excludeDisclosures"));
  return q;
}

// {"eu", "us"} becomes "eu", "us" with the quotes included. The brackets are left to the caller,
// so that the same list serves IN and NOT IN.
std::optional<std::string> quoted_filter_list(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& word : filter_words(items)) {
    if (!out.empty()) out += ", ";
    out += in_quotes(word);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Every clause must hold. With offline_only and the region "eu", the two fixed clauses are
// followed by categories IN ["offline-mode"] AND minecraft_server.region IN ["eu"].
std::string server_filter_expression(const ServerQuery& q) {
  std::vector<std::string> clauses = {"project_types = minecraft_java_server",
                                      "minecraft_java_server.ping.data EXISTS"};
  auto list_clause = [&](std::string_view field, const std::vector<std::string>& items,
                         std::string_view op = " IN [") {
    // A list without usable words adds no clause, so that filter restricts nothing.
    if (auto list = quoted_filter_list(items))
      clauses.push_back(std::string(field) + std::string(op) + *list + "]");
  };
  if (q.offline_only) clauses.push_back("categories IN [\"offline-mode\"]");
  list_clause("minecraft_java_server.content.supported_game_versions", q.game_versions);
  list_clause("minecraft_server.region", q.regions);
  list_clause("minecraft_server.languages", q.languages);
  std::vector<std::string> kinds, excluded_kinds;
  // The two "type-" items are matched against the content kind, not the categories, and are
  // collected so that they share one list: either kind is enough. Any other category gets a clause
  // of its own, so a server must have all the wanted ones. "offline-mode" is skipped because
  // offline_only alone controls it. {"type-modded", "type-vanilla", "pvp"} thus gives categories
  // IN ["pvp"] and one kind clause with "modpack" and "vanilla".
  auto categories = [&](const std::vector<std::string>& items, std::vector<std::string>& kind_list,
                        std::string_view op) {
    for (const auto& item : items) {
      if (item == "type-modded")
        kind_list.push_back("modpack");
      else if (item == "type-vanilla")
        kind_list.push_back("vanilla");
      else if (item == "offline-mode")
        continue;
      else if (auto word = filter_word(item))
        clauses.push_back("categories " + std::string(op) + " [" + in_quotes(*word) + "]");
    }
  };
  categories(q.categories, kinds, "IN");
  categories(q.exclude_categories, excluded_kinds, "NOT IN");
  // These must follow both calls above, which fill the two lists.
  list_clause("minecraft_java_server.content.kind", kinds);
  list_clause("minecraft_java_server.content.kind", excluded_kinds, " NOT IN [");
  for (const auto& word : filter_words(q.exclude_disclosures))
    clauses.push_back("NOT disclosure_types = " + in_quotes(word));
  std::string out;
  for (const auto& c : clauses) out += (out.empty() ? "" : " AND ") + c;
  return out;
}

// The filter expression is encoded as a whole, because it contains spaces, quotes and brackets. A
// query of spaces alone adds no query parameter.
std::string server_search_path(const ServerQuery& q) {
  std::string path = "/search?limit=" + std::to_string(kCatalogPageSize) +
                     "&offset=" + std::to_string(catalog_offset(q.page)) +
                     "&new_filters=" + percent_encode(server_filter_expression(q));
  if (const std::string_view text = core::trim_unicode(q.query); !text.empty())
    path += "&query=" + percent_encode(text);
  if (auto index = sort_index_name(q.sort)) path += "&index=" + *index;
  return path;
}

std::vector<std::string> server_address_candidates(std::string_view query) {
  std::string text = core::ascii_lower(core::trim_unicode(query));
  // The views below all point into text, so it must stay alive and unchanged until the variants
  // are copied out.
  std::string_view s = text;
  while (s.starts_with("https://")) s.remove_prefix(8);
  while (s.starts_with("http://")) s.remove_prefix(7);
  while (s.ends_with('/')) s.remove_suffix(1);
  std::string_view host = s;
  std::optional<std::string_view> port;
  if (const std::size_t colon = s.rfind(':'); colon != std::string_view::npos) {
    const std::string_view after = s.substr(colon + 1);
    // Only one to five digits count as a port. Otherwise the colon stays in the host, and the
    // check below turns the query down, as with "play.example.org:abc".
    if (!after.empty() && after.size() <= 5 &&
        std::all_of(after.begin(), after.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      port = after;
      host = s.substr(0, colon);
    }
  }
  while (host.ends_with('.')) host.remove_suffix(1);
  // The required dot keeps ordinary search words such as "skyblock" from starting a look-up. Upper
  // case needs no mention, as the text was lowered above.
  const bool valid =
      !host.empty() && host.size() <= 100 && host.find('.') != std::string_view::npos &&
      !host.starts_with('.') && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
      });
  if (!valid) return {};

  // At most one prefix is removed, and only if a dot remains: "play.example.org" gives
  // "example.org", but "play.net" stays whole because "net" alone is no host to search for.
  std::string_view base = host;
  for (std::string_view prefix : kHostPrefixes)
    if (host.starts_with(prefix) &&
        host.substr(prefix.size()).find('.') != std::string_view::npos) {
      base = host.substr(prefix.size());
      break;
    }
  std::vector<std::string> variants = {std::string(host), std::string(base)};
  for (std::string_view prefix : kHostPrefixes)
    variants.push_back(std::string(prefix) + std::string(base));

  std::vector<std::string> out;
  auto add = [&](std::string address) {
    if (std::find(out.begin(), out.end(), address) == out.end()) out.push_back(std::move(address));
  };
  for (const auto& v : variants) {
    // 25565 is Minecraft's default port, so an address with it and one without a port mean the
    // same server, and both spellings are tried. Any other port must match exactly.
    if (port) {
      add(v + ":" + std::string(*port));
      if (*port == "25565") add(v);
    } else {
      add(v);
      add(v + ":25565");
    }
  }
  return out;
}

// Fails when the client cannot be made, or when the main search fails and the address look-up has
// found nothing either.
Result<ServerSearchResult> search_server_catalogue(const ServerQuery& q) {
  const core::http::Client client = TRY(modrinth_client());
  ServerSearchResult result;
  result.page = catalog_page(q.page);

  // The address look-up runs beside the search; it never fails the search.
  std::future<std::vector<ServerCard>> lookup;
  // Only the first page does the look-up, so matched servers are not put on top of every later
  // page as well.
  const auto candidates =
      result.page == 1 ? server_address_candidates(q.query) : std::vector<std::string>{};
  if (!candidates.empty()) {
    std::string list;
    for (const auto& a : candidates) list += (list.empty() ? "" : ", ") + in_quotes(a);
    const std::string path =
        "/search?limit=5&new_filters=" +
        percent_encode(
            "project_types = minecraft_java_server AND minecraft_java_server.address "
            "IN [" +
            list + "]");
    // A packaged_task cannot be copied, so the shared pointer lets the spawned closure be copied
    // and keeps the task alive until it has run. The client and path are captured by value and do
    // not depend on this stack frame. A failed request becomes an empty list.
    auto task = std::make_shared<std::packaged_task<std::vector<ServerCard>()>>([client, path] {
      auto answer = v3_get(client, path);
      return answer ? read_cards(*answer).cards : std::vector<ServerCard>{};
    });
    lookup = task->get_future();
    core::spawn([task] { (*task)(); });
  }
  auto searched = v3_get(client, server_search_path(q));
  // get() waits for the look-up to finish. Without one the future is not valid, and calling get()
  // on it would be undefined.
  const std::vector<ServerCard> matched = lookup.valid() ? lookup.get() : std::vector<ServerCard>{};
  if (!searched && matched.empty()) return fail(searched.error());
  const CardsAnswer found = searched ? read_cards(*searched) : CardsAnswer{};

  std::set<std::string> listed;
  std::uint64_t extra = 0;
  // Counts matches absent from this page of hits: with a total of 40 and two matches, one of them
  // among the hits, the total becomes 41.
  for (const auto& card : matched) {
    const bool in_hits = std::any_of(found.cards.begin(), found.cards.end(), [&](const auto& c) {
      return c.project_id == card.project_id;
    });
    if (!in_hits) ++extra;
  }
  // The matched list goes first, so address matches lead the page, and a server in both lists is
  // kept only at its first place.
  for (const auto* list : {&matched, &found.cards})
    for (const auto& card : *list)
      if (listed.insert(card.project_id).second) result.cards.push_back(card);
  // The look-up's filter has no offline clause, so its cards have to be sifted here.
  if (q.offline_only)
    std::erase_if(result.cards, [](const ServerCard& c) { return !c.offline_mode; });
  result.total = found.total + extra;
  result.pages = catalog_pages(result.total);
  return result;
}

ordered_json to_json(const ServerSearchResult& r) {
  ordered_json hits = ordered_json::array();
  for (const auto& c : r.cards) hits.push_back(server_card_json(c));
  return catalog_page_json(std::move(hits), r.total, r.page, r.pages);
}

Result<ordered_json> servers_details(std::string_view project_id) {
  const std::string id(project_id);
  // The id is checked before any client is made or request sent.
  if (!catalog_word(id)) return fail("Некорректный сервер");
  const core::http::Client client = TRY(modrinth_client());
  json project = TRY(v3_get(client, "/project/" + percent_encode(id)));
  if (!project.is_object()) return fail("Сервер не найден");

  std::vector<std::string> gallery;
  if (const json* images = core::json_array(project, "gallery"))
    for (const auto& image : *images) {
      if (!image.is_object()) continue;
      auto url = core::json_opt_string(image, "raw_url");
      // "raw_url" is preferred; "url" is used when it is missing or blank. An image with neither
      // is left out.
      std::string picked = url ? core::trim_unicode_copy(*url) : "";
      if (picked.empty())
        if (auto plain = core::json_opt_string(image, "url"))
          picked = core::trim_unicode_copy(*plain);
      if (!picked.empty()) gallery.push_back(std::move(picked));
    }

  ordered_json links = ordered_json::array();
  if (const json* urls = core::json_object(project, "link_urls"))
    for (const auto& [kind, value] : urls->items()) {  // keys in byte order
      auto text = value.is_object() ? core::json_opt_string(value, "url") : std::nullopt;
      // An entry whose text web_link_url does not accept is dropped, without failing the page.
      if (auto url = text ? web_link_url(*text) : std::nullopt)
        links.push_back({{"kind", kind}, {"url", *url}});
    }

  const std::string body = render_markdown_html(core::json_string(project, "description"));
  const std::string published = core::json_string(project, "published");
  const std::string updated = core::json_string(project, "updated");
  const json* own_id = core::json_member(project, "id");
  // The parser looks for "project_id", while this answer has "id". A missing id becomes null,
  // which the parser refuses, leading to the not-found error below.
  project["project_id"] = own_id ? *own_id : json(nullptr);
  // Without display categories the full list stands in, so the card still has categories to show.
  if (const json* shown = core::json_member(project, "display_categories");
      !shown || shown->is_null()) {
    const json* categories = core::json_member(project, "categories");
    project["display_categories"] = categories ? *categories : json(nullptr);
  }
  auto card = parse_server_project(project);
  if (!card) return fail("Сервер не найден");
  // Runs after parsing, so a banner the parser found takes precedence over the first gallery
  // image.
  if (!card->banner && !gallery.empty()) card->banner = gallery.front();

  ordered_json out;
  out["server"] = server_card_json(*card);
  out["bodyHtml"] = body;
  out["gallery"] = gallery;
  out["links"] = std::move(links);
  out["published"] = published;
  out["updated"] = updated;
  return out;
}

}  // namespace vorn
