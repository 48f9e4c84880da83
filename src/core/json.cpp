/*
 * Reads, writes and inspects JSON on top of nlohmann's library, for both its sorted and its
 * order-keeping type. Parsing feeds nlohmann's event parser into a tree builder that keeps its own
 * stack, which bounds nesting and can refuse repeated keys; the public parse functions differ only
 * in those two switches and in how they treat failure. On an error the builder records the cause,
 * and helpers turn byte offsets into line and column by scanning the text again. The lookup
 * helpers at the end return a fallback, null or nothing for a missing or wrongly typed member
 * instead of throwing.
 */
#include "core/json.h"

#include <optional>
#include <unordered_set>
#include <vector>

namespace vorn::core {

namespace fs = std::filesystem;

namespace {

template <class J>
std::string dump_pretty_impl(const J& value) {
  // Invalid UTF-8 (from a file name, say) becomes U+FFFD rather than an exception.
  return value.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// A position counted from 1, so the defaults are the start of the text.
struct LineColumn {
  std::size_t line = 1;
  std::size_t column = 1;
};

LineColumn line_column(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  LineColumn lc;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++lc.line;
      line_start = i + 1;
    }
  }
  lc.column = offset - line_start + 1;
  return lc;
}

std::string at_position(std::string_view text, std::size_t offset) {
  auto lc = line_column(text, offset);
  return " at line " + std::to_string(lc.line) + " column " + std::to_string(lc.column);
}

// nlohmann's text without its "[json.exception...] parse error at line 1, column 2: " lead.
std::string bare_parse_message(const std::string& what) {
  std::string_view w = what;
  // The search starts at the words "parse error", because the colon wanted is the one after the
  // line and column.
  if (auto p = w.find("parse error"); p != std::string_view::npos) {
    if (auto colon = w.find(": ", p); colon != std::string_view::npos)
      return std::string(w.substr(colon + 2));
  }
  // Other exceptions, such as a number out of range, have no position lead, only the bracketed tag
  // to remove.
  if (!w.empty() && w.front() == '[') {
    if (auto close = w.find("] "); close != std::string_view::npos)
      return std::string(w.substr(close + 2));
  }
  return what;
}

// Byte offset of the opening quote of the n-th (0-based) object key. Called only on text
// that parsed cleanly up to that key, so a string followed by ':' is always a key.
std::size_t key_offset(std::string_view text, std::size_t n) {
  std::size_t seen = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '"') {
      ++i;
      continue;
    }
    // i moves past the opening quote; the loop below then stops at the closing one. A backslash
    // skips two bytes, so an escaped quote does not end the string.
    std::size_t start = i++;
    while (i < text.size() && text[i] != '"') i += (text[i] == '\\') ? 2 : 1;
    ++i;
    std::size_t j = i;
    while (j < text.size() &&
           (text[j] == ' ' || text[j] == '\t' || text[j] == '\n' || text[j] == '\r'))
      ++j;
    // Strings used as values are followed by a comma, a bracket or the end, and are not counted.
    // In {"a":1,"b":2}, n = 1 passes the key at offset 1 and returns 7.
    if (j < text.size() && text[j] == ':') {
      if (seen == n) return start;
      ++seen;
    }
  }
  return text.size();
}

// Builds the document like nlohmann's own DOM parser, without recursion and never deeper than
// kMaxJsonDepth; the strict form also stops at the first key repeated within one object (the
// plain form keeps the last value, as nlohmann does).
template <class J>
class DomSax {
 public:
  using number_integer_t = typename J::number_integer_t;
  using number_unsigned_t = typename J::number_unsigned_t;
  using number_float_t = typename J::number_float_t;
  using string_t = typename J::string_t;
  using binary_t = typename J::binary_t;

  // Keeps a reference to root, which must outlive the builder and receives the finished tree.
  DomSax(J& root, bool strict) : root_(root), strict_(strict) {}

  // A scalar goes straight to its place. These callbacks return true to continue; false from any
  // callback makes sax_parse stop and return false.
  bool null() { return put(J(nullptr)); }
  bool boolean(bool v) { return put(J(v)); }
  bool number_integer(number_integer_t v) { return put(J(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(J(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(J(v)); }
  bool string(string_t& v) { return put(J(std::move(v))); }
  bool binary(binary_t& v) { return put(J(std::move(v))); }

  bool start_object(std::size_t) { return open(J::object()); }
  bool key(string_t& k) {
    auto& frame = stack_.back();
    // Numbers the keys through the whole document, not per object, which is the counting
    // key_offset repeats to find the place.
    std::size_t index = keys_seen_++;
    // The set is filled only in strict mode, since the left side stops the test otherwise. insert
    // reports false for a key already seen in this object; the same key in another object is fine.
    if (strict_ && !frame.keys.insert(k).second) {
      duplicate_key_ = k;
      duplicate_index_ = index;
      return false;
    }
    // Creates the member as null, or finds the existing one, and remembers its address for the
    // value that follows. In the plain form a repeated key thus overwrites the earlier value.
    pending_ = &(*frame.node)[k];
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(J::array()); }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  // Called by the parser for malformed text and for numbers out of range. The exception is kept as
  // text instead of thrown.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    error_position_ = position;
    error_what_ = e.what();
    return false;
  }

  // The plain form: nlohmann's own text, as json::parse throws it.
  std::string plain_error_text() const {
    if (too_deep_) return json_too_deep_text();
    return error_what_;
  }
  // The strict form: the description and where it happened.
  std::string strict_error_text(std::string_view text) const {
    // Depth and duplicates stop the parse from inside a callback, without parse_error, so
    // error_what_ is empty then and these cases must be tested first.
    if (too_deep_) return json_too_deep_text();
    if (duplicate_key_)
      return "duplicate key \"" + *duplicate_key_ + "\"" +
             at_position(text, key_offset(text, duplicate_index_));
    // The position counts bytes read, the offending one included.
    return bare_parse_message(error_what_) +
           at_position(text, error_position_ ? error_position_ - 1 : 0);
  }

 private:
  // One open object or array: the place of its node in the tree and, in strict mode, the keys it
  // has so far.
  struct Frame {
    J* node;
    std::unordered_set<string_t> keys;
  };

  bool open(J&& container) {
    // Tested before the container is added, so exactly kMaxJsonDepth levels are accepted and the
    // next one is refused.
    if (stack_.size() >= kMaxJsonDepth) {
      too_deep_ = true;
      return false;
    }
    J* node = put_container(std::move(container));
    // The pointer stays valid while the frame is open: only the innermost container grows, so no
    // outer array or object moves its elements.
    stack_.push_back({node, {}});
    return true;
  }
  bool put(J&& v) {
    put_container(std::move(v));
    return true;
  }
  // Puts a value where the parser currently is: as the root, at the end of an array or in the
  // member that key prepared. Returns its final address, which open needs for the new frame.
  J* put_container(J&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    J* parent = stack_.back().node;
    if (parent->is_array()) {
      parent->push_back(std::move(v));
      return &parent->back();
    }
    *pending_ = std::move(v);
    // One pointer is enough even for nested objects, because a key is always followed by its own
    // value, which uses the pointer before another key can replace it.
    return pending_;
  }

  J& root_;
  const bool strict_;
  std::vector<Frame> stack_;
  J* pending_ = nullptr;
  std::size_t keys_seen_ = 0;
  std::optional<string_t> duplicate_key_;
  std::size_t duplicate_index_ = 0;
  bool too_deep_ = false;
  std::size_t error_position_ = 0;
  std::string error_what_;
};

// `strict`: a repeated key is refused; `positioned`: errors say where, as the strict form's.
template <class J>
Result<J> parse_impl(std::string_view text, bool strict, bool positioned) {
  J root;
  DomSax<J> sax(root, strict);
  // Text left after the first complete value also counts as an error.
  if (J::sax_parse(text.begin(), text.end(), &sax)) return root;
  // A half-built tree is dropped here; nlohmann frees nested values without recursion.
  return fail(ErrorKind::InvalidInput,
              positioned ? sax.strict_error_text(text) : sax.plain_error_text());
}

// For callers that need no error text. The discarded value differs from a parsed "null", so they
// can tell failure from a document that is just null.
template <class J>
J parse_or_discarded(std::string_view text) {
  auto parsed = parse_impl<J>(text, false, false);
  if (parsed) return std::move(*parsed);
  return J(J::value_t::discarded);
}

template <class J>
bool depth_within_impl(const J& value, std::size_t limit) {
  // Walked with a stack of its own: the value may be the very one too deep for recursion.
  std::vector<std::pair<const J*, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    // The root counts as level 1 and scalars add none: with a limit of 2, [[1]] passes and [[[]]]
    // does not.
    if (depth > limit) return false;
    for (const auto& child : *node)
      if (child.is_structured()) pending.emplace_back(&child, depth + 1);
  }
  return true;
}

}  // namespace

std::string dump_pretty(const json& value) {
  return dump_pretty_impl(value);
}
std::string dump_pretty(const ordered_json& value) {
  return dump_pretty_impl(value);
}

// Serialises the whole document before write_file_atomic is called, so the text is complete before
// any file is touched.
Result<void> save_json_atomic(const fs::path& path, const json& value, std::string_view tmp_name) {
  return write_file_atomic(path, dump_pretty(value), tmp_name);
}
Result<void> save_json_atomic(const fs::path& path, const ordered_json& value,
                              std::string_view tmp_name) {
  return write_file_atomic(path, dump_pretty(value), tmp_name);
}

std::string json_too_deep_text() {
  return "JSON вложен слишком глубоко (больше " + std::to_string(kMaxJsonDepth) + " уровней)";
}

Result<json> parse_json(std::string_view text) {
  return parse_impl<json>(text, false, false);
}
Result<ordered_json> parse_ordered_json(std::string_view text) {
  return parse_impl<ordered_json>(text, false, false);
}
json parse_json_or_discarded(std::string_view text) {
  return parse_or_discarded<json>(text);
}
ordered_json parse_ordered_json_or_discarded(std::string_view text) {
  return parse_or_discarded<ordered_json>(text);
}

// Sets both switches, unlike the positioned form below, which reports places but lets repeated
// keys through.
Result<json> parse_json_strict(std::string_view text) {
  return parse_impl<json>(text, true, true);
}
Result<ordered_json> parse_ordered_json_strict(std::string_view text) {
  return parse_impl<ordered_json>(text, true, true);
}

Result<json> parse_json_positioned(std::string_view text) {
  return parse_impl<json>(text, false, true);
}

bool json_depth_within(const json& value, std::size_t limit) {
  return depth_within_impl(value, limit);
}
bool json_depth_within(const ordered_json& value, std::size_t limit) {
  return depth_within_impl(value, limit);
}

// Describes a value for an error message, with its content for scalars and only the kind for
// containers, which could be long. A string is dumped, so it appears quoted and escaped.
std::string json_kind(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case json::value_t::string:
      return "string " + v.dump();
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    // Covers the binary and discarded types.
    default:
      return "value";
  }
}

// For the number 5 and "a string" the text is "invalid type: integer `5`, expected a string".
std::string json_type_error(const json& v, std::string_view expected) {
  return "invalid type: " + json_kind(v) + ", expected " + std::string(expected);
}

// The base of the lookups below. Null means that obj is not an object or lacks the key; a member
// holding JSON null gives a valid pointer to it. The pointer refers into obj and must not outlive
// it or a change that removes the member.
const json* json_member(const json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  const auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::string json_string(const json& obj, std::string_view key, std::string_view fallback) {
  const json* v = json_member(obj, key);
  return v && v->is_string() ? v->get<std::string>() : std::string(fallback);
}

std::optional<std::string> json_opt_string(const json& obj, std::string_view key) {
  const json* v = json_member(obj, key);
  if (v && v->is_string()) return v->get<std::string>();
  return std::nullopt;
}

std::int64_t json_int(const json& obj, std::string_view key, std::int64_t fallback) {
  const json* v = json_member(obj, key);
  if (v && v->is_number_integer()) return v->get<std::int64_t>();
  if (v && v->is_number_unsigned() && v->get<std::uint64_t>() <= INT64_MAX)
    return static_cast<std::int64_t>(v->get<std::uint64_t>());
  return fallback;
}

// nlohmann stores a parsed non-negative number as unsigned, but one built in code from a signed
// type as signed, so both forms are accepted. Negative numbers and floats such as 3.0 give
// nothing.
std::optional<std::uint64_t> json_opt_u64(const json& obj, std::string_view key) {
  const json* v = json_member(obj, key);
  if (v && v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v && v->is_number_integer() && v->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return std::nullopt;
}

// Accepts real booleans only: 1 or "true" gives the fallback.
bool json_bool(const json& obj, std::string_view key, bool fallback) {
  const json* v = json_member(obj, key);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

const json* json_object(const json& obj, std::string_view key) {
  const json* v = json_member(obj, key);
  return v && v->is_object() ? v : nullptr;
}

const json* json_array(const json& obj, std::string_view key) {
  const json* v = json_member(obj, key);
  return v && v->is_array() ? v : nullptr;
}

// Items that are not strings are skipped and the order is kept: ["a", 1, "b"] gives "a" and "b". A
// value that is not an array gives an empty list.
std::vector<std::string> json_string_list(const json& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const auto& item : value)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

// A missing key gives the same empty list as an empty array, so callers cannot tell the two apart.
std::vector<std::string> json_string_list(const json& obj, std::string_view key) {
  const json* v = json_member(obj, key);
  return v ? json_string_list(*v) : std::vector<std::string>{};
}

}  // namespace vorn::core
