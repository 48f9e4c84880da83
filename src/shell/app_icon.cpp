/*
 * Decodes the embedded PNG icons up to a given size into pixbufs, skipping those that fail to
 * decode; the caller owns one reference to each and must release it.
 */
#include "shell/app_icon.h"

namespace vorn::shell {

std::vector<GdkPixbuf*> app_icon_pixbufs(int max_size) {
  std::vector<GdkPixbuf*> out;
  for (const AppIconPng& icon : app_icon_pngs()) {
    if (icon.size > max_size) continue;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) continue;
    if (gdk_pixbuf_loader_write(loader, icon.png.data(), icon.png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      // Borrowed from the loader, hence the extra reference.
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
        out.push_back(GDK_PIXBUF(g_object_ref(pixbuf)));
    }
    g_object_unref(loader);
  }
  return out;
}

}  // namespace vorn::shell
