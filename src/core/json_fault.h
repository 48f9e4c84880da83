#pragma once
// Where in a document's text a field reader's refusal lies, for errors that name line and column.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorn::core {

// Where a field reader refused a value of a parsed document: the message and the way to the bad
// value (object keys and array indices), or to the object that lacks a key.
using JsonPathStep = std::variant<std::string, std::size_t>;
struct JsonFieldFault {
  std::string message;
  std::vector<JsonPathStep> path;
  bool missing_key = false;
};
// "<message> at line L column C" (1-based, the column in bytes): the last character of the bad
// value, or the closing brace of the object that lacks the key. The text is walked again only
// for this, so a document that reads well pays nothing.
std::string json_fault_located(std::string_view text, const JsonFieldFault& fault);

}  // namespace vorn::core
