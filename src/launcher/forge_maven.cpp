#include "launcher/forge_maven.h"

#include <string>

#include "core/json.h"
#include "launcher/unicode_text.h"

namespace vorn {

bool is_forge_like_id(std::string_view id) {
  return id.size() >= 6 && id.ends_with("-forge") && !id.ends_with("-neoforge");
}

bool uses_forgewrapper(const nlohmann::json& document) {
  auto main_class = core::json_opt_string(document, "mainClass");
  if (!main_class) return false;
  // Full Unicode lower-casing: a few letters outside ASCII (the Kelvin sign) fold into ASCII ones.
  const std::string main = unicode_lower(*main_class);
  // The tool's own main class: io.github.zekerzhayard.forgewrapper.installer.Main.
  return main.find("forgewrapper") != std::string::npos ||
         main.find("zekerzhayard") != std::string::npos;
}

}  // namespace vorn
