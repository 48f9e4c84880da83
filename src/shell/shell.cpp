/*
 * Builds the GTK window with its WebKit view, runs the main loop and carries calls from other
 * threads over to it. create_window sets up the web context, schemes, bridge, view and signal
 * handlers and starts the page load, but leaves the window hidden until fit_show_and_focus or
 * show_window. run then blocks until quit stops the loop, and returns the exit code. Work for the
 * UI thread travels as heap-allocated tasks through on_ui or post_to_ui, and run_task skips it
 * once shutting_down_ is set. Destroying the window clears window_ and view_, which is why the
 * window methods test them first.
 */
#include "shell/shell.h"

#include <cstdlib>
#include <future>
#include <optional>

#include "launcher/base/launcher_log.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/base/running_games.h"
#include "platform/platform.h"
#include "shell/app_icon.h"

namespace vorn::shell {
namespace {

// The same colour as #16181C in the window's CSS in create_window; the two have to change
// together.
constexpr GdkRGBA kBackground = {0x16 / 255.0, 0x18 / 255.0, 0x1C / 255.0, 1.0};

// One call on its way to the UI thread, allocated by on_ui or post_to_ui and freed by run_task.
struct Task {
  Shell* shell;
  std::function<void()> fn;
};

// The unique_ptr frees the task even when shutdown makes it skip the call, so whatever the
// function captured is released too. G_SOURCE_REMOVE makes the source fire once; running it again
// would use a freed task.
gboolean run_task(gpointer data) {
  std::unique_ptr<Task> task(static_cast<Task*>(data));
  if (!task->shell->shutting_down()) task->fn();
  return G_SOURCE_REMOVE;
}

// GTK destroys the window only if this returns FALSE, which happens for CloseOutcome::Close alone;
// with the other outcomes the window survives the close request. The settings are read again at
// each close, so a changed choice applies without a restart.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // An unreadable settings file behaves as closeToTray off.
  auto settings = load_launcher_settings();
  const bool close_to_tray = settings && settings->close_to_tray;
  return handle_main_window_close(*shell, close_to_tray) != CloseOutcome::Close;
}

// The last window is gone: the application ends with code 0.
void on_destroy(GtkWidget*, gpointer data) {
  // The pointers are cleared before the loop is told to stop, so a task that still runs finds null
  // instead of a destroyed widget.
  auto* shell = static_cast<Shell*>(data);
  shell->window_destroyed();
  shell->quit(0);
}

// Serves both "show" and "hide", so it asks the widget for its state. The flag is atomic because
// it can then be read without going through the UI thread.
void on_visibility(GtkWidget* w, gpointer flag) {
  static_cast<std::atomic<bool>*>(flag)->store(gtk_widget_get_visible(w));
}

// WebKit tells the page it is hidden only when the window is; covered by other windows (the X
// server says so when no compositor keeps every window drawn) or minimised, the page hears it
// from here, so that it draws nothing the player cannot see.
gboolean on_covered(GtkWidget*, GdkEventVisibility* ev, gpointer data) {
  // A partly covered window still counts as seen; only full cover sets the bit, and the next
  // report of lesser cover clears it.
  static_cast<Shell*>(data)->window_seen_change(Shell::Unseen::Covered,
                                                ev->state == GDK_VISIBILITY_FULLY_OBSCURED);
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* ev, gpointer data) {
  // This event also reports maximise, focus and other state changes, where the iconified bit has
  // not moved.
  if (ev->changed_mask & GDK_WINDOW_STATE_ICONIFIED)
    static_cast<Shell*>(data)->window_seen_change(
        Shell::Unseen::Minimised, (ev->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  return FALSE;
}

// The frameless window keeps resize borders of its own: a press this close to an edge resizes,
// the shell's own doing, so the page needs no resize operation.
constexpr int kResizeBorder = 5;

// Tells which resize edge a point in the view lies on, or none. A maximised window has no edges,
// so presses along its rim reach the page.
std::optional<GdkWindowEdge> edge_at(GtkWidget* view, double x, double y) {
  GtkWidget* top = gtk_widget_get_toplevel(view);
  if (GTK_IS_WINDOW(top) && gtk_window_is_maximized(GTK_WINDOW(top))) return std::nullopt;
  const int w = gtk_widget_get_allocated_width(view), h = gtk_widget_get_allocated_height(view);
  // For a view 1000 pixels wide, left covers x from 0 up to but not including 5, and right starts
  // at 995.
  const bool left = x < kResizeBorder, right = x >= w - kResizeBorder;
  const bool north = y < kResizeBorder, south = y >= h - kResizeBorder;
  // Corners come before sides because a corner point satisfies two flags: at (2, 3) both north and
  // left hold, and testing north first would turn a diagonal resize into a vertical one.
  if (north && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (north && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (south && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (south && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (north) return GDK_WINDOW_EDGE_NORTH;
  if (south) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

// Cursor names follow CSS, as gdk_cursor_new_from_name expects. East is the default branch, so
// each path returns a name.
const char* edge_cursor(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    default:
      return "e-resize";
  }
}

// Sees presses before WebKit does. Returning TRUE keeps a press that begins a resize away from the
// page; FALSE passes it on.
gboolean on_button_press(GtkWidget* view, GdkEventButton* ev, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  // Recorded for every press, before any filtering: when the page asks for start_dragging, the
  // bridge starts the move with this button, root position and time, which the event itself can no
  // longer supply by then.
  shell->last_press = {static_cast<int>(ev->button), static_cast<int>(ev->x_root),
                       static_cast<int>(ev->y_root), ev->time};
  // GDK sends extra double and triple press events after the plain ones; only a plain primary
  // press may start a resize.
  if (ev->type != GDK_BUTTON_PRESS || ev->button != 1) return FALSE;
  auto edge = edge_at(view, ev->x, ev->y);
  if (!edge || !shell->window()) return FALSE;
  gtk_window_begin_resize_drag(shell->window(), *edge, ev->button, static_cast<int>(ev->x_root),
                               static_cast<int>(ev->y_root), ev->time);
  return TRUE;
}

// Shows the resize cursor over the borders. TRUE there withholds the motion from WebKit, which
// would otherwise put the page's cursor back.
gboolean on_motion(GtkWidget* view, GdkEventMotion* ev, gpointer) {
  GdkWindow* w = gtk_widget_get_window(view);
  if (!w) return FALSE;
  auto edge = edge_at(view, ev->x, ev->y);
  // Remembers between calls whether the border cursor is set, so that it is cleared once on the
  // way back inside. Clearing it on each motion would fight the cursors the page sets.
  static bool on_edge = false;
  if (edge) {
    GdkCursor* c = gdk_cursor_new_from_name(gdk_window_get_display(w), edge_cursor(*edge));
    gdk_window_set_cursor(w, c);
    // The window holds its own reference to the cursor. A theme without this name gives null,
    // which falls back to the default cursor.
    if (c) g_object_unref(c);
    on_edge = true;
    return TRUE;
  }
  if (on_edge) {
    // Back inside: the page sets its own cursors again with the next motion.
    gdk_window_set_cursor(w, nullptr);
    on_edge = false;
  }
  return FALSE;
}

// The browser's own shortcuts (reload, print, find, zoom, inspector) stay off.
gboolean on_key_press(GtkWidget*, GdkEventKey* ev, gpointer) {
  // Lowercasing makes Ctrl+Shift+I, or Ctrl+R with Caps Lock on, match the same entries as the
  // plain letters.
  const guint key = gdk_keyval_to_lower(ev->keyval);
  const bool ctrl = ev->state & GDK_CONTROL_MASK;
  // These keys are swallowed with or without modifiers. TRUE stops the event before the view's own
  // handler, so the page does not receive them either.
  if (key == GDK_KEY_F5 || key == GDK_KEY_F7 || key == GDK_KEY_F12) return TRUE;
  if (ctrl &&
      (key == GDK_KEY_r || key == GDK_KEY_p || key == GDK_KEY_f || key == GDK_KEY_g ||
       key == GDK_KEY_plus || key == GDK_KEY_equal || key == GDK_KEY_minus || key == GDK_KEY_0 ||
       key == GDK_KEY_KP_Add || key == GDK_KEY_KP_Subtract || key == GDK_KEY_i || key == GDK_KEY_u))
    return TRUE;
  return FALSE;
}

// Only editable fields keep a context menu (copy and paste).
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit,
                         gpointer) {
  // TRUE suppresses the menu, hence the negation.
  return !webkit_hit_test_result_context_is_editable(hit);
}

// The view never leaves the application's origin and opens no other window.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // Covers links and scripts that ask for a new window; the request is dropped, not redirected
  // into this view.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitURIRequest* req = webkit_navigation_action_get_request(
        webkit_navigation_policy_decision_get_navigation_action(nav));
    std::string_view uri = webkit_uri_request_get_uri(req);
    // The trailing slash matters: without it, an address whose host merely begins with the
    // application's origin would pass the prefix test. The bare origin is therefore compared
    // separately.
    const std::string origin = std::string(kAppOrigin) + "/";
    if (!uri.starts_with(origin) && uri != kAppOrigin && uri != "about:blank") {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  // FALSE leaves the decision to WebKit's default handling, which also covers decision types not
  // tested here, such as responses.
  return FALSE;
}

// A null view refuses the new window.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

// Hands the automation session the existing view instead of a fresh one. That view must have been
// built with is-controlled-by-automation, as create_window does when automation is on.
WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Shell*>(data)->view();
}

// Runs when a WebDriver session begins. The Shell pointer in data is passed on so that
// on_automation_view can find the view.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "DE Radarede");
  webkit_application_info_set_version(info, 1, 0, 3);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), data);
}

// The desktop's light or dark preference (the freedesktop settings portal) becomes GTK's, which
// the web view reports to the page as its preferred colour scheme. Without a portal GTK's own
// theme decides.
void apply_color_scheme(GVariant* value) {
  GVariant* v = value;
  while (v && g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) v = g_variant_get_variant(v);
  if (!v || !g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) return;
  const guint32 scheme = g_variant_get_uint32(v);  // 0 none, 1 dark, 2 light
  if (scheme == 1 || scheme == 2)
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 scheme == 1 ? TRUE : FALSE, nullptr);
}

void on_portal_setting(GDBusConnection*, const char*, const char*, const char*, const char*,
                       GVariant* params, gpointer) {
  const char* ns = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  // The "&s" strings are borrowed from params and must not be freed, while "v" yields a new
  // reference to the unboxed value, released below. The signal fires for any desktop setting,
  // hence the test of both namespace and key.
  g_variant_get(params, "(&s&sv)", &ns, &key, &value);
  if (std::string_view(ns) == "org.freedesktop.appearance" &&
      std::string_view(key) == "color-scheme")
    apply_color_scheme(value);
  g_variant_unref(value);
}

void follow_desktop_color_scheme() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // Without a session bus GTK's own theme stays in charge.
  if (!bus) return;
  // This call blocks start-up, so it waits at most 500 milliseconds, and NO_AUTO_START keeps it
  // from launching a portal that is not running.
  GVariant* r = g_dbus_connection_call_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Settings", "Read",
      g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, nullptr);
  if (r) {
    // The reply's child is still boxed in a variant, unlike the value on_portal_setting extracts;
    // apply_color_scheme accepts both forms.
    GVariant* value = g_variant_get_child_value(r, 0);
    apply_color_scheme(value);
    g_variant_unref(value);
    g_variant_unref(r);
  }
  // Subscribed even when the read failed, so a portal that appears later is still followed.
  g_dbus_connection_signal_subscribe(bus, "org.freedesktop.portal.Desktop",
                                     "org.freedesktop.portal.Settings", "SettingChanged",
                                     "/org/freedesktop/portal/desktop", nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_portal_setting, nullptr, nullptr);
  // The subscription lives as long as the program; so does the connection.
}

}  // namespace

// The flag is set before the tray goes, so that on_ui, post_to_ui and emit refuse new work during
// teardown.
Shell::~Shell() {
  shutting_down_.store(true);
  tray_.reset();
}

// On the UI thread, with the loop running, the task finishes before this returns, so callers there
// can rely on its effect. From a worker it is queued: it runs later, or is dropped if shutdown
// comes first, and the caller is not told.
void Shell::on_ui(std::function<void()> task) {
  if (shutting_down_.load()) return;
  if (g_main_context_is_owner(g_main_context_default())) {
    task();
    return;
  }
  g_main_context_invoke(nullptr, run_task, new Task{this, std::move(task)});
}

// Queues the task even when called on the UI thread. False means it was refused and will not run,
// so nobody should wait for it; true means only that it was queued. Idle priority lets work queued
// by on_ui overtake it.
bool Shell::post_to_ui(std::function<void()> task) {
  if (shutting_down_.load()) return false;
  g_idle_add(run_task, new Task{this, std::move(task)});
  return true;
}

// Falls back to CPU painting when there is no GPU render node. A variable already in the
// environment wins, whatever its value. WebKit's processes inherit the environment, so this has to
// run before create_window.
void choose_painting() {
  if (std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING")) return;
  if (!platform::gpu_render_node_available()) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

// The order matters: schemes and bridge are in place before the load at the end, because the page
// is served through the one and calls the other from its first script.
Result<void> Shell::create_window(const ShellOptions& options) {
  std::error_code ec;
  // A folder that already exists is not an error, so ec is set only when creation really failed.
  std::filesystem::create_directories(options.webview_dir, ec);
  if (ec)
    return fail("Не удалось создать папку " + options.webview_dir.string() + ": " +
                io_error_text(ec));
  const std::string data_dir = (options.webview_dir / "EBWebView").string();
  const std::string cache_dir = (options.webview_dir / "cache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  follow_desktop_color_scheme();
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  register_schemes(context_);
  automation_ = options.automation;
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  // The interface follows the desktop's language.
  {
    // Of ru_RU.UTF-8, ru_RU, ru.UTF-8, ru and C, only ru_RU and ru are kept: names with a codeset
    // and the C locale are not languages a page can use. The strings belong to GLib; only the
    // array is ours, and it must end in null.
    std::vector<const char*> langs;
    for (const char* const* l = g_get_language_names(); *l; ++l)
      if (std::string_view(*l) != "C" && std::string_view(*l) != "POSIX" &&
          !std::string_view(*l).contains('.'))
        langs.push_back(*l);
    langs.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context_, langs.data());
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  install_bridge(content);
  // The context, content manager and automation flag can be given only at construction, so they
  // are passed to g_object_new instead of being set afterwards.
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                   "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_web_view_set_background_color(view_, &kBackground);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view_, "key-press-event", G_CALLBACK(on_key_press), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(on_motion), this);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, "DE Radarede");
  gtk_window_set_default_size(window_, kMainWindowWidth, kMainWindowHeight);
  // Without decorations the window manager offers no resize frame, which is what edge_at and
  // on_button_press replace.
  gtk_window_set_decorated(window_, FALSE);
  GdkGeometry geometry{};
  geometry.min_width = kMainWindowMinWidth;
  geometry.min_height = kMainWindowMinHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  // Painted before the page's first frame, so the window never flashes white.
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: #16181C; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)),
                                 GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  // Every rendering up to 256 pixels: the window manager and the task switcher pick the size
  // they draw, so none of them scales a small picture up.
  {
    // app_icon_pixbufs hands over a reference to each pixbuf, and the window takes its own, so the
    // list and our references are both released here.
    GList* icons = nullptr;
    for (GdkPixbuf* pixbuf : app_icon_pixbufs(256)) icons = g_list_append(icons, pixbuf);
    gtk_window_set_icon_list(window_, icons);
    g_list_free_full(icons, g_object_unref);
  }
  // The window now owns the view and destroys it along with itself, so window_destroyed clears
  // both pointers.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  // These two handlers receive the address of visible_, not the Shell as the others do;
  // on_visibility casts accordingly.
  g_signal_connect(window_, "show", G_CALLBACK(on_visibility), &visible_);
  g_signal_connect(window_, "hide", G_CALLBACK(on_visibility), &visible_);
  // GDK delivers visibility events only to windows that ask for them; without this mask on_covered
  // would stay silent.
  gtk_widget_add_events(GTK_WIDGET(window_), GDK_VISIBILITY_NOTIFY_MASK);
  g_signal_connect(window_, "visibility-notify-event", G_CALLBACK(on_covered), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  // Only the view is shown here; the page can load while the window itself is still hidden.
  gtk_widget_show(GTK_WIDGET(view_));
  webkit_web_view_load_uri(view_, (std::string(kAppOrigin) + "/").c_str());
  return {};
}

Result<void> Shell::create_tray(const std::vector<TrayMenuItem>& menu) {
  // The handlers capture this, so the tray must not outlive the Shell; the destructor resets it
  // explicitly.
  Tray::Handlers handlers;
  handlers.menu = [this](const std::string& id) { handle_tray_menu_event(*this, id); };
  handlers.activate = [this] { handle_tray_icon_activate(*this); };
  handlers.host = [this](bool present) { handle_tray_host_change(*this, present); };
  // Notification areas draw their icons small; 128 pixels covers a doubled-up panel.
  std::vector<GdkPixbuf*> icons = app_icon_pixbufs(128);
  auto tray = Tray::create(menu, icons, std::move(handlers));
  // Released before TRY, which returns early when creation failed and would otherwise leak the
  // icons. The tray therefore needs references of its own to any icon it keeps.
  for (GdkPixbuf* pixbuf : icons) g_object_unref(pixbuf);
  tray_ = TRY(std::move(tray));
  return {};
}

void Shell::fit_show_and_focus() {
  if (!window_) return;
  // Realizing creates the GdkWindow without showing it, so the monitor can be found and the size
  // settled before the window appears.
  gtk_widget_realize(GTK_WIDGET(window_));
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* monitor =
      display && gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : nullptr;
  // If the window's monitor cannot be determined, the primary one is used; with neither, the
  // window keeps its default size.
  if (!monitor && display) monitor = gdk_display_get_primary_monitor(display);
  if (monitor) {
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    // GDK reports the work area in logical pixels already.
    const WindowSize size =
        fit_window(double(area.width) * scale, double(area.height) * scale, scale);
    const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
    // Centres the window in the work area: 1920 wide with a 1280 wide window leaves 320 on each
    // side. Adding area.x and area.y keeps it on its own monitor and clear of panels.
    gtk_window_resize(window_, w, h);
    gtk_window_move(window_, area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
  }
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

// unseen_ holds one bit per reason for being out of sight, and the page hears only when the set
// becomes empty or stops being empty. Covered, then minimised, then uncovered sends a single "not
// visible"; "visible" follows once the minimised bit goes as well.
void Shell::window_seen_change(Unseen why, bool on) {
  const bool before = unseen_ == 0;
  unseen_ = on ? unseen_ | why : unseen_ & ~why;
  const bool seen = unseen_ == 0;
  if (seen != before) emit("window-visibility", {{"visible", seen}});
}

void Shell::window_destroyed() {
  window_ = nullptr;
  view_ = nullptr;
  visible_.store(false);
}

int Shell::run() {
  loop_ = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop_);
  // With the loop gone nothing would run a queued task, so later posts are refused from here on.
  shutting_down_.store(true);
  g_main_loop_unref(loop_);
  loop_ = nullptr;
  return exit_code_;
}

// Belongs on the UI thread, as loop_ and exit_code_ have no lock; exit is the form for other
// threads.
void Shell::quit(int code) {
  exit_code_ = code;
  if (loop_) g_main_loop_quit(loop_);
}

void Shell::exit(int code) {
  on_ui([this, code] { quit(code); });
}

// ---- the window for the back end (any thread) ----

void Shell::window_show() {
  // Showing the window also brings the tray icon back. Both happen in one task, so no other task
  // comes between them.
  on_ui([this] {
    if (tray_) tray_->set_visible(true);
    show_window();
  });
}
void Shell::window_hide() {
  on_ui([this] { hide_window(); });
}
void Shell::window_unminimize() {
  on_ui([this] { unminimize_window(); });
}
void Shell::window_focus() {
  on_ui([this] { focus_window(); });
}

// False tells the caller that the window has already been destroyed.
bool Shell::show_window() {
  if (!window_) return false;
  gtk_widget_show(GTK_WIDGET(window_));
  return true;
}
void Shell::hide_window() {
  if (window_) gtk_widget_hide(GTK_WIDGET(window_));
}
void Shell::unminimize_window() {
  if (window_) gtk_window_deiconify(window_);
}
void Shell::minimize_window() {
  if (!window_) return;
  // Iconified before it is shown, so a hidden window does not flash up first.
  gtk_window_iconify(window_);
  gtk_widget_show(GTK_WIDGET(window_));  // a hidden window maps iconified
}
void Shell::focus_window() {
  // Presenting also shows a hidden window and restores a minimised one; it does more than move the
  // focus.
  if (window_) gtk_window_present(window_);
}
// Touches the tray directly, so it is for the UI thread, unlike tray_set_menu, which goes through
// on_ui.
void Shell::set_tray_visible(bool visible) {
  if (tray_) tray_->set_visible(visible);
}

void Shell::tray_set_menu(const std::vector<TrayMenuItem>& items) {
  // The items are captured by copy, since the caller's list may be gone when the task runs. tray_
  // is tested inside the task, on the thread that owns it.
  on_ui([this, items] {
    if (tray_) tray_->set_menu(items);
  });
}

std::size_t Shell::game_count() {
  return static_cast<std::size_t>(game_process_count.load());
}

void Shell::log(std::string_view line) {
  launcher_log_write(line);
}

// ---- events ----

void Shell::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  // The script text is built on the calling thread, so the payload need not outlive this call; the
  // view is touched only inside the task, where it may already be null.
  if (shutting_down_.load()) return;
  on_ui([this, script = page_event_script(event, payload)] {
    if (view_)
      webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
  });
}

// ---- folder picker ----

std::optional<std::string> Shell::pick_folder(const FolderPickTexts& texts) {
  // Under WebDriver no one can answer a native dialog: a test names the folder instead.
  if (const char* picked = std::getenv("VORN_TEST_PICK_FOLDER"); automation_ && picked)
    return *picked ? std::optional<std::string>(picked) : std::nullopt;
  // The buttons speak the interface's language when the page names their words.
  const std::string accept = texts.accept.empty() ? "Выбрать" : texts.accept;
  const std::string cancel = texts.cancel.empty() ? "Отмена" : texts.cancel;
  auto run_dialog = [this, title = texts.title, accept, cancel]() -> std::optional<std::string> {
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                    accept.c_str(), cancel.c_str());
    std::optional<std::string> picked;
    // Runs a nested main loop, so the rest of the interface keeps handling events while the dialog
    // is open.
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
      // The name is null when the chosen folder has no local path; the result then stays empty,
      // just as after a cancel.
      if (name) picked = name;
      g_free(name);
    }
    g_object_unref(dialog);
    return picked;
  };
  // The UI thread has to run the dialog itself: waiting for a posted task would block the very
  // loop that must run it.
  if (g_main_context_is_owner(g_main_context_default())) return run_dialog();
  // Shared because std::function requires a copyable callable, and a promise can only be moved.
  auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
  auto answer = promise->get_future();
  if (!post_to_ui([promise, run_dialog] { promise->set_value(run_dialog()); })) return std::nullopt;
  // The loop may end while the dialog is open; the task is then dropped with its promise.
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

}  // namespace vorn::shell
