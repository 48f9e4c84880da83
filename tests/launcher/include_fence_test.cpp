// The fence between the launcher's groups, read from the source: the build's include roots let a
// quoted include be found beside the file and let a group see what its listed groups list, so
// the build alone would take `#include "../content/modrinth.h"` or an include of a group that
// only a listed group names. Every include under src/launcher/ is read here instead: a quoted
// one names its header from the top ("core/…", "launcher/<group>/…"), and a launcher header is
// of the file's own group or of one its vorn_group call in CMakeLists.txt lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vorn {
namespace {

namespace fs = std::filesystem;

using GroupLists = std::map<std::string, std::set<std::string>>;

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Each `vorn_group(name SEES a b … LINKS …)` call: the name and the groups it lists.
GroupLists read_group_lists(const std::string& cmake) {
  GroupLists groups;
  static const std::regex call(R"(\bvorn_group\(\s*([A-Za-z0-9_]+)([^)]*)\))");
  for (std::sregex_iterator it(cmake.begin(), cmake.end(), call), end; it != end; ++it) {
    const std::string name = (*it)[1];
    if (name == "name") continue;  // the function's own definition
    std::istringstream words((*it)[2].str());
    std::set<std::string>& sees = groups[name];
    bool listing = false;
    for (std::string word; words >> word;) {
      if (word == "SEES" || word == "LINKS") {
        listing = word == "SEES";
        continue;
      }
      if (listing) sees.insert(word);
    }
  }
  return groups;
}

// What is wrong with one include line of a file in `group`, or nothing.
std::string fence_breach(const GroupLists& groups, const std::string& group,
                         const std::string& line) {
  static const std::regex include(R"(^\s*#\s*include\s*([<"])([^">]*)[">])");
  std::smatch m;
  if (!std::regex_search(line, m, include)) return "";
  const bool quoted = m[1] == "\"";
  const std::string path = m[2];
  if (quoted &&
      (path.starts_with("./") || path.starts_with("../") || path.find("/../") != std::string::npos))
    return "relative include";
  if (quoted && path.find('/') == std::string::npos) return "bare quoted include";
  if (!path.starts_with("launcher/")) return "";
  const std::string rest = path.substr(std::string("launcher/").size());
  const std::string seen = rest.substr(0, rest.find('/'));
  if (seen == group) return "";
  const auto own = groups.find(group);
  if (own != groups.end() && own->second.contains(seen)) return "";
  return "group " + seen + " is not in the list of " + group;
}

TEST(IncludeFence, TheCheckRefusesEachWayRound) {
  const GroupLists groups = read_group_lists(R"(
function(vorn_group name)
endfunction()
vorn_group(base)
vorn_group(java SEES base)
vorn_group(install SEES base java
  LINKS PkgConfig::X)
vorn_group(content SEES base install LINKS PkgConfig::Y PkgConfig::Z))");
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups.at("install"), (std::set<std::string>{"base", "java"}));
  EXPECT_EQ(groups.at("content"), (std::set<std::string>{"base", "install"}));

  struct Case {
    std::string group, line, breach;
  };
  const std::vector<Case> cases = {
      {"content", R"(#include "launcher/install/version_install.h")", ""},
      {"content", R"(#include "launcher/content/modrinth.h")", ""},
      {"content", R"(#include "core/json.h")", ""},
      {"content", R"(#include <nlohmann/json.hpp>)", ""},
      {"content", R"(// #include "../x.h" is only a comment)", ""},
      // Seen through install's list, not content's own.
      {"content", R"(#include "launcher/java/java_probe.h")",
       "group java is not in the list of content"},
      {"content", R"(#  include <launcher/java/java_probe.h>)",
       "group java is not in the list of content"},
      {"java", R"(#include "launcher/install/version_install.h")",
       "group install is not in the list of java"},
      {"java", R"(#include "../content/modrinth.h")", "relative include"},
      {"java", R"(#include "./java_probe.h")", "relative include"},
      {"java", R"(#include "launcher/java/../base/storage.h")", "relative include"},
      {"java", R"(#include "java_probe.h")", "bare quoted include"},
  };
  for (const Case& c : cases) EXPECT_EQ(fence_breach(groups, c.group, c.line), c.breach) << c.line;
}

TEST(IncludeFence, EveryLauncherIncludeIsOfItsGroupOrItsList) {
  const fs::path source = VORN_SOURCE_DIR;
  const GroupLists groups = read_group_lists(read_all(source / "CMakeLists.txt"));
  const fs::path launcher = source / "src/launcher";
  std::set<std::string> folders;
  for (const auto& e : fs::directory_iterator(launcher))
    if (e.is_directory()) folders.insert(e.path().filename().string());
  // Every group folder is a declared group, so none escapes the check.
  for (const std::string& folder : folders) EXPECT_TRUE(groups.contains(folder)) << folder;
  ASSERT_FALSE(groups.empty());

  std::vector<std::string> breaches;
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(launcher)) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    ++files;
    const fs::path relative = e.path().lexically_relative(launcher);
    const std::string group = relative.begin()->string();
    std::istringstream lines(read_all(e.path()));
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
      ++number;
      const std::string breach = fence_breach(groups, group, line);
      if (!breach.empty())
        breaches.push_back(relative.string() + ":" + std::to_string(number) + ": " + breach);
    }
  }
  EXPECT_GT(files, 0u);
  EXPECT_EQ(breaches, std::vector<std::string>{});
}

}  // namespace
}  // namespace vorn
