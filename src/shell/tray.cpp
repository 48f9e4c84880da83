/*
 * Puts the launcher's icon on a desktop panel by answering D-Bus calls itself. Tray::create
 * exports an item object and a dbusmenu menu on the session bus, claims a bus name, then follows
 * the StatusNotifier watcher, announcing the item whenever that watcher appears. From there GLib
 * callbacks drive it: panels read properties and call Activate, menu clicks reach the handlers by
 * item id, and the watcher's answers feed two flags that are folded into a single host-present
 * state. Everything is withdrawn when the Tray is destroyed.
 */
#include "shell/tray.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <libdbusmenu-glib/dbusmenu-glib.h>
#include <unistd.h>

namespace vorn::shell {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

// GDBus serves just the names declared here, so a new property needs an entry in this XML and a
// branch in property() whose value has the declared type.
constexpr const char* kIntrospection = R"XML(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
</node>)XML";

// dbusmenu reads "_" as a mnemonic marker.
std::string menu_label(const std::string& label) {
  // The marker is doubled to get a literal one: "a_b" goes out as "a__b" and is displayed as
  // "a_b".
  std::string out;
  for (char c : label) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

}  // namespace

// The bus registrations, signal subscriptions and menu items hold this object's raw address as
// user data, so it must stay at one heap address until the destructor has withdrawn them.
struct Tray::Impl {
  GDBusConnection* bus = nullptr;
  // Zero in these ids means not registered, which is how the destructor knows what to undo.
  guint object_id = 0;
  guint name_id = 0;
  guint watch_id = 0;
  guint host_signals[2] = {0, 0};
  GCancellable* pending = g_cancellable_new();  // host queries still on their way
  bool watcher = false;                         // the watcher's name has an owner
  bool host = false;                            // and it says a host is registered
  bool reported = false;                        // what the handler heard last
  // Sent to the watcher at each registration, so it must be the same name that create claims.
  std::string bus_name;
  DbusmenuServer* menu = nullptr;
  Handlers handlers;
  // Rows are packed without padding, so argb holds width * height * 4 bytes.
  struct Pixmap {
    int width = 0, height = 0;
    std::vector<unsigned char> argb;  // pixels, network byte order
  };
  std::vector<Pixmap> icons;
  bool visible = true;

  // Also runs when create gives up halfway, hence the checks for null and zero. The bus reference
  // goes last because the steps above still use it.
  ~Impl() {
    // A cancelled query still gets its callback later from the main loop, after this object is
    // gone; the cancelled error is what tells it to leave the data pointer alone.
    g_cancellable_cancel(pending);
    g_object_unref(pending);
    for (guint id : host_signals)
      if (id) g_dbus_connection_signal_unsubscribe(bus, id);
    if (watch_id) g_bus_unwatch_name(watch_id);
    if (name_id) g_bus_unown_name(name_id);
    if (object_id) g_dbus_connection_unregister_object(bus, object_id);
    if (menu) g_object_unref(menu);
    if (bus) g_object_unref(bus);
  }

  // Returns a floating variant for the caller to consume. The pixel bytes are copied into it, and
  // without icons it is an empty array of the right type.
  GVariant* pixmaps() const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
    for (const Pixmap& icon : icons) {
      GVariant* bytes =
          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon.argb.data(), icon.argb.size(), 1);
      g_variant_builder_add(&b, "(ii@ay)", icon.width, icon.height, bytes);
    }
    return g_variant_builder_end(&b);
  }

  // Hands back a new floating value, or null for an unknown name, which on_get_property turns into
  // a D-Bus error.
  GVariant* property(const char* name) const {
    std::string_view n = name;
    if (n == "Category") return g_variant_new_string("ApplicationStatus");
    if (n == "Id") return g_variant_new_string("qv-tray");
    if (n == "Title") return g_variant_new_string("DE Radarede");
    if (n == "Status") return g_variant_new_string(visible ? "Active" : "Passive");
    if (n == "WindowId") return g_variant_new_int32(0);
    if (n == "IconName" || n == "OverlayIconName" || n == "AttentionIconName")
      return g_variant_new_string("");
    if (n == "IconPixmap") return pixmaps();
    if (n == "ToolTip") {
      GVariantBuilder empty;
      g_variant_builder_init(&empty, G_VARIANT_TYPE("a(iiay)"));
      // The builder is passed unfinished: g_variant_new ends and clears it itself for an array
      // format.
      return g_variant_new("(sa(iiay)ss)", "", &empty, "DE Radarede", "");
    }
    if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    // Must be the path the dbusmenu server is created with, or the host finds no menu there.
    if (n == "Menu") return g_variant_new_object_path(kMenuPath);
    return nullptr;
  }

  // A null destination broadcasts to every listener. The floating params are consumed by the call.
  void emit_signal(const char* name, GVariant* params) {
    g_dbus_connection_emit_signal(bus, nullptr, kItemPath, "org.kde.StatusNotifierItem", name,
                                  params, nullptr);
  }

  // Nobody waits for the answer. It is sent anew each time the watcher appears, since a restarted
  // watcher knows nothing of earlier items.
  void register_with_watcher() {
    g_dbus_connection_call(bus, kWatcher, "/StatusNotifierWatcher", kWatcher,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }

  // Reports changes only: a second host registering leaves present at true, equal to reported, and
  // the handler stays quiet. reported is updated before the call, so a nested call from the
  // handler returns early.
  void host_changed() {
    const bool present = watcher && host;
    if (present == reported) return;
    reported = present;
    if (handlers.host) handlers.host(present);
  }

  // Asks the watcher whether a host is registered; the answer lands in host_changed.
  void query_host() {
    // The no-auto-start flag keeps a mere question from launching a watcher, and the "(v)" reply
    // type makes GDBus reject any other shape before it is unpacked.
    g_dbus_connection_call(
        bus, kWatcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, pending,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          GError* error = nullptr;
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (!reply) {
            // This test has to come before data is used, because Impl may already be freed.
            const bool gone = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            g_clear_error(&error);
            if (gone) return;  // the tray is being taken down
            auto* self = static_cast<Impl*>(data);
            // Any other failure, such as a watcher without this property, counts as no host.
            self->host = false;
            self->host_changed();
            return;
          }
          GVariant* value = nullptr;
          g_variant_get(reply, "(v)", &value);
          auto* self = static_cast<Impl*>(data);
          // The variant may carry any type, so it is checked before being read as a boolean.
          self->host =
              g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
          g_variant_unref(value);
          g_variant_unref(reply);
          self->host_changed();
        },
        this);
  }

  // Signals that arrive before the watcher is known are dropped; the query sent when it appears
  // picks up the state. A registration proves there is a host, while a removal does not prove
  // there is none.
  static void on_host_signal(GDBusConnection*, const char*, const char*, const char*,
                             const char* signal, GVariant*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!self->watcher) return;
    if (std::string_view(signal) == "StatusNotifierHostRegistered") {
      self->host = true;
      self->host_changed();
    } else {
      self->query_host();  // another host may still be there
    }
  }

  static void on_item_activated(DbusmenuMenuitem* item, guint, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "vorn-id"));
    // The handler receives its own std::string copy of the id, not the pointer owned by the item.
    if (id && self->handlers.menu) self->handlers.menu(id);
  }

  // Recursive. An entry with neither id nor label becomes a separator; one with children becomes a
  // submenu and gets no click handler, so its id goes unused; the rest are clickable and carry
  // their id.
  void add_items(DbusmenuMenuitem* parent, const std::vector<TrayMenuItem>& items) {
    for (const auto& it : items) {
      DbusmenuMenuitem* mi = dbusmenu_menuitem_new();
      if (it.id.empty() && it.label.empty()) {
        dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
      } else {
        dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_LABEL,
                                       menu_label(it.label).c_str());
        dbusmenu_menuitem_property_set_bool(mi, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
        if (!it.children.empty()) {
          dbusmenu_menuitem_property_set(mi, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                         DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
          add_items(mi, it.children);
        } else {
          // The copy is freed with the item, so the caller's list need not outlive the call.
          g_object_set_data_full(G_OBJECT(mi), "vorn-id", g_strdup(it.id.c_str()), g_free);
          g_signal_connect(mi, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                           G_CALLBACK(on_item_activated), this);
        }
      }
      dbusmenu_menuitem_child_append(parent, mi);
      // The parent holds its own reference by now.
      g_object_unref(mi);
    }
  }

  // Builds a whole new tree and swaps the root, so callers pass the complete menu, not a change to
  // it.
  void set_menu(const std::vector<TrayMenuItem>& items) {
    DbusmenuMenuitem* root = dbusmenu_menuitem_new();
    add_items(root, items);
    dbusmenu_server_set_root(menu, root);
    g_object_unref(root);
  }
};

namespace {

void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
               GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<Tray::Impl*>(data);
  if (std::string_view(method) == "Activate" && self->handlers.activate) self->handlers.activate();
  // Each declared method gets this empty reply, also those that do nothing, since a caller would
  // otherwise wait for its timeout. The handler has run by then, so a slow one delays the host.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                          GError** error, gpointer data) {
  GVariant* v = static_cast<Tray::Impl*>(data)->property(name);
  if (!v) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return v;
}

const GDBusInterfaceVTable kVTable = {on_method, on_get_property, nullptr, {}};

}  // namespace

Tray::Tray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
Tray::~Tray() = default;

// An early return destroys impl, which withdraws whatever was registered up to then. The pixbufs
// are only read and stay with the caller.
Result<std::unique_ptr<Tray>> Tray::create(const std::vector<TrayMenuItem>& menu,
                                           const std::vector<GdkPixbuf*>& icons,
                                           Handlers handlers) {
  auto impl = std::make_unique<Impl>();
  impl->handlers = std::move(handlers);
  GError* error = nullptr;
  impl->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!impl->bus) {
    std::string text = error ? error->message : "no session bus";
    g_clear_error(&error);
    return fail(text);
  }

  for (GdkPixbuf* pb : icons) {
    // The copy below assumes four 8-bit channels with alpha, so other layouts are skipped.
    if (!gdk_pixbuf_get_has_alpha(pb) || gdk_pixbuf_get_n_channels(pb) != 4 ||
        gdk_pixbuf_get_bits_per_sample(pb) != 8)
      continue;
    Impl::Pixmap icon;
    icon.width = gdk_pixbuf_get_width(pb);
    icon.height = gdk_pixbuf_get_height(pb);
    // Rows may end in padding, so a row starts at y * stride, not y * width * 4.
    const int stride = gdk_pixbuf_get_rowstride(pb);
    const guchar* px = gdk_pixbuf_read_pixels(pb);
    icon.argb.reserve(static_cast<std::size_t>(icon.width) * icon.height * 4);
    for (int y = 0; y < icon.height; ++y)
      for (int x = 0; x < icon.width; ++x) {
        const guchar* p = px + y * stride + x * 4;
        // RGBA becomes ARGB: the bytes 10, 20, 30, 255 are stored as 255, 10, 20, 30.
        icon.argb.insert(icon.argb.end(), {p[3], p[0], p[1], p[2]});
      }
    impl->icons.push_back(std::move(icon));
  }

  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (!info) {
    std::string text = error->message;
    g_clear_error(&error);
    return fail(text);
  }
  // The object is exported before the name is claimed and the watcher told, so a host that reads
  // properties at once finds it.
  impl->object_id = g_dbus_connection_register_object(impl->bus, kItemPath, info->interfaces[0],
                                                      &kVTable, impl.get(), nullptr, &error);
  g_dbus_node_info_unref(info);
  if (!impl->object_id) {
    std::string text = error->message;
    g_clear_error(&error);
    return fail(text);
  }

  impl->menu = dbusmenu_server_new(kMenuPath);
  impl->set_menu(menu);

  // The process id keeps launchers apart: process 4242 claims org.kde.StatusNotifierItem-4242-1.
  // The last part is fixed, so a process can have one live tray.
  impl->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  impl->name_id =
      g_bus_own_name_on_connection(impl->bus, impl->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                   nullptr, nullptr, nullptr, nullptr);
  // Hosts come and go with panels; the watcher says so.
  const char* host_signals[] = {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"};
  for (int i = 0; i < 2; ++i)
    impl->host_signals[i] = g_dbus_connection_signal_subscribe(
        impl->bus, kWatcher, kWatcher, host_signals[i], "/StatusNotifierWatcher", nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, Impl::on_host_signal, impl.get(), nullptr);
  // A host that starts later (or restarts) gets the item as soon as its watcher appears.
  impl->watch_id = g_bus_watch_name_on_connection(
      impl->bus, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, gpointer data) {
        // Runs for a watcher that was already there as well. The flag is set first because
        // host_changed combines it with the answer to the query.
        auto* self = static_cast<Impl*>(data);
        self->watcher = true;
        self->register_with_watcher();
        self->query_host();
      },
      [](GDBusConnection*, const char*, gpointer data) {
        // Also the first call when no watcher is running; reported is still false then, so the
        // handler hears nothing.
        auto* self = static_cast<Impl*>(data);
        self->watcher = false;
        self->host = false;
        self->host_changed();
      },
      impl.get(), nullptr);
  // Moving the unique_ptr leaves Impl where it is, so the addresses handed out above remain valid.
  return std::unique_ptr<Tray>(new Tray(std::move(impl)));
}

void Tray::set_menu(const std::vector<TrayMenuItem>& menu) {
  impl_->set_menu(menu);
}

void Tray::set_visible(bool visible) {
  if (impl_->visible == visible) return;
  // Set before the signal, so a host that reads Status in response gets the new value. The item
  // itself stays registered while hidden.
  impl_->visible = visible;
  impl_->emit_signal("NewStatus", g_variant_new("(s)", visible ? "Active" : "Passive"));
}

bool Tray::host_present() const {
  return impl_->watcher && impl_->host;
}

}  // namespace vorn::shell
