#include "core/endpoints.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "core/json.h"

namespace vorn::core::endpoints {
namespace {

struct Rule {
  std::string from;
  std::string to;
};
using Rules = std::vector<Rule>;

std::mutex g_mutex;
std::shared_ptr<const Rules> g_rules;  // null: not read yet

// The rules of the file one variable names. An unusable file is reported once and then
// behaves as no rules at all.
Rules load_rules_from(const char* variable) {
  Rules rules;
  const char* file = std::getenv(variable);
  if (!file || !*file) return rules;

  auto complain = [&](const std::string& why) {
    std::fprintf(stderr, "%s: %s: %s\n", variable, file, why.c_str());
    rules.clear();
    return rules;
  };

  std::ifstream in(file, std::ios::binary);
  if (!in) return complain("не читается");
  std::ostringstream text;
  text << in.rdbuf();

  auto parsed = parse_json(text.str());
  if (!parsed) return complain(parsed.error());
  const nlohmann::json& doc = *parsed;
  if (!doc.is_array()) return complain("ожидается массив правил");
  for (const auto& entry : doc) {
    auto from = json_opt_string(entry, "from");
    auto to = json_opt_string(entry, "to");
    if (!from || !to) return complain("каждое правило — объект с текстовыми from и to");
    Rule rule{std::move(*from), std::move(*to)};
    // An empty prefix would silently redirect every address.
    if (rule.from.empty()) return complain("пустой from");
    rules.push_back(std::move(rule));
  }
  return rules;
}

// The fallback file's rules come last, so they only see addresses no rule of the first file
// took: the test programs send whatever a test left unrewritten to a closed port that way.
std::shared_ptr<const Rules> load_rules() {
  auto rules = std::make_shared<Rules>(load_rules_from("VORN_URL_REWRITES"));
  for (auto& rule : load_rules_from("VORN_URL_REWRITES_FALLBACK"))
    rules->push_back(std::move(rule));
  return rules;
}

std::shared_ptr<const Rules> current_rules() {
  std::lock_guard lock(g_mutex);
  if (!g_rules) g_rules = load_rules();
  return g_rules;
}

}  // namespace

std::string rewrite(std::string_view url) {
  auto rules = current_rules();
  for (const auto& rule : *rules) {
    if (url.starts_with(rule.from)) {
      std::string out = rule.to;
      out.append(url.substr(rule.from.size()));
      return out;
    }
  }
  return std::string(url);
}

void reload_rewrites() {
  std::lock_guard lock(g_mutex);
  g_rules.reset();
}

}  // namespace vorn::core::endpoints
