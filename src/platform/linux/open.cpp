// Opening folders, files and web links with the desktop's programs. Only argument vectors are
// used, never a shell string. VORN_OPENER, when set, is run instead ("open", "url" or "reveal"
// and the target) and waited for, so a test can record what would have been opened.
#include "platform/linux/linux_util.h"
#include "platform/platform.h"

namespace vorn::platform {

namespace {

constexpr auto kOpenerTimeout = std::chrono::seconds(15);
constexpr auto kBusTimeout = std::chrono::milliseconds(2000);

Result<void> run_opener(std::string_view verb, std::string target) {
  if (auto opener = env("VORN_OPENER")) {
    ProcessSpec spec;
    spec.program = *opener;
    spec.args = {std::string(verb), std::move(target)};
    TRY(run_process(spec, kOpenerTimeout));
    return {};
  }
  ProcessSpec spec;
  spec.program = "xdg-open";
  spec.args = {std::move(target)};
  spec.pipe_output = false;
  spec.detach = true;
  TRY(start_process(spec));
  return {};
}

// Absolute, so a name that begins with "-" can never read as an option.
fs::path absolute_path(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  return ec ? p : abs;
}

bool show_in_file_manager(const fs::path& file) {
  GDBusConnection* conn = detail::session_bus(kBusTimeout);
  if (!conn) return false;
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  bool ok = false;
  if (uri) {
    const gchar* uris[] = {uri, nullptr};
    GError* error = nullptr;
    GVariant* r = g_dbus_connection_call_sync(
        conn, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, static_cast<int>(kBusTimeout.count()), nullptr, &error);
    ok = r != nullptr;
    if (r) g_variant_unref(r);
    if (error) g_error_free(error);
    g_free(uri);
  }
  g_object_unref(conn);
  return ok;
}

}  // namespace

bool url_openable(std::string_view url) {
  if (!url.starts_with("https://") && !url.starts_with("http://")) return false;
  for (size_t i = 0; i < url.size(); ++i) {
    auto c = static_cast<unsigned char>(url[i]);
    if (c <= 0x20 || c == 0x7f || c == '"') return false;
    // C1 controls (U+0080..U+009F) in UTF-8.
    if (c == 0xc2 && i + 1 < url.size()) {
      auto next = static_cast<unsigned char>(url[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return false;
    }
  }
  return true;
}

Result<void> open_path(const fs::path& path) {
  return run_opener("open", absolute_path(path));
}

Result<void> open_url(std::string_view url) {
  if (!url_openable(url)) return fail("Эту ссылку открыть нельзя");
  return run_opener("url", std::string(url));
}

Result<void> reveal_file(const fs::path& path) {
  const fs::path abs = absolute_path(path);
  if (env("VORN_OPENER")) return run_opener("reveal", abs);
  if (show_in_file_manager(abs)) return {};
  fs::path folder = abs.parent_path();
  return run_opener("open", folder.empty() ? abs : folder);
}

}  // namespace vorn::platform
