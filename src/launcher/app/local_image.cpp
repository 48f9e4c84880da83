#include "launcher/app/local_image.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/percent.h"
#include "core/unicode_text.h"
#include "launcher/instances/instances.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Whether the file, with every link resolved, still lies inside the instance's folder.
bool really_inside(const fs::path& file, const fs::path& base) {
  std::error_code ec;
  fs::path real_file = fs::canonical(file, ec);
  if (ec) return false;
  fs::path real_base = fs::canonical(base, ec);
  if (ec) return false;
  auto fi = real_file.begin();
  for (auto bi = real_base.begin(); bi != real_base.end(); ++bi, ++fi) {
    if (bi->empty()) continue;
    if (fi == real_file.end() || *fi != *bi) return false;
  }
  return fi != real_file.end();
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

  auto file = safe_instance_path(row_id, relative);
  if (!file) return not_found();
  auto base = safe_instance_path(row_id, std::nullopt);
  // A link inside the instance (from an imported pack, say) must not serve files from elsewhere.
  if (!base || !really_inside(*file, *base)) return not_found();

  std::error_code ec;
  auto st = fs::status(*file, ec);
  if (ec || !fs::is_regular_file(st)) return not_found();
  auto size = fs::file_size(*file, ec);
  if (ec || size > kLocalImageMaxBytes) return not_found();
  std::ifstream in(*file, std::ios::binary);
  if (!in) return not_found();
  std::string body(static_cast<std::size_t>(size), '\0');
  in.read(body.data(), static_cast<std::streamsize>(size));
  if (in.gcount() != static_cast<std::streamsize>(size)) return not_found();

  LocalImageResponse response{200, content_type, std::move(body), {}};
  response.headers = {{"Content-Type", content_type}, {"Cache-Control", "max-age=60"}};
  return response;
}

}  // namespace vorn
