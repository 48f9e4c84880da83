#include "launcher/app/local_image.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/file_open.h"
#include "core/fs_util.h"
#include "core/percent.h"
#include "core/unicode_text.h"
#include "launcher/instances/instances.h"

namespace vorn {
namespace {

std::function<void(const std::filesystem::path&)> g_open_hook;

namespace fs = std::filesystem;

// Whether a real path (no links in it) lies inside the instance's real folder.
bool really_inside(const fs::path& real_file, const fs::path& real_base) {
  auto fi = real_file.begin();
  for (auto bi = real_base.begin(); bi != real_base.end(); ++bi, ++fi) {
    if (bi->empty()) continue;
    if (fi == real_file.end() || *fi != *bi) return false;
  }
  return fi != real_file.end();
}

// Where an open descriptor's file really is, whatever names led to it.
std::optional<fs::path> real_path_of(int fd) {
  std::error_code ec;
  fs::path real = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (ec || !real.is_absolute()) return std::nullopt;
  return real;
}

// The file's bytes, read from one descriptor that was checked: opened without following a link
// and without waiting (a pipe is never read), a regular file no larger than the limit, inside
// the instance's folder for real. Links and swaps between the check and the read change
// nothing, since the name is never used again.
std::optional<std::string> read_instance_image(const fs::path& file, const fs::path& base) {
  std::error_code ec;
  const fs::path real_base = fs::canonical(base, ec);
  if (ec) return std::nullopt;
  struct stat st {};
  auto fd = core::open_regular_file(file, &st);
  if (!fd || static_cast<std::uint64_t>(st.st_size) > kLocalImageMaxBytes) return std::nullopt;
  const auto real = real_path_of(fd->get());
  if (!real || !really_inside(*real, real_base)) return std::nullopt;
  std::string body;
  body.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = core::read_some(fd->get(), buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    if (body.size() + static_cast<std::size_t>(n) > kLocalImageMaxBytes) return std::nullopt;
    body.append(buffer, static_cast<std::size_t>(n));
  }
  return body;
}

// A control character has no place in a file name the interface builds, and NUL would end the
// name the system sees before the extension that was checked.
bool has_control_character(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080..U+009F
    if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F)
      return true;
  }
  return false;
}

LocalImageResponse not_found() {
  return LocalImageResponse{404, {}, {}, {}};
}

}  // namespace

void set_local_image_open_hook_for_tests(std::function<void(const std::filesystem::path&)> hook) {
  g_open_hook = std::move(hook);
}

LocalImageResponse serve_local_image(std::string_view request_path) {
  std::string_view path = request_path.substr(0, request_path.find('?'));
  path = path.substr(0, path.find('#'));
  if (path.empty()) path = "/";
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  auto decoded = core::percent_decode_strict(path);
  if (!decoded || !core::is_valid_utf8(*decoded) || has_control_character(*decoded))
    return not_found();
  std::size_t slash = decoded->find('/');
  if (slash == std::string::npos) return not_found();
  std::string row_id = decoded->substr(0, slash);
  std::string relative = decoded->substr(slash + 1);

  std::string ext = lowercase_extension(relative);
  std::string content_type;
  if (ext == "png")
    content_type = "image/png";
  else if (ext == "jpg" || ext == "jpeg")
    content_type = "image/jpeg";
  else
    return not_found();

  // The extension is judged on the path as sent; the file is looked up without the blanks
  // around it.
  auto file = safe_instance_path(row_id, core::trim_unicode_copy(relative));
  if (!file) return not_found();
  auto base = safe_instance_path(row_id, std::nullopt);
  if (!base) return not_found();
  if (g_open_hook) g_open_hook(*file);
  // A link inside the instance (from an imported pack, say) must not serve files from elsewhere.
  auto body = read_instance_image(*file, *base);
  if (!body) return not_found();

  LocalImageResponse response{200, content_type, std::move(*body), {}};
  response.headers = {{"Content-Type", content_type}, {"Cache-Control", "max-age=60"}};
  return response;
}

}  // namespace vorn
