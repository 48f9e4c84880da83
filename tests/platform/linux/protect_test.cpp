/*
 * Checks that bytes sealed by protect_bytes can be opened again only with the same user's key, and
 * where that key is kept. When a Secret Service answers on the session bus the key lives there;
 * when the bus is missing, silent or has no such service, a private key file is used. The tests
 * steer this choice through DBUS_SESSION_BUS_ADDRESS, so it has to be set before the first protect
 * call. For the keyring case a small service runs on its own thread and talks to the code over a
 * private dbus-daemon.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "support/temp_home.h"

using namespace vorn;
namespace fs = std::filesystem;

namespace {

fs::path key_file(const test::TempHome& home) {
  return home.config_home() / "de-radarede/data-protection.key";
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
  // After a failed stat the zeroed struct gives 0, and the failure is recorded above.
  return st.st_mode & 07777;
}

}  // namespace

TEST(Protect, RoundTripUnderAPrivateKeyFile) {
  test::TempHome home;
  // The samples cover empty input, short JSON, and 100000 control bytes followed by non-ASCII
  // text, so neither length nor content may matter.
  const std::string secrets[] = {"", "{\"accounts\":[]}", std::string(100000, '\x01') + "конец"};
  for (const auto& plain : secrets) {
    SCOPED_TRACE(plain.size());
    auto sealed = platform::protect_bytes(plain);
    ASSERT_TRUE(sealed) << sealed.error();
    EXPECT_EQ(sealed->find("accounts"), std::string::npos);
    auto opened = platform::unprotect_bytes(*sealed);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(*opened, plain);
  }
  // Fresh nonces: the same bytes never seal the same way twice.
  EXPECT_NE(*platform::protect_bytes("same"), *platform::protect_bytes("same"));
  ASSERT_TRUE(fs::exists(key_file(home)));
  // The file holds 32 bytes, and neither it nor its folder gives group or others any access.
  EXPECT_EQ(fs::file_size(key_file(home)), 32u);
  EXPECT_EQ(mode_of(key_file(home)), 0600u);
  EXPECT_EQ(mode_of(key_file(home).parent_path()), 0700u);
  // Nothing lands in the data folder.
  EXPECT_TRUE(fs::is_empty(home.data_home()));
}

TEST(Protect, AnotherUsersKeyCannotOpenIt) {
  test::TempHome home;
  auto sealed = platform::protect_bytes("token");
  ASSERT_TRUE(sealed) << sealed.error();
  {
    // The inner home takes over the environment for this block. Leaving the block brings the first
    // home back, which the last check needs to find the right key.
    test::TempHome other;
    auto no_key = platform::unprotect_bytes(*sealed);
    ASSERT_FALSE(no_key);
    // A missing key has its own message; a key that is present but wrong gives the general
    // decryption error below.
    EXPECT_EQ(no_key.error().text(),
              "Не удалось расшифровать данные: ключ этого пользователя не найден");
    ASSERT_TRUE(platform::protect_bytes("their own"));  // now this home has its own key
    auto wrong_key = platform::unprotect_bytes(*sealed);
    ASSERT_FALSE(wrong_key);
    EXPECT_EQ(wrong_key.error().text(), "Не удалось расшифровать данные");
  }
  EXPECT_EQ(platform::unprotect_bytes(*sealed), "token");
}

TEST(Protect, TamperedOrForeignBytesAreRefused) {
  test::TempHome home;
  auto sealed = platform::protect_bytes("some secret text");
  ASSERT_TRUE(sealed) << sealed.error();
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Changes the lowest bit of one byte in a copy, so the sealed original stays intact for the
  // other cases.
  auto flip = [&](size_t at) {
    std::string s = *sealed;
    s[at] = static_cast<char>(s[at] ^ 0x01);
    return s;
  };
  // One changed bit in any of these places, a missing last byte, or bytes that were not sealed at
  // all must end in the same error.
  const Case cases[] = {
      {"header", flip(0)},
      {"version", flip(4)},
      {"nonce", flip(6)},
      {"body", flip(20)},
      {"tag", flip(sealed->size() - 1)},
      {"cut short", sealed->substr(0, sealed->size() - 1)},
      {"empty", ""},
      {"plain text", "{\"accounts\":[]}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = platform::unprotect_bytes(c.bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Не удалось расшифровать данные");
  }
}

TEST(Protect, ADamagedKeyFileIsReportedAndNotReplaced) {
  test::TempHome home;
  // Five bytes instead of 32. Putting a new key in its place would leave everything sealed under
  // the old one unreadable, so the file must stay as it is.
  test::write_text(key_file(home), "short");
  auto r = platform::protect_bytes("x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Ключ защиты данных повреждён: " + key_file(home).string());
  EXPECT_EQ(test::read_text(key_file(home)), "short");
}

namespace {

// A private session bus without a secret service on it.
struct PrivateBus {
  // Stays empty when the daemon cannot be started. The address is then empty as well, which the
  // tests take as the sign to skip.
  std::optional<platform::Process> daemon;
  std::string address;
  PrivateBus() {
    platform::ProcessSpec spec;
    spec.program = "dbus-daemon";
    // With --nofork the daemon remains the process started here, so kill reaches it.
    // --print-address=1 writes the address to standard output, where it is read as the first line.
    spec.args = {"--session", "--nofork", "--nopidfile", "--print-address=1"};
    auto p = platform::start_process(spec);
    if (!p) return;
    daemon = std::move(*p);
    address = daemon->read_line(false).value_or("");
  }
  ~PrivateBus() {
    if (daemon) {
      // The wait after the kill collects the child, so no zombie is left behind.
      daemon->kill();
      daemon->wait();
    }
  }
};

}  // namespace

TEST(Protect, ABusWithoutASecretServiceFallsBackToTheKeyFile) {
  test::TempHome home;
  PrivateBus bus;
  if (bus.address.empty()) GTEST_SKIP() << "dbus-daemon is not available";
  home.set_env("DBUS_SESSION_BUS_ADDRESS", bus.address);
  auto sealed = platform::protect_bytes("token");
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_TRUE(fs::exists(key_file(home)));
  EXPECT_EQ(platform::unprotect_bytes(*sealed), "token");
}

TEST(Protect, ABusThatNeverAnswersFallsBackToTheKeyFile) {
  test::TempHome home;
  // A socket that accepts connections and never says a word.
  const fs::path sock = home.root() / "silent-bus";
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // There is no accept call: the kernel completes connections to a listening socket by itself. The
  // client therefore gets in, sends its greeting and waits for a reply that does not come, so
  // protect_bytes has to give up on its own.
  ASSERT_EQ(::listen(fd, 8), 0);
  home.set_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + sock.string());
  // The socket stays open until this call returns; closed earlier, it would be a dead bus instead
  // of a silent one.
  auto sealed = platform::protect_bytes("token");
  ::close(fd);
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_TRUE(fs::exists(key_file(home)));
}

TEST(Protect, ADeadBusFallsBackToTheKeyFile) {
  test::TempHome home;
  // No socket exists at this path, so connecting fails outright instead of waiting for an answer.
  home.set_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.root() / "no-bus").string());
  auto sealed = platform::protect_bytes("token");
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_EQ(platform::unprotect_bytes(*sealed), "token");
}

namespace {

// A minimal Secret Service ("plain" sessions, one unlocked collection) on a private bus, so
// the keyring road is exercised without a desktop session.
const char* kSecretXml = R"(<node>
 <interface name='org.freedesktop.Secret.Service'>
  <method name='OpenSession'><arg type='s' direction='in'/><arg type='v' direction='in'/>
   <arg type='v' direction='out'/><arg type='o' direction='out'/></method>
  <method name='SearchItems'><arg type='a{ss}' direction='in'/><arg type='ao' direction='out'/>
   <arg type='ao' direction='out'/></method>
  <method name='Unlock'><arg type='ao' direction='in'/><arg type='ao' direction='out'/>
   <arg type='o' direction='out'/></method>
  <method name='GetSecrets'><arg type='ao' direction='in'/><arg type='o' direction='in'/>
   <arg type='a{o(oayays)}' direction='out'/></method>
  <method name='ReadAlias'><arg type='s' direction='in'/><arg type='o' direction='out'/></method>
  <property name='Collections' type='ao' access='read'/>
 </interface>
 <interface name='org.freedesktop.Secret.Collection'>
  <method name='CreateItem'><arg type='a{sv}' direction='in'/><arg type='(oayays)' direction='in'/>
   <arg type='b' direction='in'/><arg type='o' direction='out'/><arg type='o' direction='out'/></method>
  <method name='SearchItems'><arg type='a{ss}' direction='in'/><arg type='ao' direction='out'/></method>
  <property name='Items' type='ao' access='read'/>
  <property name='Label' type='s' access='read'/>
  <property name='Locked' type='b' access='read'/>
  <property name='Created' type='t' access='read'/>
  <property name='Modified' type='t' access='read'/>
 </interface>
 <interface name='org.freedesktop.Secret.Session'><method name='Close'/></interface>
</node>)";

// Serves the interfaces above from its own thread with its own GLib main context, while the test
// thread makes the client calls. The stored items are the state both threads touch, and m_ guards
// them.
class FakeSecretService {
 public:
  struct Item {
    std::map<std::string, std::string> attributes;
    std::string secret;
  };

  // Blocks until run has reported success or failure. Once the constructor returns, loop_ has its
  // final value and, if ok() is true, clients can call the service.
  explicit FakeSecretService(const std::string& address) {
    std::promise<bool> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, address, &ready] { run(address, ready); });
    ok_ = started.get();
  }
  ~FakeSecretService() {
    // The quit is queued on the service's context and runs on its thread, so it works even if the
    // loop has not begun yet; a direct quit at that moment would be lost. Without a loop the
    // thread ends by itself and only the join is needed.
    if (loop_)
      g_main_context_invoke(
          ctx_,
          [](gpointer l) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(l));
            return G_SOURCE_REMOVE;
          },
          loop_);
    // run uses the members until it ends, so the thread must finish before they are destroyed.
    thread_.join();
  }
  bool ok() const { return ok_; }
  // Returns a copy made under the lock, because CreateItem may add to the list on the service
  // thread.
  std::vector<Item> items() {
    std::lock_guard<std::mutex> lock(m_);
    return items_;
  }

 private:
  void run(const std::string& address, std::promise<bool>& ready) {
    ctx_ = g_main_context_new();
    // GDBus delivers calls for an object in the context that was the thread default when it was
    // registered. Without this push they would go to the global default context, which this thread
    // does not run.
    g_main_context_push_thread_default(ctx_);
    // The connection authenticates as a client and registers with the bus daemon. On failure it is
    // null, and the steps below are skipped down to the report.
    conn_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    bool good = conn_ != nullptr;
    GDBusNodeInfo* info = good ? g_dbus_node_info_new_for_xml(kSecretXml, nullptr) : nullptr;
    // The last entry, the handler for setting properties, is null because every property in the
    // XML is read-only.
    static const GDBusInterfaceVTable vtable = {&FakeSecretService::on_call,
                                                &FakeSecretService::on_property, nullptr};
    if (info) {
      // iface follows the order of the interfaces in the XML: 0 is the service, 1 the collection,
      // 2 the session. Reordering the XML would attach the wrong one. A registration id of 0 means
      // failure.
      auto reg = [&](const char* path, int iface) {
        return g_dbus_connection_register_object(conn_, path, info->interfaces[iface], &vtable,
                                                 this, nullptr, nullptr) > 0;
      };
      // The collection answers both at its own path and at the default alias. The objects are
      // registered before the name is requested, so a client that sees the name also finds them.
      good = reg("/org/freedesktop/secrets", 0) &&
             reg("/org/freedesktop/secrets/collection/login", 1) &&
             reg("/org/freedesktop/secrets/aliases/default", 1) &&
             reg("/org/freedesktop/secrets/session/1", 2);
      GVariant* r = g_dbus_connection_call_sync(
          conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u), nullptr,
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      good = good && r;
      if (r) g_variant_unref(r);
    }
    // The loop must exist before the promise is fulfilled, since the destructor reads loop_ to
    // decide whether there is anything to stop.
    if (good) loop_ = g_main_loop_new(ctx_, FALSE);
    ready.set_value(good);
    if (loop_) g_main_loop_run(loop_);
    if (info) g_dbus_node_info_unref(info);
    // Cleanup happens on this thread, after the loop has quit or straight after a failed start.
    // The context goes last because the connection and the loop depend on it.
    if (conn_) {
      g_dbus_connection_close_sync(conn_, nullptr, nullptr);
      g_object_unref(conn_);
    }
    if (loop_) g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
  }

  // An item matches when it has every wanted attribute with the same value; extra attributes on
  // the item do not matter, and an empty query matches all items. The caller must hold m_.
  std::vector<std::string> matching(GVariant* attrs) {
    std::map<std::string, std::string> want;
    GVariantIter it;
    const char *k, *v;
    g_variant_iter_init(&it, attrs);
    while (g_variant_iter_next(&it, "{&s&s}", &k, &v)) want[k] = v;
    std::vector<std::string> paths;
    for (size_t i = 0; i < items_.size(); ++i) {
      bool all = true;
      for (const auto& [key, value] : want) {
        auto f = items_[i].attributes.find(key);
        all = all && f != items_[i].attributes.end() && f->second == value;
      }
      if (all) paths.push_back(item_path(i));
    }
    return paths;
  }
  // Paths count from 1, so index 0 becomes ".../login/1". Items are only ever appended, so a path
  // keeps pointing to the same item.
  static std::string item_path(size_t i) {
    return "/org/freedesktop/secrets/collection/login/" + std::to_string(i + 1);
  }
  // The result is a floating reference, which the g_variant_new call or the property reply that
  // receives it takes over.
  static GVariant* paths_variant(const std::vector<std::string>& paths) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("ao"));
    for (const auto& p : paths) g_variant_builder_add(&b, "o", p.c_str());
    return g_variant_builder_end(&b);
  }
  // Builds the four parts of a secret: session path, parameters, value and content type. The value
  // goes in as a byte array with its length, so zero bytes inside it survive.
  static GVariant* secret_variant(const std::string& value) {
    return g_variant_new(
        "(o@ay@ays)", "/org/freedesktop/secrets/session/1",
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, value.data(), value.size(), 1),
        "text/plain");
  }

  // Runs on the service thread and holds m_ for the whole call. Each path through it must answer
  // inv exactly once: without an answer the client waits for its time-out, and answering hands the
  // invocation over.
  static void on_call(GDBusConnection*, const gchar*, const gchar* path, const gchar*,
                      const gchar* method, GVariant* params, GDBusMethodInvocation* inv,
                      gpointer self_ptr) {
    auto* self = static_cast<FakeSecretService*>(self_ptr);
    std::lock_guard<std::mutex> lock(self->m_);
    const std::string_view m = method;
    if (m == "OpenSession") {
      const char* algorithm = nullptr;
      g_variant_get_child(params, 0, "&s", &algorithm);
      // libsecret asks for an encrypted session first and tries "plain" after a NotSupported
      // error, so this refusal is a normal step of the handshake.
      if (std::string_view(algorithm) != "plain") {
        g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.NotSupported",
                                                   "only plain");
        return;
      }
      g_dbus_method_invocation_return_value(
          inv,
          g_variant_new("(vo)", g_variant_new_string(""), "/org/freedesktop/secrets/session/1"));
    } else if (m == "SearchItems") {
      GVariant* attrs = g_variant_get_child_value(params, 0);
      auto found = self->matching(attrs);
      g_variant_unref(attrs);
      // The same method name has two signatures: the service returns unlocked and locked paths
      // separately, the collection a single list. The object path tells them apart.
      if (std::string_view(path) == "/org/freedesktop/secrets")
        g_dbus_method_invocation_return_value(
            inv, g_variant_new("(@ao@ao)", paths_variant(found), paths_variant({})));
      else
        g_dbus_method_invocation_return_value(inv, g_variant_new("(@ao)", paths_variant(found)));
    } else if (m == "Unlock") {
      GVariant* objects = g_variant_get_child_value(params, 0);
      // Every requested object is reported as unlocked; "/" as the prompt path means the user need
      // not be asked.
      g_dbus_method_invocation_return_value(inv, g_variant_new("(@ao o)", objects, "/"));
    } else if (m == "GetSecrets") {
      GVariantIter* it = nullptr;
      const char* session = nullptr;
      g_variant_get(params, "(ao&o)", &it, &session);
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("a{o(oayays)}"));
      const char* item = nullptr;
      // Paths that match no stored item are left out of the reply without an error.
      while (g_variant_iter_loop(it, "&o", &item))
        for (size_t i = 0; i < self->items_.size(); ++i)
          if (item_path(i) == item)
            g_variant_builder_add(&b, "{o@(oayays)}", item, secret_variant(self->items_[i].secret));
      g_variant_iter_free(it);
      g_dbus_method_invocation_return_value(
          inv, g_variant_new("(@a{o(oayays)})", g_variant_builder_end(&b)));
    } else if (m == "ReadAlias") {
      // The requested alias is not looked at, since there is just one collection.
      g_dbus_method_invocation_return_value(
          inv, g_variant_new("(o)", "/org/freedesktop/secrets/collection/login"));
    } else if (m == "CreateItem") {
      GVariant* props = g_variant_get_child_value(params, 0);
      GVariant* secret = g_variant_get_child_value(params, 1);
      Item item;
      // The lookup gives null when the entry is missing or has another type; the item is then
      // stored without attributes.
      GVariant* attrs = g_variant_lookup_value(props, "org.freedesktop.Secret.Item.Attributes",
                                               G_VARIANT_TYPE("a{ss}"));
      if (attrs) {
        GVariantIter it;
        const char *k, *v;
        g_variant_iter_init(&it, attrs);
        while (g_variant_iter_next(&it, "{&s&s}", &k, &v)) item.attributes[k] = v;
        g_variant_unref(attrs);
      }
      // Index 2 of (oayays) is the value, after the session path and the parameters.
      GVariant* value = g_variant_get_child_value(secret, 2);
      gsize n = 0;
      const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(value, &n, 1));
      // bytes points into value, so the copy has to be made before value is released.
      item.secret.assign(bytes, n);
      g_variant_unref(value);
      g_variant_unref(secret);
      g_variant_unref(props);
      // The replace argument is ignored and an item is added each time, so a client that stored
      // its key twice would show up as two items.
      self->items_.push_back(item);
      // After the first insert the size is 1, so index 0 gives ".../login/1". The "/" again stands
      // for no prompt.
      g_dbus_method_invocation_return_value(
          inv, g_variant_new("(oo)", item_path(self->items_.size() - 1).c_str(), "/"));
    } else if (m == "Close") {
      g_dbus_method_invocation_return_value(inv, nullptr);
    } else {
      g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.UnknownMethod",
                                                 method);
    }
  }

  // Takes the same lock as on_call, because Items is built from the list that CreateItem extends.
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* name, GError**, gpointer self_ptr) {
    auto* self = static_cast<FakeSecretService*>(self_ptr);
    std::lock_guard<std::mutex> lock(self->m_);
    const std::string_view p = name;
    if (p == "Collections") return paths_variant({"/org/freedesktop/secrets/collection/login"});
    if (p == "Items") {
      std::vector<std::string> all;
      for (size_t i = 0; i < self->items_.size(); ++i) all.push_back(item_path(i));
      return paths_variant(all);
    }
    if (p == "Label") return g_variant_new_string("Login");
    if (p == "Locked") return g_variant_new_boolean(FALSE);
    // What remains of the declared properties is Created and Modified, both of type t, hence an
    // unsigned 64-bit zero.
    return g_variant_new_uint64(0);
  }

  std::thread thread_;
  // These three are set by run on the service thread; the test thread uses the context and the
  // loop only in the destructor.
  GMainContext* ctx_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* conn_ = nullptr;
  bool ok_ = false;
  std::mutex m_;
  std::vector<Item> items_;
};

}  // namespace

// libsecret keeps one connection to the session bus for the whole process, so the keyring
// lives as long as the process too (a repeated run finds it again).
struct ProcessKeyring {
  PrivateBus bus;
  std::optional<FakeSecretService> service;
  ProcessKeyring() {
    // Without a daemon service stays empty, so callers must check the address before they use it.
    if (!bus.address.empty()) service.emplace(bus.address);
  }
  // The service leaves the bus first, while the daemon is still running; the bus is destroyed
  // afterwards.
  ~ProcessKeyring() { service.reset(); }
};

ProcessKeyring& process_keyring() {
  // Built on the first call and shared by later ones, so runs that do not reach the keyring test
  // start no daemon for it.
  static ProcessKeyring keyring;
  return keyring;
}

TEST(Protect, TheKeyLivesInTheSecretServiceWhenOneAnswers) {
  test::TempHome home;
  auto& keyring = process_keyring();
  if (keyring.bus.address.empty()) GTEST_SKIP() << "dbus-daemon is not available";
  ASSERT_TRUE(keyring.service->ok());
  home.set_env("DBUS_SESSION_BUS_ADDRESS", keyring.bus.address);
  // Set to a fixed name because the stored item is expected to carry it as its user attribute.
  home.set_env("USER", "steve");

  auto first = platform::protect_bytes("token one");
  ASSERT_TRUE(first) << first.error();
  auto second = platform::protect_bytes("token two");
  ASSERT_TRUE(second) << second.error();
  // Both texts open although they were sealed by separate calls, so the second call must have used
  // the key stored by the first.
  EXPECT_EQ(platform::unprotect_bytes(*first), "token one");
  EXPECT_EQ(platform::unprotect_bytes(*second), "token two");

  auto items = keyring.service->items();
  ASSERT_EQ(items.size(), 1u);  // one key, found again the second time
  EXPECT_EQ(items[0].attributes["xdg:schema"], "org.deradarede.AccountKey");
  EXPECT_EQ(items[0].attributes["user"], "steve");
  // The stored secret is 64 bytes long, twice the 32 bytes of the key file.
  EXPECT_EQ(items[0].secret.size(), 64u);
  // With a working keyring no copy of the key may be left on disk.
  EXPECT_FALSE(fs::exists(key_file(home)));
}
