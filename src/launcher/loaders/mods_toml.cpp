/*
 * Parses a mods.toml text and copies out the mods, dependencies and mixin configs as plain
 * strings. A syntax error gives none, while an entry of the wrong type or without its key field is
 * merely skipped. The helpers hand out pointers into the parsed document, so everything is copied
 * before that document goes out of scope.
 */
#include "launcher/loaders/mods_toml.h"

#include <toml++/toml.h>

#include <algorithm>
#include <tuple>

namespace vorn {
namespace {

// A value of another type, such as a number, counts as absent.
std::optional<std::string> string_at(const toml::table& table, std::string_view key) {
  const toml::node* node = table.get(key);
  const auto* text = node ? node->as_string() : nullptr;
  if (!text) return std::nullopt;
  return text->get();
}

// The tables of an array of tables (`[[mods]]`, or `key = [{...}, ...]`); a lone table counts as
// an array of one.
std::vector<const toml::table*> tables_of(const toml::node* node) {
  std::vector<const toml::table*> out;
  if (!node) return out;
  if (const auto* one = node->as_table()) {
    out.push_back(one);
  } else if (const auto* many = node->as_array()) {
    for (const toml::node& element : *many)
      if (const auto* table = element.as_table()) out.push_back(table);
  }
  return out;
}

// The parser's tables are ordered by key; what "first" means in the file is where it was written.
auto written_at(const toml::node& node) {
  const toml::source_position& at = node.source().begin;
  return std::tuple(at.line, at.column);
}

}  // namespace

std::optional<ModsToml> read_mods_toml(std::string_view text) {
  toml::table doc;
  try {
    doc = toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }

  ModsToml out;
  for (const toml::table* mod : tables_of(doc.get("mods")))
    if (auto id = string_at(*mod, "modId"))
      out.mods.push_back({std::move(*id), string_at(*mod, "displayName")});

  if (const toml::table* dependencies = doc.get_as<toml::table>("dependencies")) {
    // Collected across all owners first and sorted afterwards: if "b" is written before "a", the
    // table still yields "a" first, and a search for the first dependency on a mod would pick the
    // wrong entry.
    std::vector<std::pair<const toml::table*, std::string>> found;
    for (const auto& [owner, list] : *dependencies)
      for (const toml::table* dependency : tables_of(&list))
        found.emplace_back(dependency, std::string(owner.str()));
    std::ranges::stable_sort(found, {}, [](const auto& f) { return written_at(*f.first); });
    // An entry without a modId is dropped; one without a range is kept, with the range left empty.
    for (const auto& [dependency, owner] : found)
      if (auto id = string_at(*dependency, "modId"))
        out.dependencies.push_back({owner, std::move(*id), string_at(*dependency, "versionRange")});
  }

  for (const toml::table* mixin : tables_of(doc.get("mixins")))
    if (auto config = string_at(*mixin, "config")) out.mixins.push_back(std::move(*config));
  return out;
}

}  // namespace vorn
