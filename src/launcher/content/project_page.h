#pragma once
// Catalogue texts as the interface shows them: Markdown (tables, strikethrough and task lists
// only, raw HTML passed through) turned into HTML and cleaned against an allow-list, and a
// catalogue project's page.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vorn {

// Markdown to cleaned HTML; never fails, "" for "".
std::string render_markdown_html(std::string_view markdown);

// The cleaning step alone: allowed elements and attributes kept, links given
// rel="noopener noreferrer", URLs only of http, https and mailto (or relative), script and
// style dropped with their content, any other element unwrapped.
std::string sanitize_html(std::string_view html);

// A link for the page: the text trimmed when it begins with "https://" or "http://" (as written).
std::optional<std::string> web_link_url(std::string_view text);

// The project page ("/project/<id>" and its members): ProjectPage with the body as bodyHtml.
// "Не похоже на проект Modrinth" for an id that is not a plain catalogue id.
Result<nlohmann::ordered_json> content_project(std::string_view project_id);
// The page from the two answers (members may be anything; only an array is read).
nlohmann::ordered_json project_page_json(const nlohmann::json& project,
                                         const nlohmann::json& members);

}  // namespace vorn
