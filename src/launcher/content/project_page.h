#pragma once
// A catalogue project's page, its body rendered as cleaned HTML (catalog_text.h).
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vorn {

// A link for the page: the text trimmed when it begins with "https://" or "http://" (as written).
std::optional<std::string> web_link_url(std::string_view text);

// The project page ("/project/<id>" and its members): ProjectPage with the body as bodyHtml.
// "Не похоже на проект Modrinth" for an id that is not a plain catalogue id.
Result<nlohmann::ordered_json> content_project(std::string_view project_id);
// The page from the two answers (members may be anything; only an array is read).
nlohmann::ordered_json project_page_json(const nlohmann::json& project,
                                         const nlohmann::json& members);

}  // namespace vorn
