// Web links in the browser and the launcher's own folders in the file manager.
#include "launcher/base/file_copy.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/base/storage.h"
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"
#include "platform/platform.h"

namespace vorn::cmd {
namespace {

// Counted in bytes, not characters: a Cyrillic letter takes two of them in UTF-8. An address of
// exactly 2047 bytes still passes.
constexpr std::size_t kMaxLinkBytes = 2047;

// Refuses the control characters U+0000 to U+001F and U+007F to U+009F, the space and the double
// quote.
bool refused_char(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x20 || c == 0x22;
}

// Decodes valid UTF-8 one character at a time (the address came from JSON, so it is valid).
bool has_refused_char(std::string_view text) {
  // Characters are decoded because single bytes would mislead. The letter "А" is D0 90, and the
  // byte 90 alone falls into the refused range, but decoded it gives 0x10 << 6 | 0x10 = 0x410 and
  // passes. The control character C2 85 gives 0x02 << 6 | 0x05 = 0x85 and is refused.
  for (std::size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    char32_t c;
    std::size_t n;
    if (b < 0x80)
      c = b, n = 1;
    else if ((b & 0xE0) == 0xC0)
      c = b & 0x1F, n = 2;
    else if ((b & 0xF0) == 0xE0)
      c = b & 0x0F, n = 3;
    else
      c = b & 0x07, n = 4;
    // The lead byte sets the length n, and each following byte adds six bits. The bound on i + k
    // keeps the loop inside the text even if the last character is cut short.
    for (std::size_t k = 1; k < n && i + k < text.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (refused_char(c)) return true;
    i += n;
  }
  return false;
}

}  // namespace

void register_links_commands() {
  register_command("open_link", [](const Args& args, Context&) -> Result<json> {
    const std::string url = args.trimmed("url");
    if (!(url.starts_with("https://") || url.starts_with("http://")) ||
        url.size() > kMaxLinkBytes || has_refused_char(url))
      return fail("Эту ссылку открыть нельзя");
    TRY(platform::open_url(url));
    return nullptr;
  });

  register_command("launcher_open_data_folder", [](const Args&, Context&) -> Result<json> {
    auto dir = TRY(data_root_dir());
    TRY(open_in_explorer(dir));
    return nullptr;
  });

  register_command("launcher_open_log_folder", [](const Args&, Context&) -> Result<json> {
    auto dir = TRY(logs_dir());
    TRY(open_in_explorer(dir));
    return nullptr;
  });

  // The game folder can be moved, so its place is read from the settings on every call and not
  // kept between calls.
  register_command("launcher_open_minecraft_game_folder",
                   [](const Args&, Context&) -> Result<json> {
                     HomePersist settings = TRY(load_launcher_settings());
                     auto dir = TRY(games_root_dir(settings.minecraft_directory));
                     TRY(open_in_explorer(dir));
                     return nullptr;
                   });

  register_command("launcher_open_version_folder", [](const Args& args, Context&) -> Result<json> {
    const std::string& id = args.str("versionId");
    if (id.empty()) return fail("Не выбрана версия");
    HomePersist settings = TRY(load_launcher_settings());
    // Checked before the folder is worked out, so the player gets a clear message instead of a
    // file manager opened on a version that isn't there.
    bool installed = TRY(game_version_installed(id, settings.minecraft_directory));
    if (!installed) return fail("Версия не установлена");
    auto dir = TRY(games_home_dir(id, settings.minecraft_directory));
    TRY(open_in_explorer(dir));
    return nullptr;
  });
}

}  // namespace vorn::cmd
