// The interface's lines in the launcher log, and where the log lies.
#include "core/unicode_text.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/storage.h"
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"

namespace vorn::cmd {
namespace {
constexpr std::size_t kMaxUiMessageChars = 4000;

// A line break inside the window's text would read as a separate, timestamped log entry.
std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}
}  // namespace

void register_log_commands() {
  register_command("launcher_log_ui", [](const Args& args, Context&) -> Result<json> {
    launcher_log_write("[окно] " +
                       one_line(core::utf8_prefix_chars(args.str("message"), kMaxUiMessageChars)));
    return nullptr;
  });

  register_command("launcher_log_path", [](const Args&, Context&) -> Result<json> {
    auto logs = TRY(logs_dir());
    return strip_verbatim_prefix(logs / "latest.log");
  });

  register_command("launcher_log_info",
                   [](const Args&, Context&) -> Result<nlohmann::ordered_json> {
                     auto logs = TRY(logs_dir());
                     nlohmann::ordered_json out = nlohmann::ordered_json::object();
                     out["logsDirectory"] = strip_verbatim_prefix(logs);
                     out["latestLogFile"] = strip_verbatim_prefix(logs / "latest.log");
                     return out;
                   });
}

}  // namespace vorn::cmd
