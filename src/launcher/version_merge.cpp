/*
 * Flattens a version document that builds on others into one self-contained document. The chain is
 * followed by reading each parent from the game folder until a document names none, then merged
 * from the root back down, so the nearest child wins. Libraries merge by coordinates, argument
 * lists are joined, downloads merge by key, and a fixed list of other keys is replaced whole. The
 * set of parent ids already visited is shared by the whole recursion and ends a chain that loops.
 */
#include "launcher/version_merge.h"

#include <array>
#include <set>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "launcher/storage.h"

namespace vorn {

using nlohmann::json;

namespace {

// Longer than any real chain; a guard besides the visited set.
constexpr std::size_t kMaxChainDepth = 32;

// Length of a white-space character at text[i] (0 when none).
std::size_t white_at(std::string_view t, std::size_t i) {
  const auto c = static_cast<unsigned char>(t[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  // Reads past the end give 0, so a sequence cut off by the end of the text matches nothing.
  auto at = [&](std::size_t k) {
    return i + k < t.size() ? static_cast<unsigned char>(t[i + k]) : 0;
  };
  if (c == 0xc2 && (at(1) == 0x85 || at(1) == 0xa0)) return 2;
  if (c == 0xe1 && at(1) == 0x9a && at(2) == 0x80) return 3;  // U+1680
  // The inner test is needed: a third byte of 0 or plain ASCII also passes the <= 0x8a check and
  // must not count as white space.
  if (c == 0xe2 && at(1) == 0x80 &&
      (at(2) <= 0x8a || at(2) == 0xa8 || at(2) == 0xa9 || at(2) == 0xaf))
    return at(2) >= 0x80 ? 3 : 0;  // U+2000..U+200A, U+2028, U+2029, U+202F
  if (c == 0xe2 && at(1) == 0x81 && at(2) == 0x9f) return 3;  // U+205F
  if (c == 0xe3 && at(1) == 0x80 && at(2) == 0x80) return 3;  // U+3000
  return 0;
}

// Empty pieces are kept: "a::b" gives three parts and an empty string gives one. The parts are
// views into s, so s must outlive them.
std::vector<std::string_view> split_colons(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == ':') {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

json array_or_empty(const json& v) {
  return v.is_array() ? v : json::array();
}

json concat_arrays(const json& a, const json& b) {
  json out = json::array();
  if (a.is_array())
    for (const auto& x : a) out.push_back(x);
  if (b.is_array())
    for (const auto& x : b) out.push_back(x);
  return out;
}

// Answers a shared null for a missing key or a non-object, so lookups can be nested without
// checks. The reference otherwise points into obj, which must stay alive.
const json& member_or_null(const json& obj, const char* key) {
  static const json kNull;
  if (!obj.is_object()) return kNull;
  auto it = obj.find(key);
  return it == obj.end() ? kNull : *it;
}

// Each level resolves its parent fully before laying its own document on top. A document without a
// usable inheritsFrom is a root and comes back unchanged; a parent that can't be read or parsed
// fails the whole chain.
Result<VersionJson> resolve_chain(const std::filesystem::path& game_folder, const VersionJson& doc,
                                  std::set<std::string>& seen) {
  if (!doc.is_object()) return doc;
  auto it = doc.find("inheritsFrom");
  if (it == doc.end() || !it->is_string()) return doc;
  const std::string parent_id = trim_white(it->get_ref<const std::string&>());
  if (parent_id.empty()) return doc;
  if (!is_safe_version_id(parent_id))
    return fail("inheritsFrom «" + parent_id + "»: недопустимый id версии");
  // The starting document is not in the set, so A -> B -> A is caught when B comes up the second
  // time. A 33rd distinct parent fails here with the same message.
  if (!seen.insert(parent_id).second || seen.size() > kMaxChainDepth)
    return fail("inheritsFrom «" + parent_id + "»: цепочка родителей замкнулась");

  const auto path = version_json_path(game_folder, parent_id);
  auto text = core::read_file(path);
  if (!text)
    return fail("inheritsFrom «" + parent_id + "»: не прочитан " + path.string() + " (" +
                text.error() + ")");
  auto parent = TRY(parse_version_document(*text));
  auto resolved = TRY(resolve_chain(game_folder, parent, seen));
  return merge_version_json(resolved, doc);
}

}  // namespace

std::string trim_white(std::string_view text) {
  std::size_t b = 0;
  while (b < text.size()) {
    const std::size_t n = white_at(text, b);
    if (!n) break;
    b += n;
  }
  std::size_t e = text.size();
  while (e > b) {
    // Step back over one UTF-8 character and test it.
    std::size_t s = e - 1;
    while (s > b && (static_cast<unsigned char>(text[s]) & 0xc0) == 0x80) --s;
    // The white-space character must fill exactly the bytes stepped over: for "x" plus U+00A0, e
    // is 3, s is 1 and n is 2, so both bytes go.
    const std::size_t n = white_at(text, s);
    if (n != e - s) break;
    e = s;
  }
  return std::string(text.substr(b, e - b));
}

// The choice rests on the wording of the strict parser's error, so the prefix tested here must
// match that text.
Result<VersionJson> parse_version_document(std::string_view text) {
  auto strict = core::parse_json_strict(text);
  if (strict) return strict;
  // A repeated key is the document's business (the last one wins); a syntax error is not.
  if (strict.error().starts_with("duplicate key")) return core::parse_json(text);
  return strict;
}

// Bytes are compared as unsigned, so UTF-8 letters from 0x80 up pass instead of looking like
// negative control codes.
bool is_safe_version_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  for (unsigned char c : id)
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
  return true;
}

// The version is left out so that a child's entry can replace another version of the same library:
// "g:a:1.0:natives" gives "g:a:natives" and "g:a:1.0" gives "g:a". A classifier therefore stays a
// separate entry. Fewer than three parts gives no key.
std::optional<std::string> library_merge_key(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto it = entry.find("name");
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  const std::string name = trim_white(it->get_ref<const std::string&>());
  const auto parts = split_colons(name);
  if (parts.size() < 3) return std::nullopt;
  std::string key = std::string(parts[0]) + ":" + std::string(parts[1]);
  if (parts.size() >= 4 && !parts[3].empty()) key += ":" + std::string(parts[3]);
  return key;
}

// Parent order is kept and a replaced entry keeps its place: [g:a:1, g:b:1] with [g:a:2, g:c:1]
// gives [g:a:2, g:b:1, g:c:1]. Entries without a key are appended and never matched.
json merge_library_lists(const json& parent, const json& child) {
  json result = array_or_empty(parent);
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < result.size(); ++i)
    if (auto key = library_merge_key(result[i])) index[*key] = i;
  if (!child.is_array()) return result;
  for (const auto& entry : child) {
    auto key = library_merge_key(entry);
    if (!key) {
      result.push_back(entry);
      continue;
    }
    if (auto found = index.find(*key); found != index.end()) {
      result[found->second] = entry;
    } else {
      result.push_back(entry);
      // Indexing new entries too lets a later child entry with the same key replace this one.
      index[*key] = result.size() - 1;
    }
  }
  return result;
}

VersionJson merge_version_json(const VersionJson& parent, const VersionJson& child) {
  if (!parent.is_object()) return child;
  json r = parent;
  if (child.is_object()) {
    if (auto it = child.find("libraries"); it != child.end() && it->is_array())
      r["libraries"] = merge_library_lists(member_or_null(parent, "libraries"), *it);

    // Merged one level deep: a key such as "client" in the child replaces the parent's whole
    // entry, and keys it does not name stay.
    if (auto it = child.find("downloads"); it != child.end() && it->is_object()) {
      json d = parent.contains("downloads") && parent["downloads"].is_object() ? parent["downloads"]
                                                                               : json::object();
      for (auto& [k, v] : it->items()) d[k] = v;
      r["downloads"] = std::move(d);
    }

    if (auto it = child.find("arguments"); it != child.end()) {
      if (it->is_object()) {
        const json& pa = member_or_null(parent, "arguments");
        json a = json::object();
        // Parent arguments come first, then the child's; a missing or non-array side counts as
        // empty, so both lists exist in the result.
        a["jvm"] = concat_arrays(member_or_null(pa, "jvm"), member_or_null(*it, "jvm"));
        a["game"] = concat_arrays(member_or_null(pa, "game"), member_or_null(*it, "game"));
        if (pa.is_object())
          for (auto& [k, v] : pa.items())
            if (k != "jvm" && k != "game") a[k] = v;
        for (auto& [k, v] : it->items())
          if (k != "jvm" && k != "game") a[k] = v;
        r["arguments"] = std::move(a);
      } else {
        r["arguments"] = *it;
      }
    }

    // Replaced whole when the child has the key, even if its value is null. Any child key handled
    // neither here nor above is not carried over, so a new field must be added to take effect.
    static constexpr std::array kScalars = {"id",
                                            "mainClass",
                                            "minecraftArguments",
                                            "minimumLauncherVersion",
                                            "releaseTime",
                                            "time",
                                            "type",
                                            "assets",
                                            "jar",
                                            "logging",
                                            "assetIndex",
                                            "javaVersion"};
    for (const char* key : kScalars)
      if (auto it = child.find(key); it != child.end()) r[key] = *it;
  }
  // With the link left in, resolving the result again would append the same arguments twice.
  r.erase("inheritsFrom");
  return r;
}

Result<VersionJson> resolve_inherited_version(const std::filesystem::path& game_folder,
                                              const VersionJson& document) {
  std::set<std::string> seen;
  return resolve_chain(game_folder, document, seen);
}

}  // namespace vorn
