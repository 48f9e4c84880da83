#pragma once
// Catalogue texts as the interface shows them: Markdown (tables, strikethrough and task lists
// only, raw HTML passed through) turned into HTML and cleaned against an allow-list. Authors
// write whatever they like, so every step has its limits: the text's size, the width of a
// table row, the image openers a link walks back over, the parsers' memory, the nesting of the
// markup and the size of the answer. A text past any of them is shown as the start of its plain
// text with a note.
#include <string>
#include <string_view>

namespace vorn {

// Markdown to cleaned HTML; never fails, "" for "".
std::string render_markdown_html(std::string_view markdown);

// The cleaning step alone: allowed elements and attributes kept, links given
// rel="noopener noreferrer", URLs only of http, https and mailto (or relative), script and
// style dropped with their content, any other element unwrapped. Markup past the limits comes
// back as the start of its text, escaped, with the note.
std::string sanitize_html(std::string_view html);

// The note above a text shown plain because it was too much to lay out (its own class, which
// no cleaned author markup can carry).
inline constexpr std::string_view kShortenedTextNote =
    "<p class=\"text-shortened\">Текст слишком большой, чтобы показать его с оформлением, — вот "
    "его начало.</p>";

}  // namespace vorn
