/*
 * Runs external tools without a shell, and reads packages, folders and PNG files for the tests.
 * control_field is built on run; the other helpers go to the file system or the picture directly.
 * A tool that fails or a picture that does not read comes back as an empty or default value, so
 * callers have to check for it.
 */
#include "packaging/packaging.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace vorn::test::packaging {

Outcome run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // The pointers borrow from argv, which outlives the synchronous call below.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  Outcome r;
  if (g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err,
                   &status, nullptr)) {
    // A program killed by a signal has no exit status, so the code stays -1.
    if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
    r.out = std::string(out ? out : "") + (err ? err : "");
  } else {
    r.out = argv.empty() ? "" : argv[0] + ": did not start";
  }
  g_free(out);
  g_free(err);
  return r;
}

fs::path built_package() {
  const char* dir = std::getenv("VORN_PACKAGE_DIR");
  if (!dir || !*dir) return {};
  std::error_code ec;
  // With the error code a missing folder simply gives no entries. The order is unspecified, so the
  // folder should hold one .deb.
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ".deb") return e.path();
  return {};
}

std::string control_field(const fs::path& deb, const std::string& field) {
  Outcome r = run({"dpkg-deb", "--field", deb, field});
  while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == ' ')) r.out.pop_back();
  return r.code == 0 ? r.out : "";
}

std::set<fs::path> files_below(const fs::path& root) {
  std::set<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(root, ec))
    if (e.is_regular_file()) out.insert(fs::relative(e.path(), root));
  return out;
}

Size png_size(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Reaches exactly to the end of the height: 8 bytes of signature, 8 of chunk length and type,
  // then 4 each for width and height.
  unsigned char head[24] = {};
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return {};
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (!std::equal(std::begin(kSignature), std::end(kSignature), head)) return {};
  auto be32 = [&](int at) {
    return static_cast<int>((head[at] << 24) | (head[at + 1] << 16) | (head[at + 2] << 8) |
                            head[at + 3]);
  };
  return {be32(16), be32(20)};
}

Argb read_png_argb(const fs::path& file) {
  GdkPixbuf* pb = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  if (!pb) return {};
  Argb out;
  out.width = gdk_pixbuf_get_width(pb);
  out.height = gdk_pixbuf_get_height(pb);
  const int channels = gdk_pixbuf_get_n_channels(pb);
  const int stride = gdk_pixbuf_get_rowstride(pb);
  const guchar* px = gdk_pixbuf_read_pixels(pb);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      // Rows may be padded, so they are stepped by stride and not by width times channels.
      const guchar* p = px + y * stride + x * channels;
      const unsigned a = channels == 4 ? p[3] : 255;
      // An opaque red pixel becomes 0xffff0000.
      out.pixels.push_back(a << 24 | unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2]);
    }
  g_object_unref(pb);
  return out;
}

}  // namespace vorn::test::packaging
