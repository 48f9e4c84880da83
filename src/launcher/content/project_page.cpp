/*
 * Builds the JSON for a catalogue project's page. content_project checks the id, fetches the
 * project and then its team with one client, and passes both to project_page_json, which does no
 * network work and fills the page through the helpers above it. A failed project request fails the
 * whole call, while a failed team request only empties the member list. Each top-level key is
 * written whatever the catalogue left out, with null, zero or an empty value in its place.
 */
#include "launcher/content/project_page.h"

#include <algorithm>

#include "core/json.h"
#include "core/unicode_text.h"
#include "launcher/content/catalog_query.h"
#include "launcher/content/catalog_text.h"
#include "launcher/content/content_catalog.h"
#include "launcher/content/modrinth.h"

namespace vorn {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// --- The page ---------------------------------------------------------------------------------

// A link keeps the text exactly as the catalogue sent it: a leading blank or an upper-case
// scheme makes it no link at all.
std::optional<std::string> page_link_url(const json& holder, std::string_view key,
                                         bool https_only) {
  auto url = json_nonblank_string(holder, key);
  if (!url) return std::nullopt;
  // The scheme test is a plain prefix match. With https_only an http address counts as no link,
  // and other schemes are refused in both modes.
  if (url->starts_with("https://") || (!https_only && url->starts_with("http://"))) return url;
  return std::nullopt;
}

ordered_json page_links(const json& project) {
  ordered_json links = ordered_json::array();
  // The holder is a parameter because donation addresses sit in their own objects, while the
  // others are fields of the project itself. An address that fails the check adds no entry, so the
  // page never gets a link with a null url.
  auto add = [&](std::string_view kind, const json& holder, std::string_view key, bool https_only) {
    if (auto url = page_link_url(holder, key, https_only))
      links.push_back({{"kind", kind}, {"url", *url}});
  };
  // The order of these calls is the order of the links on the page, with donations last.
  add("source", project, "source_url", false);
  add("issues", project, "issues_url", false);
  add("wiki", project, "wiki_url", false);
  add("discord", project, "discord_url", false);
  // Each usable donation entry becomes a link of its own, so "donate" can occur several times.
  // Only these must be https.
  if (const json* donations = core::json_array(project, "donation_urls"))
    for (const auto& d : *donations)
      if (d.is_object()) add("donate", d, "url", true);
  return links;
}

// The project's categories with its additional ones appended, each of those only once.
ordered_json page_categories(const json& project) {
  // The main list is kept as sent, repeats included. Additional ones are compared with the growing
  // result, so main [a, b] with additional [b, c, c] gives [a, b, c].
  const json* main = core::json_member(project, "categories");
  std::vector<std::string> list = main ? json_string_list(*main) : std::vector<std::string>{};
  if (const json* more = core::json_member(project, "additional_categories"))
    for (auto& c : json_string_list(*more))
      if (std::find(list.begin(), list.end(), c) == list.end()) list.push_back(std::move(c));
  return list;
}

ordered_json page_gallery(const json& project) {
  std::vector<GalleryImage> images;
  if (const json* gallery = core::json_array(project, "gallery"))
    for (const auto& g : *gallery)
      if (auto image = read_gallery_image(g)) images.push_back(std::move(*image));
  // The featured picture first, then the catalogue's own ordering.
  std::stable_sort(images.begin(), images.end(), [](const auto& a, const auto& b) {
    // Ordering decides only between pictures with the same featured flag: a featured one with
    // ordering 3 still precedes plain ones with 1 and 2. Full ties keep the catalogue's sequence
    // because the sort is stable.
    if (a.featured != b.featured) return a.featured;
    return a.ordering < b.ordering;
  });
  ordered_json out = ordered_json::array();
  // Neither the flag nor the ordering number is sent on; the position in the array is all that
  // carries them, so it must not be reshuffled later.
  for (const auto& g : images)
    out.push_back({{"url", g.url},
                   {"title", nullable_json(g.title)},
                   {"description", nullable_json(g.description)}});
  return out;
}

// Anything but an array counts as no members, and entries read_team_member cannot read are left
// out without failing the page.
ordered_json page_members(const json& members) {
  std::vector<TeamMember> list;
  if (members.is_array())
    for (const auto& m : members)
      if (auto member = read_team_member(m)) list.push_back(std::move(*member));
  // Stable, so members with equal ordering stay as the catalogue listed them.
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a.ordering < b.ordering; });
  ordered_json out = ordered_json::array();
  for (const auto& m : list)
    out.push_back({{"name", m.name}, {"role", m.role}, {"avatarUrl", nullable_json(m.avatar_url)}});
  return out;
}

}  // namespace

// More forgiving than page_link_url: surrounding blanks are trimmed before the test and do not
// appear in the result. The scheme must still be in lower case.
std::optional<std::string> web_link_url(std::string_view text) {
  const std::string_view url = core::trim_unicode(text);
  if (url.starts_with("https://") || url.starts_with("http://")) return std::string(url);
  return std::nullopt;
}

ordered_json project_page_json(const json& project, const json& members) {
  const json* license = core::json_object(project, "license");
  // A named empty object, so that lic can refer to either one without a copy and the license
  // fields below need no null checks. It has to live as long as lic is used.
  const json none = json::object();
  const json& lic = license ? *license : none;
  ordered_json page;
  page["projectId"] = core::json_string(project, "id");
  page["slug"] = core::json_string(project, "slug");
  page["projectType"] = core::json_string(project, "project_type");
  page["title"] = core::json_string(project, "title");
  page["description"] = core::json_string(project, "description");
  // The body is the one text turned from markdown into HTML here; title and description go out as
  // the catalogue sent them.
  page["bodyHtml"] = render_markdown_html(core::json_string(project, "body"));
  page["iconUrl"] = nullable_json(json_nonblank_string(project, "icon_url"));
  const auto color = core::json_opt_u64(project, "color");
  // Only the low 32 bits are kept, so 0x1FF00FF00 becomes 0xFF00FF00. A missing colour is null and
  // not 0, because 0 is itself a colour value.
  page["color"] = color ? ordered_json(static_cast<std::uint32_t>(*color & 0xffffffffu))
                        : ordered_json(nullptr);
  // Missing counts become 0, unlike the colour, so the page can show a number without a null case.
  page["downloads"] = core::json_opt_u64(project, "downloads").value_or(0);
  page["follows"] = core::json_opt_u64(project, "followers").value_or(0);
  page["categories"] = page_categories(project);
  page["loaders"] = ordered_json(core::json_string_list(project, "loaders"));
  page["gameVersions"] = ordered_json(core::json_string_list(project, "game_versions"));
  page["clientSide"] = core::json_string(project, "client_side");
  page["serverSide"] = core::json_string(project, "server_side");
  page["licenseId"] = core::json_string(lic, "id");
  page["licenseName"] = core::json_string(lic, "name");
  page["licenseUrl"] = nullable_json(json_nonblank_string(lic, "url"));
  page["published"] = core::json_string(project, "published");
  page["updated"] = core::json_string(project, "updated");
  page["gallery"] = page_gallery(project);
  page["links"] = page_links(project);
  page["members"] = page_members(members);
  return page;
}

Result<ordered_json> content_project(std::string_view project_id) {
  // Checked before any request is made, so a refused id costs no network traffic.
  const std::string id = TRY(check_project_id(project_id));
  const core::http::Client client = TRY(modrinth_client());
  // Encoded so that the id stays a single path segment; the members request extends this same
  // path.
  const std::string path = "/project/" + percent_encode(id);
  // Fetched first and alone: when the project is not found, the error goes back at once and the
  // team is not asked for.
  const json project = TRY(modrinth_get_json(client, path));
  // The page stands without its team when that list cannot be had.
  const json members = modrinth_get_json(client, path + "/members").value_or(json::array());
  return project_page_json(project, members);
}

}  // namespace vorn
