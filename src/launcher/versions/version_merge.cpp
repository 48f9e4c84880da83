/*
 * Turns a version document that inherits from others into one that stands alone. The chain is
 * followed up through the game folder to the document without a parent, then merged on the way
 * back, so the nearer document wins. Each kind of member has its own rule: libraries are matched
 * by key, downloads by name, arguments are joined, and a fixed list of others is taken over whole.
 * Parents are only read from disk; one that is not there is an error.
 */
#include "launcher/versions/version_merge.h"

#include <array>
#include <set>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "core/unicode_text.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/storage.h"

namespace vorn {

using nlohmann::json;

namespace {

// Longer than any real chain; a guard besides the visited set.
constexpr std::size_t kMaxChainDepth = 32;

// The loop runs one step past the end so that the last part is added too. Empty parts are kept:
// "a::b" gives "a", "" and "b", and an empty string gives one empty part. The parts are views into
// s, which has to outlive them.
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

// Parent's elements first, then the child's, with repeats kept. A side that is not an array adds
// nothing.
json concat_arrays(const json& a, const json& b) {
  json out = json::array();
  if (a.is_array())
    for (const auto& x : a) out.push_back(x);
  if (b.is_array())
    for (const auto& x : b) out.push_back(x);
  return out;
}

// Answers a reference, either into obj, which must then outlive it, or to one static null that
// stays valid for later use.
const json& member_or_null(const json& obj, const char* key) {
  static const json kNull;
  if (!obj.is_object()) return kNull;
  auto it = obj.find(key);
  return it == obj.end() ? kNull : *it;
}

// Forge writes "logging": {} into its profiles; that names no configuration of its own, and
// dropping the parent's would start the game without its log4j protection.
bool names_no_log_config(std::string_view key, const json& value) {
  if (key != "logging") return false;
  // Both {} and {"client": null} answer true and leave the parent's configuration in force; a
  // client with a value replaces it.
  const json* client = core::json_member(value, "client");
  return !client || client->is_null();
}

// For C -> B -> A the calls go down to A, which comes back as it is; B is merged onto A, and C
// onto that result.
Result<VersionJson> resolve_chain(const std::filesystem::path& game_folder, const VersionJson& doc,
                                  std::set<std::string>& seen) {
  auto inherits = core::json_opt_string(doc, "inheritsFrom");
  if (!inherits) return doc;
  const std::string parent_id = core::trim_unicode_copy(*inherits);
  // A blank inheritsFrom counts as no parent, and the document comes back unchanged with that
  // member still in it.
  if (parent_id.empty()) return doc;
  if (!is_plain_version_id(parent_id))
    return fail("inheritsFrom «" + parent_id + "»: недопустимый id версии");
  // A document that names itself is caught one step later: its id is added, it is read as its own
  // parent, and the second insert fails.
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

Result<VersionJson> parse_version_document(std::string_view text) {
  // A repeated key is the document's business (the last one wins); a syntax error is not.
  return core::parse_json_positioned(text);
}

Result<VersionJson> load_merged_version(const std::filesystem::path& game_folder,
                                        std::string_view id,
                                        const std::optional<std::filesystem::path>& document) {
  // The given path replaces only the starting document's; its parents are still looked for in
  // game_folder.
  auto text = core::read_file(document ? *document : version_json_path(game_folder, id));
  if (!text) return fail("version.json: " + text.error());
  auto parsed = parse_version_document(*text);
  if (!parsed) {
    // The parser's own message goes to the log, while the caller gets the general text for a
    // damaged document.
    launcher_log_write("version.json " + std::string(id) + " не читается: " + parsed.error());
    return fail(damaged_version_document_text(id));
  }
  return resolve_inherited_version(game_folder, *parsed);
}

// The key leaves out the version, the third part, so that another version of the same library
// matches. A name with fewer than three parts has no key.
std::optional<std::string> library_merge_key(const json& entry) {
  auto text = core::json_opt_string(entry, "name");
  if (!text) return std::nullopt;
  const std::string name = core::trim_unicode_copy(*text);
  const auto parts = split_colons(name);
  if (parts.size() < 3) return std::nullopt;
  std::string key = std::string(parts[0]) + ":" + std::string(parts[1]);
  // A fourth part keeps variants of a library apart: "a:b:1.0:c" gives "a:b:c", while "a:b:1.0"
  // and "a:b:1.0:" both give "a:b".
  if (parts.size() >= 4 && !parts[3].empty()) key += ":" + std::string(parts[3]);
  return key;
}

// A match is replaced where it stands, so the parent's order is kept. Parent [a:x:1, a:y:1] with
// child [a:x:2, a:z:1] gives [a:x:2, a:y:1, a:z:1].
json merge_library_lists(const json& parent, const json& child) {
  json result = array_or_empty(parent);
  // Holds the last position of each key. If the parent repeats a key, a child's entry replaces the
  // last of them and the earlier ones stay.
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < result.size(); ++i)
    if (auto key = library_merge_key(result[i])) index[*key] = i;
  if (!child.is_array()) return result;
  for (const auto& entry : child) {
    auto key = library_merge_key(entry);
    // Without a key there is nothing to match by, so the entry is added as it is.
    if (!key) {
      result.push_back(entry);
      continue;
    }
    if (auto found = index.find(*key); found != index.end()) {
      result[found->second] = entry;
    } else {
      result.push_back(entry);
      // Indexed as well, so a later child entry with the same key replaces this one.
      index[*key] = result.size() - 1;
    }
  }
  return result;
}

// Starts from a copy of the parent, so what the child leaves out is inherited. A child's member
// that no step below handles does not reach the result; a new one needs a step here or a place in
// kScalars.
VersionJson merge_version_json(const VersionJson& parent, const VersionJson& child) {
  if (!parent.is_object()) return child;
  json r = parent;
  if (child.is_object()) {
    if (const json* libraries = core::json_array(child, "libraries"))
      r["libraries"] = merge_library_lists(member_or_null(parent, "libraries"), *libraries);

    if (const json* downloads = core::json_object(child, "downloads")) {
      const json* inherited = core::json_object(parent, "downloads");
      json d = inherited ? *inherited : json::object();
      // A download of the same name is replaced whole, not field by field. A child that gives no
      // "client" keeps the parent's.
      for (auto& [k, v] : downloads->items()) d[k] = v;
      r["downloads"] = std::move(d);
    }

    if (auto it = child.find("arguments"); it != child.end()) {
      if (it->is_object()) {
        const json& pa = member_or_null(parent, "arguments");
        // Built anew, so "jvm" and "game" are arrays in the result even when neither side has
        // them. Parent ["-a"] and child ["-b"] give ["-a", "-b"].
        json a = json::object();
        a["jvm"] = concat_arrays(member_or_null(pa, "jvm"), member_or_null(*it, "jvm"));
        a["game"] = concat_arrays(member_or_null(pa, "game"), member_or_null(*it, "game"));
        if (pa.is_object())
          for (auto& [k, v] : pa.items())
            if (k != "jvm" && k != "game") a[k] = v;
        // Runs after the parent's other keys were copied, so the child's value wins where both
        // have one.
        for (auto& [k, v] : it->items())
          if (k != "jvm" && k != "game") a[k] = v;
        r["arguments"] = std::move(a);
      } else {
        // A value that is not an object, null included, has nothing to join and replaces the
        // parent's arguments.
        r["arguments"] = *it;
      }
    }

    // Taken over whole, the objects among them too: a child's assetIndex is not mixed with the
    // parent's fields. A null in the child also overrides, except for "logging".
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
      if (auto it = child.find(key); it != child.end() && !names_no_log_config(key, *it))
        r[key] = *it;
  }
  // The parents are merged in by now. An inheritsFrom left over from the parent's copy would send
  // a second resolve looking for them again.
  r.erase("inheritsFrom");
  return r;
}

Result<VersionJson> resolve_inherited_version(const std::filesystem::path& game_folder,
                                              const VersionJson& document) {
  std::set<std::string> seen;
  return resolve_chain(game_folder, document, seen);
}

}  // namespace vorn
