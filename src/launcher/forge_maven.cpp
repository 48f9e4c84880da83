#include "launcher/forge_maven.h"

#include <string>

#include "launcher/unicode_text.h"

namespace vorn {

bool is_forge_like_id(std::string_view id) {
  return id.size() >= 6 && id.ends_with("-forge") && !id.ends_with("-neoforge");
}

bool uses_forgewrapper(const nlohmann::json& document) {
  if (!document.is_object()) return false;
  auto it = document.find("mainClass");
  if (it == document.end() || !it->is_string()) return false;
  // Full Unicode lower-casing: a few letters outside ASCII (the Kelvin sign) fold into ASCII ones.
  const std::string main = unicode_lower(it->get_ref<const std::string&>());
  // The tool's own main class: io.github.zekerzhayard.forgewrapper.installer.Main.
  return main.find("forgewrapper") != std::string::npos ||
         main.find("zekerzhayard") != std::string::npos;
}

}  // namespace vorn
