#pragma once
// The interface's catalogue requests (the content search's and the server search's): their
// fields read with the reader's own messages, and the one rule for a filter word.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace vorn {

// Fields of one request object. A missing key takes its default; a value of the wrong type
// fails with "invalid type: ..., expected ..."; null is refused unless the field allows it.
class RequestFields {
 public:
  explicit RequestFields(const nlohmann::json& record) : record_(record) {}

  // Required text ("missing field `query`" when absent).
  Result<std::string> text(std::string_view key) const;
  Result<std::string> text_or(std::string_view key, std::string_view fallback) const;
  // Text, null or absent.
  Result<std::optional<std::string>> opt_text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;                    // false when absent
  Result<std::uint32_t> u32(std::string_view key) const;               // 0 when absent
  Result<std::vector<std::string>> texts(std::string_view key) const;  // empty when absent

 private:
  const nlohmann::json* find(std::string_view key) const;
  const nlohmann::json& record_;
};

// The word when it is 1 to 64 bytes of ASCII letters, digits and "+", "-", ".", "_"; none
// otherwise.
std::optional<std::string> catalog_word(std::string_view word);
// An item of a query's lists, trimmed of white space, when it is a catalog_word.
std::optional<std::string> filter_word(std::string_view item);
std::vector<std::string> filter_words(const std::vector<std::string>& items);

// Pages of 20: the page answered (0 counts as 1), the offset it starts at, and how many pages
// a total fills (at least 1).
inline constexpr std::uint32_t kCatalogPageSize = 20;
std::uint32_t catalog_page(std::uint32_t requested);
std::uint32_t catalog_offset(std::uint32_t page);
std::uint32_t catalog_pages(std::uint64_t total);
// {"hits", "total", "page", "pages"}: one page of a catalogue answer.
nlohmann::ordered_json catalog_page_json(nlohmann::ordered_json hits, std::uint64_t total,
                                         std::uint32_t page, std::uint32_t pages);

using core::nullable_json;

}  // namespace vorn
