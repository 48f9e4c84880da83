#include "launcher/forge_maven.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace vorn {

bool is_forge_like_id(std::string_view id) {
  return id.size() >= 6 && id.ends_with("-forge") && !id.ends_with("-neoforge");
}

bool uses_forgewrapper(const nlohmann::json& document) {
  if (!document.is_object()) return false;
  auto it = document.find("mainClass");
  if (it == document.end() || !it->is_string()) return false;
  std::string main = it->get<std::string>();
  // Class names are ASCII; lower-casing bytes is enough for the markers.
  std::ranges::transform(main, main.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The tool's own main class: io.github.zekerzhayard.forgewrapper.installer.Main.
  return main.find("forgewrapper") != std::string::npos ||
         main.find("zekerzhayard") != std::string::npos;
}

}  // namespace vorn
