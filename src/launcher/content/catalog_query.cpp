/*
 * Reads typed fields out of a JSON request, filters its search words and does the page arithmetic
 * for the answer. Each reader of RequestFields looks its key up through find, then settles absence
 * before type, so a default covers only a missing key. Bad fields fail the request, while bad
 * filter words are merely dropped.
 */
#include "launcher/content/catalog_query.h"

#include "core/json.h"
#include "core/unicode_text.h"

namespace vorn {

using nlohmann::json;

// A null pointer means the key is absent; a JSON null comes back as a value, which opt_text relies
// on.
const json* RequestFields::find(std::string_view key) const {
  return core::json_member(record_, key);
}

Result<std::string> RequestFields::text(std::string_view key) const {
  const json* v = find(key);
  if (!v) return fail("missing field `" + std::string(key) + "`");
  if (!v->is_string()) return fail(core::json_type_error(*v, "a string"));
  return v->get<std::string>();
}

Result<std::string> RequestFields::text_or(std::string_view key, std::string_view fallback) const {
  // An explicit null is present, so it goes on to text and fails there instead of taking the
  // fallback.
  if (!find(key)) return std::string(fallback);
  return text(key);
}

Result<std::optional<std::string>> RequestFields::opt_text(std::string_view key) const {
  const json* v = find(key);
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return fail(core::json_type_error(*v, "a string"));
  return std::optional<std::string>(v->get<std::string>());
}

Result<bool> RequestFields::boolean(std::string_view key) const {
  const json* v = find(key);
  if (!v) return false;
  if (!v->is_boolean()) return fail(core::json_type_error(*v, "a boolean"));
  return v->get<bool>();
}

Result<std::uint32_t> RequestFields::u32(std::string_view key) const {
  const json* v = find(key);
  if (!v) return 0u;
  if (v->is_number_integer() || v->is_number_unsigned()) {
    // The stored sign picks the comparison: -1 is caught as signed, before the unsigned read below
    // could wrap it, and 4294967296 fails as one too many. A number such as 1.0 is stored as
    // floating point and gets the type error.
    const bool fits = v->is_number_unsigned()
                          ? v->get<std::uint64_t>() <= UINT32_MAX
                          : v->get<std::int64_t>() >= 0 && v->get<std::int64_t>() <= UINT32_MAX;
    if (!fits) return fail("invalid value: integer `" + v->dump() + "`, expected u32");
    return static_cast<std::uint32_t>(v->get<std::uint64_t>());
  }
  return fail(core::json_type_error(*v, "u32"));
}

Result<std::vector<std::string>> RequestFields::texts(std::string_view key) const {
  const json* v = find(key);
  std::vector<std::string> out;
  if (!v) return out;
  if (!v->is_array()) return fail(core::json_type_error(*v, "a sequence"));
  for (const auto& item : *v) {
    // One wrong item fails the whole list; the items read so far are not returned.
    if (!item.is_string()) return fail(core::json_type_error(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::optional<std::string> catalog_word(std::string_view word) {
  if (word.empty() || word.size() > 64) return std::nullopt;
  for (char c : word) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '-' || c == '.' || c == '_';
    if (!ok) return std::nullopt;
  }
  return std::string(word);
}

std::optional<std::string> filter_word(std::string_view item) {
  return catalog_word(core::trim_unicode(item));
}

// Keeps order and duplicates. The result can be empty though items were given, when none of them
// passes.
std::vector<std::string> filter_words(const std::vector<std::string>& items) {
  std::vector<std::string> out;
  for (const auto& item : items)
    if (auto word = filter_word(item)) out.push_back(std::move(*word));
  return out;
}

std::uint32_t catalog_page(std::uint32_t requested) {
  return requested == 0 ? 1 : requested;
}

std::uint32_t catalog_offset(std::uint32_t page) {
  // Going through catalog_page keeps page 0 from wrapping below zero: pages 0 and 1 start at 0,
  // page 3 at 40.
  return (catalog_page(page) - 1) * kCatalogPageSize;
}

std::uint32_t catalog_pages(std::uint64_t total) {
  // Rounds up without adding to the total first, which could overflow: 40 gives 2 pages, 41 gives
  // 3.
  const std::uint64_t pages = total / kCatalogPageSize + (total % kCatalogPageSize ? 1 : 0);
  if (pages == 0) return 1;
  return pages > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(pages);
}

nlohmann::ordered_json catalog_page_json(nlohmann::ordered_json hits, std::uint64_t total,
                                         std::uint32_t page, std::uint32_t pages) {
  nlohmann::ordered_json j;
  j["hits"] = std::move(hits);
  j["total"] = total;
  j["page"] = page;
  j["pages"] = pages;
  return j;
}

}  // namespace vorn
