#include "launcher/content/project_page.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <gumbo.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

#include "core/json.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "launcher/content/catalog_query.h"
#include "launcher/content/content_catalog.h"
#include "launcher/content/modrinth.h"

namespace vorn {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// --- Markdown ---------------------------------------------------------------------------------

std::string markdown_to_raw_html(std::string_view markdown) {
  static std::once_flag registered;
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
  // Raw HTML must reach the cleaner, which decides what stays of it.
  constexpr int kOptions = CMARK_OPT_UNSAFE;
  std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)> parser(cmark_parser_new(kOptions),
                                                                     &cmark_parser_free);
  for (const char* name : {"table", "strikethrough", "tasklist"})
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser.get(), ext);
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  std::unique_ptr<cmark_node, decltype(&cmark_node_free)> doc(cmark_parser_finish(parser.get()),
                                                              &cmark_node_free);
  char* html =
      cmark_render_html(doc.get(), kOptions, cmark_parser_get_syntax_extensions(parser.get()));
  std::string out = html ? html : "";
  cmark_get_default_mem_allocator()->free(html);
  return out;
}

// --- The allow-list ---------------------------------------------------------------------------

const std::set<std::string_view>& allowed_tags() {
  static const std::set<std::string_view> tags = {
      "a",        "abbr",       "acronym",    "area",    "article", "aside",  "b",       "bdi",
      "bdo",      "blockquote", "br",         "caption", "center",  "cite",   "code",    "col",
      "colgroup", "data",       "dd",         "del",     "details", "dfn",    "div",     "dl",
      "dt",       "em",         "figcaption", "figure",  "font",    "footer", "h1",      "h2",
      "h3",       "h4",         "h5",         "h6",      "header",  "hgroup", "hr",      "i",
      "img",      "ins",        "kbd",        "li",      "map",     "mark",   "nav",     "ol",
      "p",        "pre",        "q",          "rp",      "rt",      "rtc",    "ruby",    "s",
      "samp",     "small",      "span",       "strike",  "strong",  "sub",    "summary", "sup",
      "table",    "tbody",      "td",         "tfoot",   "th",      "thead",  "time",    "tr",
      "tt",       "u",          "ul",         "var",     "wbr"};
  return tags;
}

bool generic_attribute(std::string_view name) {
  return name == "lang" || name == "title" || name == "align" || name == "width" ||
         name == "height";
}

bool tag_attribute(std::string_view tag, std::string_view name) {
  static const std::set<std::pair<std::string_view, std::string_view>> allowed = {
      {"a", "href"},        {"a", "hreflang"},       {"bdo", "dir"},       {"blockquote", "cite"},
      {"q", "cite"},        {"col", "char"},         {"col", "charoff"},   {"col", "span"},
      {"colgroup", "char"}, {"colgroup", "charoff"}, {"colgroup", "span"}, {"del", "cite"},
      {"del", "datetime"},  {"ins", "cite"},         {"ins", "datetime"},  {"hr", "size"},
      {"img", "alt"},       {"img", "src"},          {"ol", "start"},      {"table", "char"},
      {"table", "charoff"}, {"table", "summary"},    {"tbody", "char"},    {"tbody", "charoff"},
      {"thead", "char"},    {"thead", "charoff"},    {"tfoot", "char"},    {"tfoot", "charoff"},
      {"tr", "char"},       {"tr", "charoff"},       {"td", "char"},       {"td", "charoff"},
      {"td", "colspan"},    {"td", "headers"},       {"td", "rowspan"},    {"th", "char"},
      {"th", "charoff"},    {"th", "colspan"},       {"th", "headers"},    {"th", "rowspan"},
      {"th", "scope"}};
  return allowed.contains({tag, name});
}

bool url_attribute(std::string_view name) {
  return name == "href" || name == "src" || name == "cite" || name == "longdesc";
}

// A URL keeps its attribute when it is relative or its scheme is http, https or mailto. The
// scheme is read the way browsers read it: control characters and blanks do not count.
bool allowed_url(std::string_view url) {
  std::string compact;
  for (unsigned char c : url)
    if (c > 0x20 && c != 0x7f) compact += static_cast<char>(c);
  const std::size_t colon = compact.find(':');
  if (colon == std::string::npos) return true;
  const std::size_t stop = compact.find_first_of("/?#");
  if (stop != std::string::npos && stop < colon) return true;
  const std::string scheme = core::ascii_lower(std::string_view(compact).substr(0, colon));
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

// Elements whose content goes with them.
bool dropped_with_content(GumboTag tag) {
  return tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_TEMPLATE;
}

bool void_element(std::string_view tag) {
  return tag == "br" || tag == "hr" || tag == "img" || tag == "wbr" || tag == "col" ||
         tag == "area";
}

void clean_node(const GumboNode* node, std::string& out, int depth);

void clean_children(const GumboVector& children, std::string& out, int depth) {
  for (unsigned i = 0; i < children.length; ++i)
    clean_node(static_cast<const GumboNode*>(children.data[i]), out, depth + 1);
}

void clean_element(const GumboElement& el, std::string& out, int depth) {
  if (dropped_with_content(el.tag)) return;
  const std::string_view tag = gumbo_normalized_tagname(el.tag);
  // Foreign content (SVG, MathML) and unknown tags keep only their text.
  if (el.tag_namespace != GUMBO_NAMESPACE_HTML || tag.empty() || !allowed_tags().contains(tag))
    return clean_children(el.children, out, depth);

  out += '<';
  out += tag;
  for (unsigned i = 0; i < el.attributes.length; ++i) {
    const auto* attr = static_cast<const GumboAttribute*>(el.attributes.data[i]);
    if (attr->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE) continue;
    const std::string name = core::ascii_lower(attr->name);
    if (name.starts_with("on") || name == "rel") continue;
    if (!generic_attribute(name) && !tag_attribute(tag, name)) continue;
    if (url_attribute(name) && !allowed_url(attr->value)) continue;
    out += ' ';
    out += name;
    out += "=\"";
    core::html_escape_into(out, attr->value, true);
    out += '"';
  }
  if (tag == "a") out += " rel=\"noopener noreferrer\"";
  out += '>';
  if (void_element(tag)) return;
  clean_children(el.children, out, depth);
  out += "</";
  out += tag;
  out += '>';
}

void clean_node(const GumboNode* node, std::string& out, int depth) {
  // Deeper than any real page: the rest is left out rather than walked.
  if (depth > 400) return;
  switch (node->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
      core::html_escape_into(out, node->v.text.text, false);
      break;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      clean_element(node->v.element, out, depth);
      break;
    case GUMBO_NODE_DOCUMENT:
      clean_children(node->v.document.children, out, depth);
      break;
    case GUMBO_NODE_COMMENT:
      break;
  }
}

// --- The page ---------------------------------------------------------------------------------

ordered_json string_list_json(const json& obj, std::string_view key) {
  const json* v = core::json_member(obj, key);
  return v ? ordered_json(json_string_list(*v)) : ordered_json::array();
}

// A link keeps the text exactly as the catalogue sent it: a leading blank or an upper-case
// scheme makes it no link at all.
std::optional<std::string> page_link_url(const json& holder, std::string_view key,
                                         bool https_only) {
  auto url = json_nonblank_string(holder, key);
  if (!url) return std::nullopt;
  if (url->starts_with("https://") || (!https_only && url->starts_with("http://"))) return url;
  return std::nullopt;
}

ordered_json page_links(const json& project) {
  ordered_json links = ordered_json::array();
  auto add = [&](std::string_view kind, const json& holder, std::string_view key, bool https_only) {
    if (auto url = page_link_url(holder, key, https_only))
      links.push_back({{"kind", kind}, {"url", *url}});
  };
  add("source", project, "source_url", false);
  add("issues", project, "issues_url", false);
  add("wiki", project, "wiki_url", false);
  add("discord", project, "discord_url", false);
  if (const json* donations = core::json_array(project, "donation_urls"))
    for (const auto& d : *donations)
      if (d.is_object()) add("donate", d, "url", true);
  return links;
}

// The project's categories with its additional ones appended, each of those only once.
ordered_json page_categories(const json& project) {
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
    if (a.featured != b.featured) return a.featured;
    return a.ordering < b.ordering;
  });
  ordered_json out = ordered_json::array();
  for (const auto& g : images)
    out.push_back({{"url", g.url},
                   {"title", nullable_json(g.title)},
                   {"description", nullable_json(g.description)}});
  return out;
}

ordered_json page_members(const json& members) {
  std::vector<TeamMember> list;
  if (members.is_array())
    for (const auto& m : members)
      if (auto member = read_team_member(m)) list.push_back(std::move(*member));
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a.ordering < b.ordering; });
  ordered_json out = ordered_json::array();
  for (const auto& m : list)
    out.push_back({{"name", m.name}, {"role", m.role}, {"avatarUrl", nullable_json(m.avatar_url)}});
  return out;
}

}  // namespace

std::string sanitize_html(std::string_view html) {
  if (html.empty()) return {};
  GumboOptions options = kGumboDefaultOptions;
  options.fragment_context = GUMBO_TAG_DIV;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  GumboOutput* parsed = gumbo_parse_with_options(&options, html.data(), html.size());
  std::string out;
  if (parsed && parsed->root && parsed->root->type == GUMBO_NODE_ELEMENT)
    clean_children(parsed->root->v.element.children, out, 0);
  if (parsed) gumbo_destroy_output(&options, parsed);
  return out;
}

std::string render_markdown_html(std::string_view markdown) {
  return sanitize_html(markdown_to_raw_html(markdown));
}

std::optional<std::string> web_link_url(std::string_view text) {
  const std::string_view url = core::trim_unicode(text);
  if (url.starts_with("https://") || url.starts_with("http://")) return std::string(url);
  return std::nullopt;
}

ordered_json project_page_json(const json& project, const json& members) {
  const json* license = core::json_object(project, "license");
  const json none = json::object();
  const json& lic = license ? *license : none;
  ordered_json page;
  page["projectId"] = core::json_string(project, "id");
  page["slug"] = core::json_string(project, "slug");
  page["projectType"] = core::json_string(project, "project_type");
  page["title"] = core::json_string(project, "title");
  page["description"] = core::json_string(project, "description");
  page["bodyHtml"] = render_markdown_html(core::json_string(project, "body"));
  page["iconUrl"] = nullable_json(json_nonblank_string(project, "icon_url"));
  const auto color = core::json_opt_u64(project, "color");
  page["color"] = color ? ordered_json(static_cast<std::uint32_t>(*color & 0xffffffffu))
                        : ordered_json(nullptr);
  page["downloads"] = core::json_opt_u64(project, "downloads").value_or(0);
  page["follows"] = core::json_opt_u64(project, "followers").value_or(0);
  page["categories"] = page_categories(project);
  page["loaders"] = string_list_json(project, "loaders");
  page["gameVersions"] = string_list_json(project, "game_versions");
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
  const std::string id = TRY(check_project_id(project_id));
  const core::http::Client client = TRY(modrinth_client());
  const std::string path = "/project/" + percent_encode(id);
  const json project = TRY(modrinth_get_json(client, path));
  // The page stands without its team when that list cannot be had.
  const json members = modrinth_get_json(client, path + "/members").value_or(json::array());
  return project_page_json(project, members);
}

}  // namespace vorn
