// The start-up benchmark's yardstick: a bare GTK window holding one web view that shows a small
// local page, sized and placed like the launcher's window. What it costs to start, to hold and to
// leave alone is what any web-view window costs; the launcher is measured against it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <string>

namespace {

constexpr GdkRGBA kBackground = {0x16 / 255.0, 0x18 / 255.0, 0x1C / 255.0, 1.0};

// About as much to lay out as one screen of a launcher: a title strip, a rail, a heading, text
// and a few cards; no script.
constexpr const char* kPage = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Bare window</title>
<style>
  html, body { margin: 0; height: 100%; background: #16181c; color: #e8eaf0;
    font: 15px/1.5 sans-serif; }
  .bar { height: 50px; background: #101216; display: flex; align-items: center;
    padding: 0 16px; font-size: 20px; font-weight: 800; }
  .row { display: flex; height: calc(100% - 50px); }
  .rail { width: 236px; background: #101216; padding: 12px; box-sizing: border-box; }
  .rail div { height: 40px; margin-bottom: 4px; border-radius: 10px; background: #1d2027;
    padding: 0 12px; line-height: 40px; }
  .page { flex: 1; margin-right: 12px; border-radius: 14px 14px 0 0; background: #1b1e24;
    padding: 18px 20px; }
  .cards { display: flex; gap: 14px; margin-top: 18px; }
  .card { flex: 1; height: 160px; border-radius: 12px; background: #262a33; padding: 14px; }
  .card b { color: #ff79c6; }
</style></head>
<body>
  <div class="bar">Bare window</div>
  <div class="row">
    <div class="rail"><div>Home</div><div>Catalogue</div><div>Instances</div><div>Servers</div></div>
    <div class="page">
      <h1>A small local page</h1>
      <p>One web view in one window, with a few boxes of text, as the reference for start-up,
      memory and idle work.</p>
      <div class="cards">
        <div class="card"><b>First</b><p>Some words in a card.</p></div>
        <div class="card"><b>Second</b><p>Some more words.</p></div>
        <div class="card"><b>Third</b><p>And the last ones.</p></div>
      </div>
    </div>
  </div>
</body></html>
)";

void on_destroy(GtkWidget*, gpointer) {
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare window");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);

  // The launcher's fit: 86 % by 88 % of the work area within 1000..1720 by 640..1080.
  int w = 1320, h = 820, x = 0, y = 0;
  GdkDisplay* display = gdk_display_get_default();
  if (GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
      monitor || (display && (monitor = gdk_display_get_monitor(display, 0)))) {
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    w = std::min(area.width, std::clamp(static_cast<int>(area.width * 0.86), 1000, 1720));
    h = std::min(area.height, std::clamp(static_cast<int>(area.height * 0.88), 640, 1080));
    x = area.x + (area.width - w) / 2;
    y = area.y + (area.height - h) / 2;
  }
  gtk_window_set_default_size(GTK_WINDOW(window), w, h);
  gtk_window_move(GTK_WINDOW(window), x, y);

  // Its own data folders under the XDG ones, so a fresh home is a fresh web view.
  const std::string data = std::string(g_get_user_data_dir()) + "/bare-window";
  const std::string cache = std::string(g_get_user_cache_dir()) + "/bare-window";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &kBackground);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "file:///");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
