// The real launcher window under Xvfb, driven through WebKitWebDriver: the page loads from the
// embedded files, the window is fitted, and a command makes the round trip through the bridge.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/hash.h"
#include "launcher/app/update_component.h"
#include "launcher/app/whats_new.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/instances/instance_copies.h"
#include "launcher/instances/instance_library.h"
#include "launcher/instances/play_stats.h"
#include "support/fake_game.h"
#include "support/fixture_server.h"
#include "support/install_mirror.h"
#include "support/library_home.h"
#include "support/minisign_keys.h"
#include "support/modpack_world.h"
#include "support/modrinth_fixture.h"

extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Every poll waits for something the launcher will do; its limit, a minute, only ends a test
// whose launcher never gets there, and no busy machine comes near it.
constexpr int kPatienceTenths = 600;

struct Reply {
  long status = 0;
  json body;
};

size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

Reply request(const std::string& method, const std::string& url, const json* body = nullptr,
              long timeout_s = 30) {
  CURL* curl = curl_easy_init();
  std::string text, payload = body ? body->dump() : "";
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_s);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &text);
  if (body) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
  Reply r;
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
    r.body = json::parse(text, nullptr, false);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return r;
}

int free_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

std::string base64_decode(const std::string& in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  int bits = 0, acc = 0;
  for (char c : in) {
    int v = value(c);
    if (v < 0) continue;
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

// One item of a dbusmenu layout.
struct MenuNode {
  int id = 0;
  std::string label, type;
  std::vector<MenuNode> children;
};

MenuNode read_layout(GVariant* node) {
  MenuNode out;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &out.id, &props, &children);
  const char* text = nullptr;
  if (g_variant_lookup(props, "label", "&s", &text)) out.label = text;
  if (g_variant_lookup(props, "type", "&s", &text)) out.type = text;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    out.children.push_back(read_layout(child));
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(props);
  g_variant_unref(children);
  return out;
}

// A call on the launcher's tray over the session bus; null on failure.
GVariant* tray_call(int pid, const char* path, const char* iface, const char* method,
                    GVariant* params) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return nullptr;
  const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(pid) + "-1";
  GVariant* r = g_dbus_connection_call_sync(bus, name.c_str(), path, iface, method, params, nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_object_unref(bus);
  return r;
}

std::optional<MenuNode> tray_layout(int pid) {
  GVariant* r = tray_call(pid, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                          g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  if (!r) return std::nullopt;
  GVariant* layout = nullptr;
  guint revision = 0;
  g_variant_get(r, "(u@(ia{sv}av))", &revision, &layout);
  MenuNode root = read_layout(layout);
  g_variant_unref(layout);
  g_variant_unref(r);
  return root;
}

bool tray_click(int pid, int item) {
  GVariant* r = tray_call(pid, "/MenuBar", "com.canonical.dbusmenu", "Event",
                          g_variant_new("(isvu)", item, "clicked", g_variant_new_int32(0), 0u));
  if (r) g_variant_unref(r);
  return r != nullptr;
}

// A StatusNotifierWatcher of the test's own on the session bus, as a panel's notification area
// brings one: it owns the watcher's name while it lives and says whether a host is registered.
// It serves the bus from a thread of its own, so the test can block while the launcher asks it.
class FakeWatcher {
 public:
  explicit FakeWatcher(bool host) : host_(host) {
    std::promise<bool> owned;
    auto started = owned.get_future();
    thread_ = std::thread([this, &owned] { serve(owned); });
    owned_ =
        started.wait_for(std::chrono::seconds(30)) == std::future_status::ready && started.get();
  }
  ~FakeWatcher() {
    if (loop_)
      in_loop([this] {
        if (name_id_) g_bus_unown_name(name_id_);
        if (object_id_) g_dbus_connection_unregister_object(bus_, object_id_);
        g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
        g_main_loop_quit(loop_);
      });
    if (thread_.joinable()) thread_.join();
  }
  FakeWatcher(const FakeWatcher&) = delete;
  FakeWatcher& operator=(const FakeWatcher&) = delete;

  bool owned() const { return owned_; }
  // A panel starts or stops showing icons.
  void set_host(bool present) {
    in_loop([this, present] {
      host_ = present;
      g_dbus_connection_emit_signal(
          bus_, nullptr, "/StatusNotifierWatcher", kWatcherName,
          present ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered", nullptr,
          nullptr);
    });
  }
  std::vector<std::string> items() {
    std::lock_guard lock(m_);
    return items_;
  }

 private:
  static constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
  static constexpr const char* kXml = R"XML(<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
  <signal name="StatusNotifierHostUnregistered"/>
 </interface>
</node>)XML";

  // Runs on the watcher's own loop and waits until it has.
  void in_loop(std::function<void()> fn) {
    std::promise<void> done;
    auto task = new std::function<void()>([&] {
      fn();
      done.set_value();
    });
    g_main_context_invoke(
        context_,
        [](gpointer data) {
          std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(data));
          (*f)();
          return G_SOURCE_REMOVE;
        },
        task);
    done.get_future().wait();
  }

  void serve(std::promise<bool>& owned) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    bus_ =
        address
            ? g_dbus_connection_new_for_address_sync(
                  address,
                  static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                  nullptr, nullptr, nullptr)
            : nullptr;
    g_free(address);
    GDBusNodeInfo* info = bus_ ? g_dbus_node_info_new_for_xml(kXml, nullptr) : nullptr;
    static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
    if (info)
      object_id_ = g_dbus_connection_register_object(
          bus_, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this, nullptr, nullptr);
    if (info) g_dbus_node_info_unref(info);
    if (!object_id_) {
      owned.set_value(false);
      if (bus_) g_object_unref(bus_);
      g_main_context_pop_thread_default(context_);
      return;
    }
    owned_promise_ = &owned;
    name_id_ = g_bus_own_name_on_connection(
        bus_, kWatcherName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const char*, gpointer data) {
          auto* self = static_cast<FakeWatcher*>(data);
          if (auto* p = std::exchange(self->owned_promise_, nullptr)) p->set_value(true);
        },
        [](GDBusConnection*, const char*, gpointer data) {
          auto* self = static_cast<FakeWatcher*>(data);
          if (auto* p = std::exchange(self->owned_promise_, nullptr)) p->set_value(false);
        },
        this, nullptr);
    loop_ = g_main_loop_new(context_, FALSE);
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  static void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeWatcher*>(data);
    if (std::string_view(method) == "RegisterStatusNotifierItem") {
      const char* service = nullptr;
      g_variant_get(params, "(&s)", &service);
      std::lock_guard lock(self->m_);
      self->items_.emplace_back(service);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*,
                               const char* name, GError**, gpointer data) {
    auto* self = static_cast<FakeWatcher*>(data);
    const std::string_view n = name;
    if (n == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(self->host_);
    if (n == "ProtocolVersion") return g_variant_new_int32(0);
    std::lock_guard lock(self->m_);
    std::vector<const char*> names;
    for (const auto& i : self->items_) names.push_back(i.c_str());
    return g_variant_new_strv(names.data(), static_cast<gssize>(names.size()));
  }

  bool host_;
  bool owned_ = false;
  std::promise<bool>* owned_promise_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint object_id_ = 0, name_id_ = 0;
  std::mutex m_;
  std::vector<std::string> items_;
  std::thread thread_;
};

class ShellE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    launcher_ = std::getenv("VORN_LAUNCHER") ? std::getenv("VORN_LAUNCHER") : "";
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    ASSERT_TRUE(fs::exists(launcher_)) << "VORN_LAUNCHER=" << launcher_;
    ASSERT_TRUE(fs::exists("/usr/bin/WebKitWebDriver"));

    char tmpl[] = "/tmp/vorn-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    use_home(root_);
    // The launcher's start-up update check must never reach the maker's server.
    std::ofstream(root_ / "url-rewrites.json")
        << R"([{"from": "https://update.deradarede.ru/", "to": "http://127.0.0.1:9/"}])";
    setenv("VORN_URL_REWRITES", (root_ / "url-rewrites.json").c_str(), 1);
    // The interface's language follows the desktop's; Russian unless a test says otherwise.
    setenv("LANGUAGE", "ru", 1);
    unsetenv("GTK_THEME");
    unsetenv("GDK_SCALE");
    unsetenv("VORN_TEST_PICK_FOLDER");
  }

  // Points HOME and the XDG folders at a folder of fresh subfolders under `base`.
  static void use_home(const fs::path& base) {
    for (const char* d : {"home", "home/.local/share", "home/.cache", "home/.config", "run"})
      fs::create_directories(base / d);
    fs::permissions(base / "run", fs::perms::owner_all);
    setenv("HOME", (base / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (base / "home/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (base / "home/.cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (base / "home/.config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (base / "run").c_str(), 1);
  }

  // Starts WebKitWebDriver and a session with the launcher; the environment of this moment is
  // the launcher's.
  void launch() {
    prctl(PR_SET_CHILD_SUBREAPER, 1);  // launchers the driver leaves behind come back to us
    port_ = free_port();
    const std::string port_arg = "--port=" + std::to_string(port_);
    char* argv[] = {const_cast<char*>("WebKitWebDriver"), const_cast<char*>(port_arg.c_str()),
                    nullptr};
    ASSERT_EQ(posix_spawn(&driver_, "/usr/bin/WebKitWebDriver", nullptr, nullptr, argv, environ),
              0);
    base_ = "http://127.0.0.1:" + std::to_string(port_);
    for (int i = 0;
         i < kPatienceTenths && request("GET", base_ + "/status", nullptr, 2).status != 200; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(request("GET", base_ + "/status").status, 200) << "WebKitWebDriver did not start";

    json caps = {{"capabilities",
                  {{"alwaysMatch",
                    {{"webkitgtk:browserOptions",
                      {{"binary", launcher_}, {"args", json::array({"--automation"})}}}}}}}};
    Reply s = request("POST", base_ + "/session", &caps, 40);
    ASSERT_EQ(s.status, 200) << s.body.dump();
    session_ = base_ + "/session/" + s.body["value"]["sessionId"].get<std::string>();
  }

  // Ends the session and the driver, then the launcher: a launcher that stays in the tray after
  // its window went would keep drawing beside the next test's.
  void quit() {
    if (!session_.empty()) request("DELETE", session_, nullptr, 10);
    session_.clear();
    if (driver_ > 0) {
      kill(driver_, SIGTERM);
      waitpid(driver_, nullptr, 0);
    }
    driver_ = -1;
    end_leftover_children();
  }

  // The launchers the driver started and left behind: this process is their subreaper, so they
  // are its children now. Other children (a window manager) stay.
  static void end_leftover_children() {
    const std::string me = std::to_string(getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      // pid (comm) state ppid ...
      const auto open = line.find('('), close = line.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      if (line.substr(open + 1, close - open - 1) != "de-radarede") continue;
      std::istringstream rest(line.substr(close + 1));
      std::string state, ppid;
      rest >> state >> ppid;
      if (ppid != me) continue;
      const pid_t pid = std::stoi(name);
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  void TearDown() override {
    quit();
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  Reply execute_raw(const std::string& script, bool async = false) {
    json body = {{"script", script}, {"args", json::array()}};
    return request("POST", session_ + (async ? "/execute/async" : "/execute/sync"), &body);
  }

  json execute(const std::string& script, bool async = false) {
    Reply r = execute_raw(script, async);
    EXPECT_EQ(r.status, 200) << r.body.dump();
    return r.body.contains("value") ? r.body["value"] : json();
  }

  // Waits until the root layout has mounted; the title bar's text, or null.
  json wait_for_page() {
    json title;
    for (int i = 0; i < kPatienceTenths; ++i) {
      title = execute(
          "return document.documentElement.dataset.appReady === 'true'"
          "  ? document.querySelector('.titlebar .title')?.textContent ?? null : null;");
      if (title.is_string()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return title;
  }

  // Polls a script until it returns something other than null/false; that value, or null.
  json wait_for(const std::string& script, int tenths = kPatienceTenths) {
    for (int i = 0; i < tenths; ++i) {
      json v = execute(script);
      if (!v.is_null() && v != false) return v;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return json();
  }

  // Clicks the element a selector names (a synthetic click, as the page's handlers see it).
  bool click(const std::string& selector) {
    return execute("const el = document.querySelector(" + json(selector).dump() +
                   "); if (!el) return false; el.click(); return true;") == true;
  }

  // A fresh data root greets the player with this build's notes: put away for the pictures. The
  // page asked for them as it started; the launcher answers in turn, so this answer comes after
  // the page's and says whether the dialog is coming.
  void dismiss_whats_new() {
    if (!invoke("whats_new_pending", json::object())["value"].is_object()) return;
    EXPECT_EQ(wait_for("return !!document.querySelector('#whats-new-dialog');"), true);
    click("#whats-new-dialog .ui-btn--accent");
    wait_for("return !document.querySelector('#whats-new-dialog');");
  }

  // The strip's warning notice as [its text, its action's label], once it shows (else null).
  json warning_notice(int tenths = kPatienceTenths) {
    return wait_for(
        "const s = document.querySelector('[role=status][data-variant=warning]');"
        "return s ? [s.querySelector('.message').textContent,"
        "  s.querySelector('[data-strip-action]')?.textContent.trim() ?? null] : null;",
        tenths);
  }

  // Clicks the element once it is there and enabled.
  bool click_when_enabled(const std::string& selector) {
    return wait_for("const b = document.querySelector(" + json(selector).dump() +
                    "); return !!b && !b.disabled;") == true &&
           click(selector);
  }

  // From home: "Другая версия", its modpacks, and Install on the hit's card.
  ::testing::AssertionResult open_modpack_dialog(const std::string& hit) {
    if (!click_when_enabled("[data-other]"))
      return ::testing::AssertionFailure() << "no other-version button";
    if (wait_for("return !!document.querySelector('#version-picker [data-kind=modpack]');") !=
            true ||
        !click("#version-picker [data-kind=modpack]"))
      return ::testing::AssertionFailure() << "no modpack kind in the picker";
    const std::string install = "[data-hit=" + hit + "] .ui-btn--accent";
    if (wait_for("return !!document.querySelector(" + json(install).dump() + ");") != true ||
        !click(install))
      return ::testing::AssertionFailure()
             << "no hit " << hit << ": "
             << execute("return document.querySelector('#version-picker')?.textContent ?? null;");
    return ::testing::AssertionSuccess();
  }

  // The page as a PNG, also kept in VORN_SHOT_DIR under `name`.
  std::string screenshot(const std::string& name) {
    // The page stands still first: its fonts and the pictures in view loaded, every transition
    // ended. Under Xvfb the software-composited view may not ask for frames for a running fade
    // by itself, so frames are asked for until then, and a few more.
    execute(
        "const done = arguments[arguments.length - 1]; let calm = 0;"
        "const seen = (e) => { const r = e.getBoundingClientRect();"
        "  return r.width > 0 && r.bottom > 0 && r.top < innerHeight; };"
        "const moving = () => document.fonts.status !== 'loaded' ||"
        "  [...document.images].some((i) => !i.complete && seen(i)) ||"
        "  document.getAnimations().some((a) => a.playState === 'running' &&"
        "    a.effect?.getTiming().iterations !== Infinity);"
        "const f = () => { calm = moving() ? 0 : calm + 1; calm >= 3 ? done(1) :"
        "  requestAnimationFrame(f); };"
        "requestAnimationFrame(f);",
        true);
    Reply shot = request("GET", session_ + "/screenshot");
    EXPECT_EQ(shot.status, 200);
    const std::string png =
        shot.body["value"].is_string() ? base64_decode(shot.body["value"].get<std::string>()) : "";
    const char* dir = std::getenv("VORN_SHOT_DIR");
    std::ofstream(fs::path(dir ? dir : ".") / name, std::ios::binary) << png;
    return png;
  }

  // Presses a key `times` times as the player does (WebDriver actions), Shift held when asked.
  void press(const std::string& key, int times = 1, bool shift = false) {
    const std::string kShift = "\uE008";
    json keys = json::array();
    if (shift) keys.push_back({{"type", "keyDown"}, {"value", kShift}});
    for (int i = 0; i < times; ++i) {
      keys.push_back({{"type", "keyDown"}, {"value", key}});
      keys.push_back({{"type", "keyUp"}, {"value", key}});
    }
    if (shift) keys.push_back({{"type", "keyUp"}, {"value", kShift}});
    json body = {
        {"actions", json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", keys}}})}};
    Reply r = request("POST", session_ + "/actions", &body);
    EXPECT_EQ(r.status, 200) << r.body.dump();
  }

  // The raw bridge: the answer's JSON text of one invoke message.
  json invoke(const std::string& cmd, const json& args) {
    json msg = {{"id", 1}, {"cmd", cmd}, {"args", args}};
    json text = execute(
        "const done = arguments[arguments.length - 1];"
        "window.webkit.messageHandlers.invoke.postMessage(" +
            msg.dump() + ").then(done, (e) => done(JSON.stringify({thrown: String(e)})));",
        true);
    return text.is_string() ? json::parse(text.get<std::string>(), nullptr, false) : json();
  }

  // The launcher the driver started: a child of the driver running our binary.
  int launcher_pid() const {
    for (const auto& e : fs::directory_iterator("/proc")) {
      const std::string name = e.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(e.path() / "stat");
      std::string line;
      std::getline(stat, line);
      auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      int ppid = 0;
      char state = 0;
      std::istringstream(line.substr(close + 2)) >> state >> ppid;
      if (ppid != driver_) continue;
      std::error_code ec;
      if (fs::read_symlink(e.path() / "exe", ec) == fs::path(launcher_)) return std::stoi(name);
    }
    return -1;
  }

  static bool ends(int pid) {
    for (int i = 0; i < kPatienceTenths; ++i) {
      if (!process_alive(pid)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  static bool process_alive(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
  }

  // The launcher with closeToTray set once its page is up; its process id, or -1.
  int launch_closing_to_tray() {
    launch();
    if (wait_for_page() != "DE Radarede") return -1;
    fs::create_directories(data_root() / "launcher/settings");
    std::ofstream(data_root() / "launcher/settings/config.properties") << "closeToTray=true\n";
    return launcher_pid();
  }

  // A left click on the tray icon, as a host reports it.
  static bool activate_tray(int pid) {
    GVariant* r = tray_call(pid, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                            g_variant_new("(ii)", 0, 0));
    if (r) g_variant_unref(r);
    return r != nullptr;
  }

  // The title bar's close; the page may be gone or iconified before the driver hears back.
  void close_window() {
    execute_raw(
        "window.webkit.messageHandlers.invoke.postMessage({id: 9, cmd: 'plugin:window|close', "
        "args: {}}); return 1;");
  }

  // Waits until the launcher says whether a panel shows its icon as wanted.
  bool wait_tray_host(bool want) {
    for (int i = 0; i < kPatienceTenths; ++i) {
      if (invoke("plugin:tray|host_present", json::object())["value"] == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // The window as the shell reports it: mapped (shown, maybe iconified) and iconified.
  std::pair<json, json> window_state() {
    return {invoke("plugin:window|is_visible", json::object())["value"],
            invoke("plugin:window|is_minimized", json::object())["value"]};
  }
  bool wait_window(bool visible, bool minimised) {
    for (int i = 0; i < kPatienceTenths; ++i) {
      if (window_state() == std::pair<json, json>(visible, minimised)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // The home screen's install of 1.21 through the version picker.
  void start_home_install() {
    ASSERT_TRUE(click_when_enabled("[data-play]"));
    ASSERT_EQ(
        wait_for("return !!document.querySelector('#version-picker [data-version=\"1.21\"]');"),
        true);
    ASSERT_TRUE(click("[data-version=\"1.21\"]"));
    ASSERT_TRUE(click("[data-choose]"));
  }

  // The launcher's data root in the temporary home (not portable: the build folder has no data).
  fs::path data_root() const { return root_ / "home/.local/share/DERadarede"; }

  std::string launcher_;
  fs::path root_;
  int port_ = 0;
  pid_t driver_ = -1;
  std::string base_, session_;
};

TEST_F(ShellE2E, WindowShowsTheEmbeddedPageAndTheBridgeAnswers) {
  setenv("GTK_THEME", "Adwaita:dark", 1);  // a dark desktop: the page takes the dark theme
  launch();
  ASSERT_EQ(wait_for_page(), "DE Radarede") << "the root layout never rendered";

  EXPECT_EQ(request("GET", session_ + "/title").body["value"], "DE Radarede");
  EXPECT_EQ(execute("return location.href;"), "vorn://app/");
  EXPECT_EQ(execute("return getComputedStyle(document.body).backgroundColor;"), "rgb(22, 24, 28)");

  // A 1920 x 1080 screen at scale 1: 0.86 and 0.88 of it.
  json rect = request("GET", session_ + "/window/rect").body["value"];
  EXPECT_NEAR(rect["width"].get<double>(), 1651, 2) << rect.dump();
  EXPECT_NEAR(rect["height"].get<double>(), 950, 2) << rect.dump();

  // Commands through the real bridge and dispatcher.
  json recent = json::array();
  for (int i = 0; i < 8; ++i)
    recent.push_back(
        {{"rowId", "c" + std::to_string(i)}, {"label", " Сборка " + std::to_string(i)}});
  EXPECT_EQ(invoke("tray_sync",
                   {{"spec",
                     {{"open", "Open"}, {"play", "Play"}, {"quit", "Quit"}, {"recent", recent}}}}),
            (json{{"ok", true}, {"value", nullptr}}));
  json bad = invoke("tray_sync", {{"spec", {{"open", "Open"}, {"play", "Play"}}}});
  EXPECT_EQ(bad["ok"], false);
  EXPECT_EQ(bad["error"], "invalid args `spec` for command `tray_sync`: missing field `quit`");
  EXPECT_EQ(invoke("no_such_command_here", json::object()),
            (json{{"ok", false}, {"error", "Command no_such_command_here not found"}}));
  EXPECT_EQ(invoke("plugin:app|version", json::object()), (json{{"ok", true}, {"value", "1.0.3"}}));
  EXPECT_EQ(invoke("plugin:window|is_maximized", json::object()),
            (json{{"ok", true}, {"value", false}}));

  // Leaving the application's origin is refused. A navigation the shell let through would start
  // unloading the page at once; a bridge call sent after the navigation was asked for is answered
  // only after the shell has decided on it.
  execute(
      "window.__leaving = false; addEventListener('beforeunload', () => (window.__leaving = true));"
      "location.href = 'https://example.invalid/'; return 1;");
  EXPECT_EQ(
      execute("const done = arguments[arguments.length - 1];"
              "setTimeout(() => window.webkit.messageHandlers.invoke.postMessage({id: 3, cmd: "
              "'plugin:app|version', args: {}}).then(() => requestAnimationFrame(() => "
              "done(window.__leaving))));",
              true),
      false);
  EXPECT_EQ(execute("return location.href;"), "vorn://app/");

  // The web view keeps its data in "webview" inside the data root.
  bool webview_dir = false;
  for (const auto& e : fs::recursive_directory_iterator(root_ / "home"))
    if (e.is_directory() && e.path().filename() == "webview") webview_dir = true;
  EXPECT_TRUE(webview_dir);

  const std::string png = screenshot("shell_e2e.png");
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(png.substr(1, 3), "PNG");

  // The title bar's close with no game running and closeToTray off ends the program.
  const int launcher = launcher_pid();
  ASSERT_GT(launcher, 0);
  // The page goes away with the window, so this call may fail on the driver's side.
  execute_raw(
      "window.webkit.messageHandlers.invoke.postMessage({id: 2, cmd: 'plugin:window|close', args: "
      "{}});"
      "return 1;");
  EXPECT_TRUE(ends(launcher)) << "the launcher kept running after its window closed";
}

// The page is laid out in the window's own pixels: nothing zooms it, so the sidebar's breakpoints
// (900 px wide, 560 px high) are the window's. A denser screen scales through the toolkit.
TEST_F(ShellE2E, ThePageIsAsLargeAsTheWindowAndTheSidebarFollowsItsWidth) {
  const std::string measure =
      "const bar = document.querySelector('nav.sidebar');"
      "const shown = (s) => { const e = document.querySelector(s);"
      "  return !!e && getComputedStyle(e).display !== 'none' && e.getBoundingClientRect().width > "
      "0; };"
      "return {inner: [innerWidth, innerHeight], ratio: devicePixelRatio,"
      "  sidebar: Math.round(bar.getBoundingClientRect().width), label: shown('nav.sidebar .link "
      ".label'),"
      "  tip: shown('nav.sidebar .tip')};";
  struct Case {
    const char* gdk_scale;
    int width, height;  // the window's size in the toolkit's pixels
    int ratio;
  };
  // 1000 x 640 is the smallest the window gets: well past both breakpoints, so the whole sidebar
  // shows with its labels and the tip card.
  for (const Case& c :
       {Case{"1", 1000, 640, 1}, Case{"1", 1200, 800, 1}, Case{"2", 1000, 640, 2}}) {
    SCOPED_TRACE(std::string("GDK_SCALE=") + c.gdk_scale + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    setenv("GDK_SCALE", c.gdk_scale, 1);
    launch();
    ASSERT_EQ(wait_for_page(), "DE Radarede");
    json size = {{"width", c.width}, {"height", c.height}};
    Reply set = request("POST", session_ + "/window/rect", &size);
    ASSERT_EQ(set.status, 200) << set.body.dump();
    json rect = request("GET", session_ + "/window/rect").body["value"];
    ASSERT_EQ(rect["width"], c.width) << rect.dump();
    ASSERT_EQ(rect["height"], c.height) << rect.dump();
    const std::string settled = "return innerWidth === " + std::to_string(c.width) +
                                " && innerHeight === " + std::to_string(c.height) + ";";
    wait_for(settled);
    const json m = execute(measure);
    EXPECT_EQ(m["inner"], json::array({c.width, c.height})) << m.dump();
    EXPECT_EQ(m["ratio"], c.ratio) << m.dump();
    EXPECT_EQ(m["sidebar"], 236) << m.dump();
    EXPECT_EQ(m["label"], true) << m.dump();
    EXPECT_EQ(m["tip"], true) << m.dump();
    quit();
  }
}

TEST_F(ShellE2E, FirstLogEntryIsTheStartLine) {
  launch();
  ASSERT_EQ(wait_for_page(), "DE Radarede");
  std::ifstream log(data_root() / "launcher/logs/latest.log");
  std::string first;
  ASSERT_TRUE(std::getline(log, first)) << "no latest.log";
  const auto close = first.find("] ");
  ASSERT_TRUE(first.starts_with("[") && close != std::string::npos) << first;
  EXPECT_EQ(first.substr(close + 2), "Старт лаунчера 1.0.3");
}

TEST_F(ShellE2E, StartUpChecksForALauncherUpdate) {
  launch();
  ASSERT_EQ(wait_for_page(), "DE Radarede");
  const std::string wanted = "Обновление лаунчера: не смог проверить — ";
  std::string text;
  for (int i = 0; i < kPatienceTenths && text.find(wanted) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream log(data_root() / "launcher/logs/latest.log");
    text.assign(std::istreambuf_iterator<char>(log), {});
  }
  EXPECT_NE(text.find("Обновление лаунчера (запуск лаунчера): проверяю, у нас 1.0.3"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(wanted), std::string::npos) << text;
}

TEST_F(ShellE2E, ImagesInsideAnInstanceComeThroughTheImageScheme) {
  launch();
  ASSERT_EQ(wait_for_page(), "DE Radarede");
  const std::string png = base64_decode(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5Er"
      "kJggg==");
  const std::string row = "c0123456789abcdef";
  const fs::path inst = data_root() / "minecraft/home/_instances" / row;
  fs::create_directories(inst / "screenshots");
  // The folder is a library row only with its copy's record.
  fs::create_directories(data_root() / "launcher/instances");
  std::ofstream(data_root() / "launcher/instances/manifest.json")
      << R"({"copies": [{"id": ")" << row
      << R"(", "sourceVersionId": "1.21", "label": "Copy", "createdAt": 0}]})";
  std::ofstream(inst / "screenshots/a.png", std::ios::binary) << png;
  std::ofstream(data_root() / "secret.png", std::ios::binary) << png;
  fs::create_symlink(data_root() / "secret.png", inst / "screenshots/link.png");

  // naturalWidth of each image, or -1 when the scheme refused it.
  struct Case {
    std::string url;
    int width;
  };
  const std::string base = "vorn-img://localhost/";
  const Case cases[] = {
      {base + row + "%2Fscreenshots%2Fa.png", 1},
      {base + row + "/screenshots/a.png?v=2", 1},
      {base + row + "%2F..%2F..%2F..%2F..%2Fsecret.png", -1},
      {base + row + "%2Fscreenshots%2Flink.png", -1},
      {base + "c00000000000000ff%2Fscreenshots%2Fa.png", -1},
  };
  json urls = json::array();
  for (const auto& c : cases) urls.push_back(c.url);
  const json widths = execute(
      "const done = arguments[arguments.length - 1];"
      "const load = (u) => new Promise((ok) => { const i = new Image();"
      "  i.onload = () => ok(i.naturalWidth); i.onerror = () => ok(-1); i.src = u; });"
      "Promise.all(" +
          urls.dump() + ".map(load)).then(done);",
      true);
  ASSERT_TRUE(widths.is_array()) << widths.dump();
  ASSERT_EQ(widths.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].url);
    EXPECT_EQ(widths[i], cases[i].width);
  }
}

TEST_F(ShellE2E, TrayMenuFollowsTraySyncAndItsItemsAct) {
  launch();
  ASSERT_EQ(wait_for_page(), "DE Radarede");
  const int launcher = launcher_pid();
  ASSERT_GT(launcher, 0);
  // The page records the tray-play events it receives.
  execute(
      "const deliver = window.__vornEvent; window.__trayPlays = [];"
      "window.__vornEvent = (n, p) => { if (n === 'tray-play') window.__trayPlays.push(p);"
      "  deliver(n, p); }; return 1;");

  // Before the interface has sent anything: the built-in Russian labels.
  std::optional<MenuNode> menu;
  for (int i = 0; i < kPatienceTenths && !menu; ++i) {
    menu = tray_layout(launcher);
    if (!menu) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(menu) << "the tray menu is not on the session bus";
  ASSERT_EQ(menu->children.size(), 3u);
  EXPECT_EQ(menu->children[0].label, "Открыть DE Radarede");
  EXPECT_EQ(menu->children[1].type, "separator");
  EXPECT_EQ(menu->children[2].label, "Выход");

  json recent = json::array();
  recent.push_back({{"rowId", "c0123456789abcdef"},
                    {"label", std::string(44, 'a') + "   " + std::string(5, 'b')}});
  for (int i = 1; i < 8; ++i)
    recent.push_back({{"rowId", "r" + std::to_string(i)}, {"label", "R"}});
  ASSERT_EQ(
      invoke("tray_sync",
             {{"spec",
               {{"open", "Open"}, {"play", "Play"}, {"quit", "Quit"}, {"recent", recent}}}})["ok"],
      true);
  menu = tray_layout(launcher);
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->children.size(), 5u);
  EXPECT_EQ(menu->children[0].label, "Open");
  EXPECT_EQ(menu->children[1].type, "separator");
  const MenuNode& play = menu->children[2];
  EXPECT_EQ(play.label, "Play");
  ASSERT_EQ(play.children.size(), 6u);
  EXPECT_EQ(play.children[0].label, std::string(44, 'a') + "…");
  EXPECT_EQ(menu->children[3].type, "separator");
  EXPECT_EQ(menu->children[4].label, "Quit");

  // A recent entry sends its row id to the page.
  ASSERT_TRUE(tray_click(launcher, play.children[0].id));
  json plays;
  for (int i = 0; i < kPatienceTenths; ++i) {
    plays = execute("return window.__trayPlays;");
    if (plays.is_array() && !plays.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(plays, json::array({"c0123456789abcdef"}));

  // Quit with no game running ends the program.
  tray_click(launcher, menu->children[4].id);
  EXPECT_TRUE(ends(launcher)) << "tray-quit did not end the launcher";
}

TEST_F(ShellE2E, CloseToTrayHidesAndTheTrayIconBringsTheWindowBack) {
  FakeWatcher watcher(true);  // a panel shows the icon
  ASSERT_TRUE(watcher.owned());
  const int launcher = launch_closing_to_tray();
  ASSERT_GT(launcher, 0);

  const auto wait_visibility = [&](const std::string& want) {
    json state;
    for (int i = 0; i < kPatienceTenths; ++i) {
      state = execute("return document.visibilityState;");
      if (state == want) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return state;
  };
  EXPECT_TRUE(wait_tray_host(true)) << "the launcher did not see the panel's host";
  EXPECT_EQ(invoke("plugin:window|close", json::object())["ok"], true);
  EXPECT_EQ(wait_visibility("hidden"), "hidden");
  EXPECT_TRUE(process_alive(launcher));

  // A left click on the icon: the host calls Activate.
  ASSERT_TRUE(activate_tray(launcher));
  EXPECT_EQ(wait_visibility("visible"), "visible");
}

// Closing to the tray needs a panel that shows the icon. Without a StatusNotifier watcher, or
// with one that has no host, the close minimises; the launcher follows the watcher as it comes
// and goes, and the settings switch says when it cannot take effect.
TEST_F(ShellE2E, CloseToTrayFollowsTheTrayHost) {
  // Only a window manager iconifies a window under Xvfb.
  if (!fs::exists("/usr/bin/openbox")) GTEST_SKIP() << "openbox is not installed";
  pid_t wm = -1;
  char* argv[] = {const_cast<char*>("openbox"), nullptr};
  ASSERT_EQ(posix_spawn(&wm, "/usr/bin/openbox", nullptr, nullptr, argv, environ), 0);
  struct EndWm {
    pid_t pid;
    ~EndWm() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } end_wm{wm};
  std::ifstream ru_file(fs::path(VORN_UI_DICT_DIR) / "ru.json");
  const std::string no_host =
      json::parse(ru_file, nullptr, false).value("settings.window.trayNoHost", "");
  ASSERT_FALSE(no_host.empty());

  const int launcher = launch_closing_to_tray();
  ASSERT_GT(launcher, 0);
  const auto activate = [&] { return activate_tray(launcher); };
  const std::string note_text =
      "document.querySelector('[data-setting=closeToTray]')?.closest('label')"
      "?.querySelector('.warning')?.textContent ?? null";
  const std::string note = "return " + note_text + ";";
  ASSERT_TRUE(click("nav.sidebar .settings"));
  ASSERT_EQ(wait_for("return !!document.querySelector('#settings-dialog [data-tab=game]');"), true);
  ASSERT_TRUE(click("#settings-dialog [data-tab=game]"));

  // No watcher on the bus: the switch says so, and a close minimises.
  EXPECT_EQ(invoke("plugin:tray|host_present", json::object())["value"], false);
  EXPECT_EQ(wait_for(note), no_host);
  screenshot("settings-tray-no-host-ru.png");
  close_window();
  EXPECT_TRUE(wait_window(true, true)) << window_state().first << window_state().second;
  EXPECT_TRUE(process_alive(launcher));
  ASSERT_TRUE(activate());
  EXPECT_TRUE(wait_window(true, false));

  {
    // A watcher that has no host yet: still nowhere to show the icon.
    FakeWatcher watcher(false);
    ASSERT_TRUE(watcher.owned());
    for (int i = 0; i < kPatienceTenths && watcher.items().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(watcher.items(), std::vector<std::string>{"org.kde.StatusNotifierItem-" +
                                                        std::to_string(launcher) + "-1"});
    EXPECT_EQ(invoke("plugin:tray|host_present", json::object())["value"], false);

    // A panel registers its host: the note goes, and a close hides to the tray.
    watcher.set_host(true);
    EXPECT_TRUE(wait_tray_host(true));
    EXPECT_EQ(wait_for("return (" + note_text + ") === null;"), true);
    close_window();
    EXPECT_TRUE(wait_window(false, false));

    // The panel goes away: the hidden window comes back minimised instead of being lost.
    watcher.set_host(false);
    EXPECT_TRUE(wait_window(true, true));
    EXPECT_EQ(wait_for(note), no_host);
    ASSERT_TRUE(activate());
    EXPECT_TRUE(wait_window(true, false));

    watcher.set_host(true);
    EXPECT_TRUE(wait_tray_host(true));
    close_window();
    EXPECT_TRUE(wait_window(false, false));
  }
  // The watcher itself leaves the bus (its name loses its owner): the same.
  EXPECT_TRUE(wait_window(true, true));
  EXPECT_EQ(invoke("plugin:tray|host_present", json::object())["value"], false);
  ASSERT_TRUE(activate());
  EXPECT_TRUE(wait_window(true, false));

  // In English too.
  quit();
  setenv("LANGUAGE", "en_US:en", 1);
  launch();
  ASSERT_EQ(wait_for_page(), "DE Radarede");
  ASSERT_TRUE(click("nav.sidebar .settings"));
  ASSERT_EQ(wait_for("return !!document.querySelector('#settings-dialog [data-tab=game]');"), true);
  ASSERT_TRUE(click("#settings-dialog [data-tab=game]"));
  std::ifstream en_file(fs::path(VORN_UI_DICT_DIR) / "en.json");
  EXPECT_EQ(wait_for(note),
            json::parse(en_file, nullptr, false).value("settings.window.trayNoHost", "?"));
  screenshot("settings-tray-no-host-en.png");
}

TEST_F(ShellE2E, PageDialogsBecomeNativeDialogs) {
  launch();
  ASSERT_EQ(wait_for_page(), "DE Radarede");
  // alert returns at once; confirm gives a promise of the player's answer.
  EXPECT_EQ(execute("return typeof alert('Проверка');"), "undefined");
  EXPECT_EQ(execute("return confirm('Точно?') instanceof Promise;"), true);
  EXPECT_EQ(execute("return typeof window.webkit.messageHandlers.dialog;"), "object");
}

TEST_F(ShellE2E, RootLayoutInTheSystemLanguageWithTheSystemScheme) {
  // The English words are the English dictionary's own.
  std::ifstream en_file(fs::path(VORN_UI_DICT_DIR) / "en.json");
  const json en = json::parse(en_file, nullptr, false);
  ASSERT_TRUE(en.is_object());
  const std::vector<std::string> en_nav = {en.value("nav.home", ""), en.value("nav.catalog", ""),
                                           en.value("nav.instances", ""),
                                           en.value("nav.servers", "")};
  const std::string en_install = en.value("instances.installVersion", "");
  const std::string en_offline = en.value("account.offlineShort", "");
  struct Case {
    const char* language;
    const char* gtk_theme;  // the desktop's light or dark look
    std::string shot;
    const char* lang_tag;
    std::vector<std::string> nav;
    const char* install;
    const char* account;  // name and kind line of the account card (a new data root has a nick)
    const char* kind;
    const char* theme;
  };
  const Case cases[] = {
      {"ru",
       "Adwaita:dark",
       "window-ru-dark.png",
       "ru-RU",
       {"Главная", "Каталог", "Мои сборки", "Серверы"},
       "Установить версию",
       nullptr,
       "Офлайн",
       "dark"},
      {"ru",
       "Adwaita",
       "window-ru-light.png",
       "ru-RU",
       {"Главная", "Каталог", "Мои сборки", "Серверы"},
       "Установить версию",
       nullptr,
       "Офлайн",
       "light"},
      {"en_US:en", "Adwaita:dark", "window-en-dark.png", "en-US", en_nav, en_install.c_str(),
       nullptr, en_offline.c_str(), "dark"},
      {"en_US:en", "Adwaita", "window-en-light.png", "en-US", en_nav, en_install.c_str(), nullptr,
       en_offline.c_str(), "light"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shot);
    setenv("LANGUAGE", c.language, 1);
    setenv("GTK_THEME", c.gtk_theme, 1);
    launch();
    ASSERT_EQ(wait_for_page(), "DE Radarede");
    EXPECT_EQ(execute("return document.documentElement.lang;"), c.lang_tag);
    EXPECT_EQ(execute("return document.documentElement.dataset.theme;"), c.theme);
    const json nav = execute(
        "return [...document.querySelectorAll('nav.sidebar .links a')].map(a => "
        "a.textContent.trim());");
    EXPECT_EQ(nav, json(c.nav));
    EXPECT_EQ(execute("return document.querySelector('nav.sidebar .links a.active')"
                      "?.getAttribute('href');"),
              "/");
    if (c.install) {
      EXPECT_EQ(execute("return document.querySelector('.install').textContent.trim();"),
                c.install);
    }
    if (c.account) {
      EXPECT_EQ(execute("return document.querySelector('.account .name').textContent;"), c.account);
    }
    EXPECT_EQ(wait_for("const k = document.querySelector('.account .kind').textContent;"
                       "return k === " +
                       json(c.kind).dump() + " ? k : null;"),
              c.kind);
    // The three window buttons of the shell's own title bar.
    EXPECT_EQ(execute("return document.querySelectorAll('.titlebar button').length;"), 3);
    const std::string png = screenshot(c.shot);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // The settings dialog over the layout, on its look tab.
    ASSERT_TRUE(click("nav.sidebar .settings"));
    EXPECT_EQ(wait_for("return !!document.querySelector('#settings-dialog [data-palette]');"),
              true);
    screenshot(std::string("settings-look-") + c.shot.substr(std::string_view("window-").size()));
    quit();
  }
}

TEST_F(ShellE2E, ScriptsCannotBeEvaluatedFromText) {
  launch();
  ASSERT_EQ(wait_for_page(), "DE Radarede");
  EXPECT_EQ(execute("try { eval('1'); return 'ran'; } catch (e) { return e.name; }"), "EvalError");
  EXPECT_EQ(
      execute("try { new Function('return 1')(); return 'ran'; } catch (e) { return e.name; }"),
      "EvalError");
  // The page reaches only its own origin.
  EXPECT_EQ(
      execute("const done = arguments[arguments.length - 1];"
              "fetch('https://example.invalid/x').then(() => done('sent'), () => done('refused'));",
              true),
      "refused");
}

TEST_F(ShellE2E, WindowOperationsOutsideThePermissionSetAreRefused) {
  launch();
  ASSERT_EQ(wait_for_page(), "DE Radarede");
  for (const char* op :
       {"toggle_maximize", "start_resize_dragging", "hide", "show", "set_title", "set_focus"}) {
    SCOPED_TRACE(op);
    json r = invoke(std::string("plugin:window|") + op, json::object());
    EXPECT_EQ(r["ok"], false);
  }
  EXPECT_EQ(invoke("plugin:window|title", json::object())["value"], "DE Radarede");
}

TEST_F(ShellE2E, TheTitleBarMaximisesAndRestoresUnderAWindowManager) {
  // Without a window manager nothing maximises a window under Xvfb.
  if (!fs::exists("/usr/bin/openbox")) GTEST_SKIP() << "openbox is not installed";
  // Openbox runs its start-up command once it manages the screen: the window comes after that.
  pid_t wm = -1;
  const fs::path managing = root_ / "openbox-managing";
  const std::string startup = "touch '" + managing.string() + "'";
  char* argv[] = {const_cast<char*>("openbox"), const_cast<char*>("--startup"),
                  const_cast<char*>(startup.c_str()), nullptr};
  ASSERT_EQ(posix_spawn(&wm, "/usr/bin/openbox", nullptr, nullptr, argv, environ), 0);
  for (int i = 0; i < kPatienceTenths && !fs::exists(managing); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(fs::exists(managing)) << "openbox never took the screen";
  launch();
  ASSERT_EQ(wait_for_page(), "DE Radarede");
  // The maximise button flips to restore through the resize event, and back.
  EXPECT_TRUE(click("#win-maximize"));
  EXPECT_EQ(wait_for("return document.querySelector('#win-maximize').getAttribute('aria-label') "
                     "=== 'Восстановить';"),
            true);
  EXPECT_EQ(invoke("plugin:window|is_maximized", json::object())["value"], true);
  EXPECT_TRUE(click("#win-maximize"));
  EXPECT_EQ(wait_for("return document.querySelector('#win-maximize').getAttribute('aria-label') "
                     "=== 'Развернуть';"),
            true);
  quit();
  kill(wm, SIGTERM);
  waitpid(wm, nullptr, 0);
}

TEST_F(ShellE2E, SettingsDialogSavesThroughTheBackEndAndTheValueSurvivesARestart) {
  launch();
  ASSERT_EQ(wait_for_page(), "DE Radarede");
  const auto open_game_tab = [&] {
    ASSERT_TRUE(click("nav.sidebar .settings"));
    ASSERT_EQ(wait_for("return !!document.querySelector('#settings-dialog [data-tab=game]');"),
              true);
    ASSERT_TRUE(click("#settings-dialog [data-tab=game]"));
    ASSERT_EQ(wait_for("return !!document.querySelector('[data-setting=closeToTray]');"), true);
  };
  open_game_tab();
  EXPECT_EQ(execute("return document.querySelector('[data-setting=closeToTray]').checked;"), false);
  ASSERT_TRUE(click("[data-setting=closeToTray]"));
  ASSERT_TRUE(click("[data-setting=hideWhileGaming]"));
  const fs::path config = data_root() / "launcher/settings/config.properties";
  std::string text;
  for (int i = 0; i < kPatienceTenths; ++i) {
    std::ifstream in(config);
    text.assign(std::istreambuf_iterator<char>(in), {});
    if (text.find("closeToTray=true") != std::string::npos &&
        text.find("hideWhileGaming=true") != std::string::npos)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(text.find("closeToTray=true"), std::string::npos) << text;
  EXPECT_NE(text.find("hideWhileGaming=true"), std::string::npos) << text;
  // The switches show the saved state, and a second save kept the first one.
  EXPECT_EQ(execute("return document.querySelector('[data-setting=closeToTray]').checked;"), true);
  screenshot("settings-game-ru.png");

  quit();
  launch();
  ASSERT_EQ(wait_for_page(), "DE Radarede");
  open_game_tab();
  EXPECT_EQ(execute("return document.querySelector('[data-setting=closeToTray]').checked;"), true);
  EXPECT_EQ(execute("return document.querySelector('[data-setting=hideWhileGaming]').checked;"),
            true);
}

TEST_F(ShellE2E, StoragePanelShowsTheGameFolderAndMovesIt) {
  fs::create_directories(data_root() / "minecraft/versions/1.21");
  std::ofstream(data_root() / "minecraft/versions/1.21/1.21.json") << "{}";
  const fs::path target = root_ / "elsewhere";
  fs::create_directories(target);
  setenv("VORN_TEST_PICK_FOLDER", target.c_str(), 1);
  launch();
  ASSERT_EQ(wait_for_page(), "DE Radarede");
  ASSERT_TRUE(click("nav.sidebar .settings"));
  ASSERT_EQ(wait_for("return !!document.querySelector('#settings-dialog [data-tab=game]');"), true);
  ASSERT_TRUE(click("#settings-dialog [data-tab=game]"));
  const json path = wait_for("return document.querySelector('[data-storage=path]')?.textContent;");
  EXPECT_EQ(path, (data_root() / "minecraft").string());

  ASSERT_TRUE(click("[data-storage=pick]"));
  ASSERT_EQ(wait_for("return !!document.querySelector('[data-storage=plan]');"), true);
  const json plan = execute("return document.querySelector('[data-storage=plan]').textContent;");
  EXPECT_NE(plan.get<std::string>().find(target.string()), std::string::npos) << plan;
  screenshot("settings-storage-plan-ru.png");
  ASSERT_TRUE(click("[data-storage=move]"));
  const json notice = wait_for(
      "const n = document.querySelector('[data-storage=notice]'); return n ? n.textContent : "
      "null;");
  EXPECT_EQ(notice, "Готово! Сборки переехали на новое место 🐾");
  // The panel shows the new place, which now holds the game folder.
  const json moved = wait_for(
      "const p = document.querySelector('[data-storage=path]')?.textContent;"
      "return p && p.includes('/elsewhere') ? p : null;");
  ASSERT_TRUE(moved.is_string());
  EXPECT_TRUE(fs::exists(fs::path(moved.get<std::string>()) / "versions/1.21/1.21.json")) << moved;
  EXPECT_TRUE(wait_for("return !!document.querySelector('[data-storage=reset]');") == true);
}

TEST_F(ShellE2E, AnInstallStartedThroughTheBridgeShowsItsProgressInTheStrip) {
  vorn::test::InstallMirror mirror;  // its own home, with every https address on the mirror
  mirror.publish(/*asset_delay_ms=*/200);
  launch();
  ASSERT_EQ(wait_for_page(), "DE Radarede");
  // Every text the strip shows is kept by the page itself, so a slow poll on a busy machine
  // misses none (the success line stays only a few seconds).
  execute(
      "window.__strip = [];"
      "const keep = () => { const s = document.querySelector('[role=status]');"
      "  const t = s ? s.textContent : null;"
      "  if (t && window.__strip[window.__strip.length - 1] !== t) window.__strip.push(t); };"
      "new MutationObserver(keep).observe(document.body,"
      "  {subtree: true, childList: true, characterData: true});"
      "return 1;");
  // Start the install the way the page does, and watch the strip while it runs.
  execute(
      "window.__installDone = null;"
      "window.webkit.messageHandlers.invoke.postMessage({id: 77, cmd: 'minecraft_install_vanilla',"
      "  args: {versionId: '1.21'}}).then((a) => { window.__installDone = a; });"
      "return 1;");
  bool saw_percent = false;
  std::string seen;
  for (int i = 0; i < 2 * kPatienceTenths; ++i) {
    json strip = execute(
        "return [window.__strip.join('\\n'), window.__installDone,"
        "  !!document.querySelector('[role=status] .percent')];");
    if (strip[2] == true && !saw_percent) {
      saw_percent = true;
      screenshot("window-install-ru.png");
    }
    seen = strip[0].get<std::string>();
    if (!strip[1].is_null() && seen.find("Установка 1.21 завершена") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(saw_percent) << "the strip never showed a percent";
  EXPECT_NE(seen.find("Установка 1.21 завершена"), std::string::npos) << seen;
  EXPECT_EQ(execute("return window.__installDone;"), "{\"ok\":true,\"value\":null}");
}

// The running build's identifier: the first of the built-in notes.
std::string running_build() {
  const auto notes = vorn::split_text_lines(vorn::whats_new_notes());
  return notes.empty() ? std::string() : std::string(notes.front().first);
}

TEST_F(ShellE2E, WhatsNewShowsOnceAfterAVersionChangeAndIsDismissed) {
  std::ifstream en_file(fs::path(VORN_UI_DICT_DIR) / "en.json");
  const json en = json::parse(en_file, nullptr, false);
  ASSERT_TRUE(en.is_object());
  struct Case {
    const char* language;
    const char* gtk_theme;
    std::string title, other, ok, shot;
  };
  const Case cases[] = {
      {"ru", "Adwaita", "Что нового в лаунчере", "Разное", "Здорово, спасибо!", "whats-new-ru.png"},
      {"en_US:en", "Adwaita:dark", en.value("whatsNew.title", ""), en.value("whatsNew.other", ""),
       en.value("whatsNew.ok", ""), "whats-new-en.png"},
  };
  const fs::path seen = data_root() / "launcher/settings/whats_new.json";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shot);
    // The player last ran a build these notes no longer know.
    fs::create_directories(seen.parent_path());
    std::ofstream(seen) << R"({"seen":"0000000000000000000000000000000000000000"})";
    setenv("LANGUAGE", c.language, 1);
    setenv("GTK_THEME", c.gtk_theme, 1);
    launch();
    ASSERT_EQ(wait_for_page(), "DE Radarede");
    const json pending = invoke("whats_new_pending", json::object());
    ASSERT_TRUE(pending["value"].is_object()) << pending.dump();
    ASSERT_EQ(wait_for("return !!document.querySelector('#whats-new-dialog');"), true)
        << "the what's-new dialog never showed";
    EXPECT_EQ(
        execute("return document.querySelector('#whats-new-dialog').getAttribute('aria-label');"),
        c.title);
    json titles = json::array();
    for (const auto& section : pending["value"]["sections"])
      titles.push_back(section["title"] == "" ? json(c.other) : section["title"]);
    EXPECT_EQ(execute("return [...document.querySelectorAll('#whats-new-dialog h3')]"
                      ".map((h) => h.textContent);"),
              titles);
    EXPECT_EQ(execute("return document.querySelector('[data-whats-new=ok]').textContent.trim();"),
              c.ok);
    screenshot(c.shot);
    ASSERT_TRUE(click("[data-whats-new=ok]"));
    EXPECT_EQ(wait_for("return !document.querySelector('#whats-new-dialog');"), true);
    // The build is recorded as seen, so its notes are not offered again.
    std::string text;
    for (int i = 0; i < kPatienceTenths && text.find(running_build()) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::ifstream in(seen);
      text.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(json::parse(text, nullptr, false), (json{{"seen", running_build()}})) << text;
    EXPECT_EQ(pending["value"]["build"], running_build());
    quit();
  }
  // The next start has nothing new to say. The page asked as it started and the launcher
  // answers in turn, so once this answer is here the page has had its own.
  launch();
  ASSERT_EQ(wait_for_page(), "DE Radarede");
  EXPECT_EQ(invoke("whats_new_pending", json::object()), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(execute("return !!document.querySelector('#whats-new-dialog');"), false);
}

// The maker's update server on loopback: a manifest and a package signed with a key pair made
// for the test, whose public half the launcher is told to trust.
class UpdateServerE2E : public ShellE2E {
 protected:
  void SetUp() override {
    ShellE2E::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    keys_.emplace(root_ / "keys");
    server_.rewrite_hosts({"https://update.deradarede.ru/"}, root_ / "url-rewrites.json");
    const fs::path settings = data_root() / "launcher/settings";
    fs::create_directories(settings);
    std::ofstream(settings / "update-public-key.txt") << keys_->public_key_base64();
    // This build's notes were seen: only the update dialog has something to say.
    std::ofstream(settings / "whats_new.json") << json{{"seen", running_build()}}.dump();
  }

  void publish(const std::string& version, const std::optional<std::string>& minimum) {
    const std::string package = "#!/bin/sh\necho " + version + "\n";
    json manifest = {
        {"version", version},
        {"notes", "Быстрее и надёжнее"},
        {"pub_date", "2026-12-30T10:00:00Z"},
        {"changes",
         {{"ru", {"Папку игры можно перенести на другой диск", "Журнал сжимается"}},
          {"en", {"The game folder can move to another drive", "The log is compressed"}}}},
        {"platforms",
         {{std::string(vorn::update_platform_key()),
           {{"url", "https://update.deradarede.ru/pkg/de-radarede-" + version},
            {"signature",
             vorn::test::base64_encode(keys_->sign(package, "version:" + version))}}}}}};
    if (minimum) manifest["minimum"] = *minimum;
    server_.serve_json("/update.deradarede.ru/launcher/manifest.json", manifest);
    server_.serve("/update.deradarede.ru/pkg/de-radarede-" + version, package);
  }

  vorn::test::FixtureServer server_;
  std::optional<vorn::test::MinisignKeys> keys_;
};

TEST_F(UpdateServerE2E, AnOptionalUpdateIsOfferedAndStaysInTheUpdatesTab) {
  std::ifstream en_file(fs::path(VORN_UI_DICT_DIR) / "en.json");
  const json en = json::parse(en_file, nullptr, false);
  ASSERT_TRUE(en.is_object());
  std::string en_available = en.value("lupdate.available", "");
  en_available.replace(en_available.find("{version}"), std::string_view("{version}").size(),
                       "1.1.0");
  struct Case {
    const char* language;
    const char* gtk_theme;
    std::string title, available, lang;
  };
  const Case cases[] = {
      {"ru", "Adwaita", "Вышла новая версия лаунчера", "Есть новая версия 1.1.0", "ru"},
      {"en_US:en", "Adwaita:dark", en.value("lupdate.optionalTitle", ""), en_available, "en"},
  };
  publish("1.1.0", std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    setenv("LANGUAGE", c.language, 1);
    setenv("GTK_THEME", c.gtk_theme, 1);
    launch();
    ASSERT_EQ(wait_for_page(), "DE Radarede");
    // The start-up check finds the update and the dialog comes up by itself.
    // The check runs in the background at start: a loaded machine gets a longer deadline.
    ASSERT_EQ(wait_for("return !!document.querySelector('#launcher-update-dialog');"), true)
        << "the update dialog never showed; the state: "
        << invoke("launcher_update_state", json::object()).dump();
    EXPECT_EQ(
        execute(
            "return document.querySelector('#launcher-update-dialog').getAttribute('aria-label');"),
        c.title);
    EXPECT_EQ(execute("return document.querySelector('#launcher-update-dialog').dataset.kind;"),
              "optional");
    EXPECT_EQ(
        execute("return [...document.querySelectorAll('#launcher-update-dialog li')]"
                ".map((l) => l.textContent);"),
        c.lang == "ru"
            ? json::array({"Папку игры можно перенести на другой диск", "Журнал сжимается"})
            : json::array({"The game folder can move to another drive", "The log is compressed"}));
    EXPECT_EQ(execute("return [...document.querySelectorAll('#launcher-update-dialog "
                      "[data-update-action]')].map((b) => b.dataset.updateAction);"),
              json::array({"later", "install"}));
    screenshot("update-dialog-" + c.lang + ".png");
    // Put off: the dialog goes, the updates tab still offers it.
    ASSERT_TRUE(click("#launcher-update-dialog [data-update-action=later]"));
    EXPECT_EQ(wait_for("return !document.querySelector('#launcher-update-dialog');"), true);
    ASSERT_TRUE(click("nav.sidebar .settings"));
    ASSERT_EQ(wait_for("return !!document.querySelector('#settings-dialog [data-tab=updates]');"),
              true);
    ASSERT_TRUE(click("#settings-dialog [data-tab=updates]"));
    ASSERT_EQ(wait_for("return !!document.querySelector('[data-update=card]');"), true);
    EXPECT_EQ(execute("return document.querySelector('[data-update-status]').textContent.trim();"),
              c.available);
    EXPECT_EQ(execute("return document.querySelector('[data-update=current]').textContent;"),
              "1.0.3");
    EXPECT_EQ(execute("return document.querySelector('[data-update=card] "
                      "[data-update-action=install]').disabled;"),
              false);
    screenshot("settings-updates-" + c.lang + ".png");
    quit();
  }
  EXPECT_EQ(server_.hits("/update.deradarede.ru/pkg/de-radarede-1.1.0"), 0)
      << "an optional update is never downloaded without the player";
}

TEST_F(UpdateServerE2E, ARequiredUpdateDownloadsByItselfAndWaitsForInstall) {
  publish("1.1.0", "1.1.0");
  launch();
  ASSERT_EQ(wait_for_page(), "DE Radarede");
  ASSERT_EQ(wait_for("return document.querySelector('#launcher-update-dialog')?.dataset.kind;"),
            "required");
  EXPECT_EQ(
      execute(
          "return document.querySelector('#launcher-update-dialog').getAttribute('aria-label');"),
      "Важное обновление лаунчера");
  // Locked: no close button, and Escape leaves it.
  EXPECT_EQ(execute("return document.querySelectorAll('#launcher-update-dialog .close').length;"),
            0);
  execute(
      "document.querySelector('#launcher-update-dialog').dispatchEvent("
      "new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); return 1;");
  // The package comes down by itself; then the install waits for the player.
  EXPECT_EQ(wait_for("return document.querySelector('[data-update=ready]')?.textContent ?? null;"),
            "Обновление скачано, можно ставить.");
  EXPECT_EQ(execute("return [...document.querySelectorAll('#launcher-update-dialog "
                    "[data-update-action]')].map((b) => [b.dataset.updateAction, b.disabled]);"),
            json::parse(R"([["install", false]])"));
  EXPECT_EQ(server_.hits("/update.deradarede.ru/pkg/de-radarede-1.1.0"), 1);
  screenshot("update-required-ru.png");
  // The install itself is not pressed here: it would replace the launcher under test.
}

}  // namespace

// A mirror whose client is the tests' fake game, so the installed version really plays; the
// listing also names versions the picker only shows.
void publish_playable(vorn::test::InstallMirror& mirror) {
  mirror.client_jar = vorn::test::read_text(vorn::test::fake_game_jar());
  mirror.doc["downloads"]["client"]["sha1"] = vorn::test::mirror_sha1(mirror.client_jar);
  mirror.doc["downloads"]["client"]["size"] = mirror.client_jar.size();
  for (const char* id : {"1.20.1", "1.19.4"})
    mirror.extra_versions.push_back(
        {{"id", id},
         {"type", "release"},
         {"url", "https://piston-meta.mojang.com/v1/packages/none/" + std::string(id) + ".json"},
         {"sha1", std::string(40, '0')},
         {"releaseTime", "2023-06-12T13:25:51+00:00"}});
  mirror.extra_versions.push_back(
      {{"id", "24w14a"},
       {"type", "snapshot"},
       {"url", "https://piston-meta.mojang.com/v1/packages/none/24w14a.json"},
       {"sha1", std::string(40, '0')},
       {"releaseTime", "2024-04-03T12:00:00+00:00"}});
  // A library large enough for the strip and the Play button to count its bytes.
  mirror.add_library(mirror.artifact_library(
      "org.example:big:1.0", "org/example/big/1.0/big-1.0.jar", std::string(24u << 20, 'B')));
  mirror.publish(/*asset_delay_ms=*/150);
}

// The mirror's launcher log once it tells that the game ended (or when patience runs out).
std::string log_once_the_game_ended(vorn::test::InstallMirror& mirror) {
  std::string log;
  for (int i = 0; i < kPatienceTenths; ++i) {
    log = mirror.log_text();
    if (log.find("закрылась с кодом 0") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return log;
}

TEST_F(ShellE2E, PickingAVersionOnTheHomeScreenInstallsItAndPlayStartsTheGame) {
  std::ifstream en_file(fs::path(VORN_UI_DICT_DIR) / "en.json");
  const json en = json::parse(en_file, nullptr, false);
  ASSERT_TRUE(en.is_object());
  struct Case {
    const char* language;
    const char* gtk_theme;  // one language in each look
    const char* suffix;
    std::string pick, install, launched;
  };
  const Case cases[] = {
      {"ru", "Adwaita:dark", "ru", "Выбрать версию", "Установить", "«Minecraft 1.21» запущена."},
      {"en_US:en", "Adwaita", "en", en.value("home.pickVersion", ""),
       en.value("common.install", ""), "“Minecraft 1.21” is running."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix);
    vorn::test::InstallMirror mirror;  // a fresh data root with every https address on it
    publish_playable(mirror);
    setenv("LANGUAGE", c.language, 1);
    setenv("GTK_THEME", c.gtk_theme, 1);
    launch();
    ASSERT_EQ(wait_for_page(), "DE Radarede");
    // A new data root has an offline nick and nothing installed: Play offers the picker.
    ASSERT_EQ(wait_for("const b = document.querySelector('[data-play]');"
                       "return b && !b.disabled ? b.textContent.trim() : null;"),
              c.pick);
    screenshot(std::string("window-home-") + c.suffix + ".png");

    ASSERT_TRUE(click("[data-play]"));
    ASSERT_EQ(
        wait_for("return !!document.querySelector('#version-picker [data-version=\"1.21\"]');"),
        true)
        << execute("return document.querySelector('#version-picker')?.textContent ?? null;");
    // The catalogue's releases (in the back end's order); the snapshot waits behind its switch.
    EXPECT_EQ(execute("return [...document.querySelectorAll('#version-picker [data-version]')]"
                      ".map(b => b.dataset.version).sort();"),
              json::array({"1.19.4", "1.20.1", "1.21"}));
    ASSERT_TRUE(click("[data-version=\"1.21\"]"));
    EXPECT_EQ(execute("return document.querySelector('[data-choose]').textContent.trim();"),
              c.install);
    screenshot(std::string("window-picker-") + c.suffix + ".png");

    // The install shows its progress in the strip and at the Play button, then the game starts.
    // Every line the strip shows is recorded, so a short one is not missed between two looks.
    execute(
        "window.__strip = []; new MutationObserver(() => {"
        "  const m = document.querySelector('[role=status] .message')?.textContent;"
        "  if (m && window.__strip.at(-1) !== m) window.__strip.push(m);"
        "}).observe(document.body, {subtree: true, childList: true, characterData: true});"
        "return 1;");
    ASSERT_TRUE(click("[data-choose]"));
    bool saw_percent = false;
    json strip;
    for (int i = 0; i < 2 * kPatienceTenths; ++i) {
      json state = execute(
          "const p = document.querySelector('[role=status] .percent')?.textContent;"
          "return [window.__strip, p ? parseInt(p, 10) : -1,"
          "  !!document.querySelector('[data-job]')];");
      strip = state[0];
      // The picture is taken well into the download, once the Play button shows the job too.
      if (!saw_percent && state[1].get<int>() >= 25 && state[2] == true) {
        saw_percent = true;
        screenshot(std::string("window-home-install-") + c.suffix + ".png");
      }
      if (strip.is_array() &&
          std::find(strip.begin(), strip.end(), json(c.launched)) != strip.end())
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(saw_percent) << "the install never showed a percent";
    EXPECT_NE(std::find(strip.begin(), strip.end(), json(c.launched)), strip.end()) << strip.dump();
    const fs::path game_dir = mirror.games() / "home/1.21";
    const std::string log = log_once_the_game_ended(mirror);
    EXPECT_TRUE(fs::exists(game_dir / "fakegame-argv.txt")) << game_dir;
    EXPECT_NE(log.find("[main/INFO]: Setting user: "), std::string::npos) << log;
    EXPECT_NE(log.find("закрылась с кодом 0"), std::string::npos) << log;
    // Once the game has ended nothing is left running: Play is Play again.
    EXPECT_EQ(wait_for("return document.querySelector('[data-play]')?.dataset.play === 'play';"),
              true)
        << execute(
               "return [window.__strip, document.querySelector('[role=status]')?.textContent];");
    // The played row is the hero now.
    EXPECT_EQ(wait_for("const h = document.querySelector('[data-hero-title]')?.textContent;"
                       "return h === 'Minecraft 1.21' ? h : null;"),
              "Minecraft 1.21");
    quit();
  }
}

// The texts of one interface language, straight from its dictionary.
json ui_dict(const std::string& lang) {
  std::ifstream file(fs::path(VORN_UI_DICT_DIR) / (lang + ".json"));
  return json::parse(file, nullptr, false);
}

// A dictionary text with its "{name}" placeholders filled.
std::string filled(std::string text, const json& params) {
  for (const auto& [k, v] : params.items()) {
    const std::string key = "{" + k + "}";
    const std::string value = v.is_string() ? v.get<std::string>() : v.dump();
    for (auto p = text.find(key); p != std::string::npos; p = text.find(key, p + value.size()))
      text.replace(p, key.size(), value);
  }
  return text;
}

// An install the player stopped is not "ready" anywhere: the installed-version query answers
// false, the hero and the instances list say it is unfinished and offer to finish it, and Play
// finishes the install and starts the game.
TEST_F(ShellE2E, AStoppedInstallIsUnfinishedInTheHeroAndTheListAndPlayFinishesIt) {
  for (const std::string lang : {"ru", "en"}) {
    SCOPED_TRACE(lang);
    const json d = ui_dict(lang);
    ASSERT_TRUE(d.is_object());
    vorn::test::InstallMirror mirror;
    publish_playable(mirror);
    setenv("LANGUAGE", lang == "ru" ? "ru" : "en_US:en", 1);
    launch();
    ASSERT_EQ(wait_for_page(), "DE Radarede");
    dismiss_whats_new();
    start_home_install();
    // Stopped in the middle of its asset objects, after the document and the jar landed.
    const std::string assets_prefix = d["progress.assetsBytes"].get<std::string>().substr(0, 6);
    ASSERT_EQ(wait_for("const m = document.querySelector('[role=status] .message')?.textContent;"
                       "return !!m && m.startsWith(" +
                           json(assets_prefix).dump() + ");",
                       600),
              true);
    ASSERT_TRUE(click("[data-play=cancel]"));
    ASSERT_EQ(wait_for("return document.querySelector('[role=status] .message')?.textContent === " +
                       json(d["progress.installCancelled"]).dump() + ";"),
              true);
    EXPECT_EQ(invoke("launcher_version_installed", {{"versionId", "1.21"}}),
              json({{"ok", true}, {"value", false}}));
    const json hero = wait_for(
        "const h = document.querySelector('[data-hero]');"
        "return h?.dataset.hero === '1.21' && h.querySelector('[data-unfinished]')"
        "  && h.querySelector('[data-play=play]')"
        "  ? {play: h.querySelector('[data-play]').textContent.trim(),"
        "     mascot: document.querySelector('[data-mascot]')?.textContent.trim() ?? null}"
        "  : null;");
    ASSERT_TRUE(hero.is_object()) << execute(
        "return document.querySelector('[data-home]')?.textContent ?? null;");
    EXPECT_EQ(hero["play"], d["common.continueInstall"]);
    EXPECT_EQ(hero["mascot"], filled(d["home.pixel.unfinished"], {{"name", "Minecraft 1.21"}}));
    screenshot("window-home-unfinished-" + lang + ".png");

    ASSERT_TRUE(click("nav.sidebar a[href=\"/instances\"]"));
    const json listed = wait_for(
        "const r = document.querySelector('[data-instances] [data-row=\"1.21\"]');"
        "return r ? {tag: r.querySelector('[data-unfinished]')?.textContent.trim() ?? null,"
        "  play: r.querySelector('[data-play]')?.textContent.trim() ?? null} : null;");
    ASSERT_TRUE(listed.is_object());
    EXPECT_EQ(listed["tag"], d["instances.unfinished"]);
    EXPECT_EQ(listed["play"], d["common.continueInstall"]);
    screenshot("window-instances-unfinished-" + lang + ".png");

    // Play on the row finishes the install and starts the game.
    ASSERT_TRUE(click("[data-instances] [data-row=\"1.21\"] [data-play]"));
    const std::string log = log_once_the_game_ended(mirror);
    EXPECT_NE(log.find("Установка версии 1.21 выполнена успешно"), std::string::npos);
    EXPECT_NE(log.find("закрылась с кодом 0"), std::string::npos) << log;
    EXPECT_EQ(invoke("launcher_version_installed", {{"versionId", "1.21"}}),
              json({{"ok", true}, {"value", true}}));
    EXPECT_EQ(wait_for("const r = document.querySelector('[data-instances] [data-row=\"1.21\"]');"
                       "return !!r && !r.querySelector('[data-unfinished]');"),
              true);
    for (const auto& [h, body] : mirror.assets)
      EXPECT_TRUE(fs::exists(mirror.games() / "assets/objects" / h.substr(0, 2) / h)) << h;
    quit();
  }
}

// Asset objects the server does not give do not stop the game, and the strip says how many are
// missing with a way to fetch them again; the log's count says what arrived.
TEST_F(ShellE2E, ObjectsTheServerDidNotGiveAreToldAndRetryFetchesThem) {
  constexpr int kFailing = 5;
  for (const std::string lang : {"ru", "en"}) {
    SCOPED_TRACE(lang);
    const json d = ui_dict(lang);
    ASSERT_TRUE(d.is_object());
    vorn::test::InstallMirror mirror;
    publish_playable(mirror);
    // Refused to the install and to the launch after it; the next request gets them.
    for (int i = 0; i < kFailing; ++i) {
      const auto& [h, body] = mirror.assets[40 + i];
      const std::string route = "/resources.download.minecraft.net/" + h.substr(0, 2) + "/" + h;
      mirror.server.remove(route).serve(route, body).fail_next(route, 2, 503);
    }
    setenv("LANGUAGE", lang == "ru" ? "ru" : "en_US:en", 1);
    launch();
    ASSERT_EQ(wait_for_page(), "DE Radarede");
    dismiss_whats_new();
    start_home_install();
    const std::string told =
        filled(d[lang == "ru" ? "progress.assetsSkipped_many" : "progress.assetsSkipped_other"],
               {{"n", kFailing}});
    const json strip = warning_notice(900);
    ASSERT_TRUE(strip.is_array()) << execute(
        "return document.querySelector('[role=status]')?.textContent ?? null;");
    EXPECT_EQ(strip[0], told);
    EXPECT_EQ(strip[1], d["common.retry"]);
    const std::string log = log_once_the_game_ended(mirror);
    EXPECT_NE(log.find("Ассеты: готово (295/300), пропущено 5"), std::string::npos) << log;
    EXPECT_NE(log.find("закрылась с кодом 0"), std::string::npos);
    screenshot("window-strip-skipped-" + lang + ".png");

    // Retry fetches what is missing, and the strip says the version is whole.
    ASSERT_TRUE(click("[data-strip-action]"));
    EXPECT_EQ(
        wait_for("return document.querySelector('[role=status] .message')?.textContent === " +
                     json(filled(d["progress.installedVersion"], {{"version", "1.21"}})).dump() +
                     ";",
                 600),
        true)
        << execute("return document.querySelector('[role=status]')?.textContent ?? null;");
    for (const auto& [h, body] : mirror.assets)
      EXPECT_TRUE(fs::exists(mirror.games() / "assets/objects" / h.substr(0, 2) / h)) << h;
    EXPECT_NE(mirror.log_text().find("Ассеты: готово (300/300)"), std::string::npos);
    quit();
  }
}

// The catalogue's search answer with one modpack, "Cozy Pack".
json cozy_search_answer() {
  const json hit = {{"project_id", "cozy"},
                    {"slug", "cozy"},
                    {"title", "Cozy Pack"},
                    {"description", "A calm pack for building."},
                    {"author", "maker"},
                    {"icon_url", nullptr},
                    {"downloads", 120000},
                    {"follows", 900},
                    {"project_type", "modpack"},
                    {"display_categories", json::array()},
                    {"date_modified", "2026-12-20T10:00:00Z"},
                    {"gallery", json::array()}};
  return {{"hits", json::array({hit})}, {"total_hits", 1}, {"offset", 0}, {"limit", 20}};
}

// The modpack dialog says once what it will fetch: for a pack whose game version and loader
// are installed, only that the pack's mods come; no legend that reads as a second answer.
TEST_F(ShellE2E, TheModpackDialogSaysOnceWhatItWillFetch) {
  vorn::test::LibraryHome lib;
  vorn::test::ModrinthFixture modrinth(lib.home);
  modrinth.server.rewrite_hosts({"https://"}, lib.home.root() / "all-https.json");
  lib.install("1.20.1", {{"id", "1.20.1"}, {"type", "release"}});
  lib.install("1.20.1-fabric", {{"id", "1.20.1-fabric"}, {"inheritsFrom", "1.20.1"}});
  vorn::HomePersist settings;
  settings.nicks = {"Steve"};
  settings.selected_nick = "Steve";
  ASSERT_TRUE(vorn::save_launcher_settings(settings));
  modrinth.add_project({{"id", "cozy"},
                        {"slug", "cozy"},
                        {"title", "Cozy Pack"},
                        {"project_type", "modpack"},
                        {"status", "approved"},
                        {"icon_url", nullptr}});
  modrinth.add({.id = "cozy-1",
                .project = "cozy",
                .file_name = "Cozy Pack 1.0.mrpack",
                .bytes = "pack",
                .game_versions = {"1.20.1"},
                .name = "1.0"});
  modrinth.server.serve_json(vorn::test::ModrinthFixture::api("/search"), cozy_search_answer());
  for (const std::string lang : {"ru", "en"}) {
    SCOPED_TRACE(lang);
    const json d = ui_dict(lang);
    setenv("LANGUAGE", lang == "ru" ? "ru" : "en_US:en", 1);
    setenv("GTK_THEME", lang == "ru" ? "Adwaita:dark" : "Adwaita", 1);
    launch();
    ASSERT_EQ(wait_for_page(), "DE Radarede");
    dismiss_whats_new();
    ASSERT_TRUE(open_modpack_dialog("cozy"));
    const json body = wait_for(
        "const s = document.querySelector('#modpack-dialog [data-summary]');"
        "return s ? [s.textContent.trim(),"
        "  document.querySelector('#modpack-dialog .body').textContent] : null;");
    ASSERT_TRUE(body.is_array()) << execute(
        "return document.querySelector('#modpack-dialog')?.textContent ?? null;");
    EXPECT_EQ(body[0], filled(d["modpack.summary.haveWithLoader"],
                              {{"game", "1.20.1"}, {"loader", "Fabric"}}));
    // The statement is the only one: the old legend's words are gone.
    for (const char* legend :
         {"уже готова к игре", "докачаю загрузчик", "ready to play", "I'll add the loader"})
      EXPECT_EQ(body[1].get<std::string>().find(legend), std::string::npos) << legend;
    screenshot("window-modpack-dialog-" + lang + ".png");
    quit();
  }
}

// A modpack whose game files the server did not all give is installed and says so: first the
// line that it is done, then the notice of how many files are missing, with Retry.
TEST_F(ShellE2E, AModpackWithMissingGameFilesTellsHowManyAfterItIsDone) {
  for (const std::string lang : {"ru", "en"}) {
    SCOPED_TRACE(lang);
    const json d = ui_dict(lang);
    ASSERT_TRUE(d.is_object());
    vorn::test::ModpackWorld w;
    json objects = json::object();
    for (const char* body : {"sound-a", "sound-b", "sound-c"})
      objects[std::string("minecraft/sounds/") + body + ".ogg"] = {
          {"hash", vorn::core::sha1_hex(body)}, {"size", std::string(body).size()}};
    vorn::test::write_text(w.games / "assets/indexes/fake.json", json{{"objects", objects}}.dump());
    const json index = {{"formatVersion", 1},
                        {"game", "minecraft"},
                        {"versionId", "1.2.3"},
                        {"name", "Cozy Pack"},
                        {"files", json::array()},
                        {"dependencies", {{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.7"}}}};
    w.publish_pack(
        {.project = "cozy",
         .bytes = vorn::test::make_mrpack(index, {{"overrides/options.txt", "fov:1.0\n"}})});
    w.server().serve_json(vorn::test::ModrinthFixture::api("/search"), cozy_search_answer());
    setenv("LANGUAGE", lang == "ru" ? "ru" : "en_US:en", 1);
    setenv("GTK_THEME", lang == "ru" ? "Adwaita:dark" : "Adwaita", 1);
    launch();
    ASSERT_EQ(wait_for_page(), "DE Radarede");
    dismiss_whats_new();
    ASSERT_TRUE(open_modpack_dialog("cozy"));
    ASSERT_TRUE(click_when_enabled("#modpack-dialog .ui-btn--accent"));
    const std::string done = filled(d["progress.modpackDone"], {{"name", "Cozy Pack 1.2.3"}});
    const std::string told =
        filled(d[lang == "ru" ? "progress.assetsSkipped_few" : "progress.assetsSkipped_other"],
               {{"n", 3}});
    // The line that it is done, then the notice under it.
    EXPECT_EQ(wait_for("return document.querySelector('[role=status] .message')?.textContent === " +
                           json(done).dump() + ";",
                       600),
              true)
        << execute("return document.querySelector('[role=status]')?.textContent ?? null;");
    const json strip = warning_notice();
    ASSERT_TRUE(strip.is_array()) << execute(
        "return document.querySelector('[role=status]')?.textContent ?? null;");
    EXPECT_EQ(strip[0], told);
    EXPECT_EQ(strip[1], d["common.retry"]);
    screenshot("window-modpack-skipped-" + lang + ".png");
    quit();
  }
}

// A version installed from the instances page is a whole instance at once: its view has Play,
// Share, the favourite star, its version line and, with a loader, its Mods tab; its settings
// tab is filled. Nothing waits for a visit to Home.
TEST_F(ShellE2E, AnInstanceInstalledFromTheInstancesPageHasItsWholeView) {
  const auto dict = [](const char* lang) {
    std::ifstream file(fs::path(VORN_UI_DICT_DIR) / (std::string(lang) + ".json"));
    return json::parse(file, nullptr, false);
  };
  struct Case {
    const char* language;
    const char* suffix;
    json texts;
  };
  const Case cases[] = {{"ru", "ru", dict("ru")}, {"en_US:en", "en", dict("en")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix);
    ASSERT_TRUE(c.texts.is_object());
    vorn::test::InstallMirror mirror;
    // Fabric for 1.21 beside the official services.
    mirror.server.serve_json("/meta.fabricmc.net/v2/versions",
                             {{"game", json::array({{{"version", "1.21"}, {"stable", true}}})}});
    mirror.server.serve_json(
        "/meta.fabricmc.net/v2/versions/loader/1.21",
        json::array({{{"loader", {{"version", "0.16.9"}, {"stable", true}}}}}));
    mirror.server.serve_json(
        "/meta.fabricmc.net/v2/versions/loader/1.21/0.16.9/profile/json",
        {{"id", "fabric-loader-0.16.9-1.21"},
         {"inheritsFrom", "1.21"},
         {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
         {"libraries", json::array({{{"name", "net.fabricmc:fabric-loader:0.16.9"},
                                     {"url", "https://maven.fabricmc.net/"}}})},
         {"type", "release"}});
    mirror.server.serve(
        "/maven.fabricmc.net/net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar",
        "fabric-loader-jar");
    mirror.publish();
    setenv("LANGUAGE", c.language, 1);
    launch();
    ASSERT_EQ(wait_for_page(), "DE Radarede");
    dismiss_whats_new();

    // Мои сборки → "Установить версию" → Fabric → 1.21.
    ASSERT_TRUE(click("nav.sidebar a[href=\"/instances\"]"));
    ASSERT_TRUE(click_when_enabled("[data-instances] [data-install]"));
    ASSERT_EQ(wait_for("return !!document.querySelector('#version-picker [data-kind=Fabric]');"),
              true)
        << execute("return document.querySelector('#version-picker')?.textContent ?? null;");
    ASSERT_TRUE(click("#version-picker [data-kind=Fabric]"));
    ASSERT_EQ(wait_for("return !!document.querySelector('[data-version=\"1.21-fabric\"]');"), true);
    ASSERT_TRUE(click("[data-version=\"1.21-fabric\"]"));
    ASSERT_TRUE(click("[data-choose]"));

    // The new row comes into the list when the install is done; it opens its view.
    const std::string new_row =
        "return [...document.querySelectorAll('[data-instances] [data-row]')]"
        ".find((r) => r.querySelector('[data-meta]')?.textContent.includes('Fabric · 1.21'))"
        "?.dataset.row ?? null;";
    const json row = wait_for(new_row, 1800);
    ASSERT_TRUE(row.is_string()) << execute(
        "return document.querySelector('[role=status]')?.textContent ?? null;");
    ASSERT_TRUE(click("[data-row=\"" + row.get<std::string>() + "\"] [data-open]"));
    ASSERT_EQ(wait_for("return !!document.querySelector('[data-view] [data-tab]');"), true);

    const json view = wait_for(
        "const v = document.querySelector('[data-view]');"
        "const text = (sel) => v.querySelector(sel)?.textContent.trim() ?? null;"
        "const play = text('[data-play]');"
        "return play === null ? null : {play, share: text('[data-share]'),"
        "  star: !!v.querySelector('[data-star]'), meta: text('[data-meta]'),"
        "  tabs: [...v.querySelectorAll('[data-tab]')].map((t) => t.dataset.tab)};");
    ASSERT_TRUE(view.is_object()) << "the view has no Play: "
                                  << execute(
                                         "return document.querySelector('[data-view]')"
                                         "?.textContent ?? null;");
    EXPECT_EQ(view["play"], c.texts.value("common.play", ""));
    EXPECT_EQ(view["share"], c.texts.value("export.share", ""));
    EXPECT_EQ(view["star"], true);
    EXPECT_TRUE(view["meta"].get<std::string>().starts_with("Fabric · 1.21 · ")) << view["meta"];
    EXPECT_EQ(view["tabs"],
              json::array({"mods", "updates", "shots", "worlds", "files", "settings"}));
    // A Fabric instance opens on its mods; its settings tab shows its settings.
    EXPECT_EQ(execute("return document.querySelector('[data-view] [data-tab=mods]')"
                      ".getAttribute('aria-selected');"),
              "true");
    screenshot(std::string("window-view-after-install-") + c.suffix + ".png");
    ASSERT_TRUE(click("[data-view] [data-tab=settings]"));
    EXPECT_EQ(wait_for("return !!document.querySelector('[data-settings] [data-discord]');"), true)
        << execute("return document.querySelector('[data-view] .body')?.textContent ?? null;");
    quit();
  }
}

// The doctor's dialog as the real window draws it, for a diagnosis delivered as the launcher
// delivers its "game-crashed" event.
TEST_F(ShellE2E, TheCrashDoctorDialogInTheRealWindow) {
  std::ifstream en_file(fs::path(VORN_UI_DICT_DIR) / "en.json");
  const json en = json::parse(en_file, nullptr, false);
  ASSERT_TRUE(en.is_object());
  std::string en_instance = en.value("doctor.instance", "");
  en_instance.replace(en_instance.find("{name}"), 6, "Minecraft 1.21");
  struct Case {
    const char* language;
    const char* shot;
    std::string instance;
  };
  for (const Case& c : {Case{"ru", "window-doctor-ru.png", "Сборка «Minecraft 1.21»"},
                        Case{"en_US:en", "window-doctor-en.png", en_instance}}) {
    SCOPED_TRACE(c.shot);
    setenv("LANGUAGE", c.language, 1);
    launch();
    ASSERT_EQ(wait_for_page(), "DE Radarede");
    ASSERT_EQ(wait_for("return !!document.querySelector('[data-home] [data-play]');"), true);
    json diagnosis = {{"rowId", "1.21"},
                      {"kind", "outOfMemory"},
                      {"title", ""},
                      {"explanation", ""},
                      {"modFile", nullptr},
                      {"modName", nullptr},
                      {"projectId", nullptr},
                      {"dependencyId", nullptr},
                      {"dependencyName", nullptr},
                      {"dependencyProjectId", nullptr},
                      {"modId", nullptr},
                      {"need", nullptr},
                      {"have", nullptr},
                      {"java", nullptr},
                      {"javaSource", nullptr},
                      {"javaPath", nullptr}};
    execute("window.__vornEvent('game-crashed', " + diagnosis.dump() + "); return 1;");
    EXPECT_EQ(wait_for("return document.querySelector('[data-doctor]')?.dataset.doctor ?? null;"),
              "outOfMemory");
    // The doctor names the instance that crashed.
    EXPECT_EQ(execute("return document.querySelector('[data-doctor-instance]')?.textContent;"),
              c.instance);
    screenshot(c.shot);
    quit();
  }
}

// After issue 16's doctor lands: a game that ends with an OutOfMemoryError opens the dialog.
TEST_F(ShellE2E, AGameThatRanOutOfMemoryOpensTheCrashDoctor) {
  vorn::test::InstallMirror mirror;
  publish_playable(mirror);
  launch();
  ASSERT_EQ(wait_for_page(), "DE Radarede");
  const json probe = invoke("doctor_last_crash", json::object());
  if (probe.value("error", "") == "Command doctor_last_crash not found")
    GTEST_SKIP() << "the crash doctor's commands are not in this build yet (doctor_last_crash: "
                 << probe.dump() << ")";
  // The game of 1.21 will run out of memory; the player picks 1.21, which installs and starts.
  vorn::test::set_fake_game_behaviour(
      mirror.games() / "home/1.21", 1, 200,
      "Exception in thread \"Render thread\" java.lang.OutOfMemoryError: Java heap space");
  ASSERT_EQ(wait_for("const b = document.querySelector('[data-play]');"
                     "return b?.dataset.play === 'pick' && !b.disabled;"),
            true);
  ASSERT_TRUE(click("[data-play]"));
  ASSERT_EQ(wait_for("return !!document.querySelector('[data-version=\"1.21\"]');"), true);
  ASSERT_TRUE(click("[data-version=\"1.21\"]"));
  ASSERT_TRUE(click("[data-choose]"));
  EXPECT_EQ(wait_for("return document.querySelector('[data-doctor]')?.dataset.doctor ?? null;"),
            "outOfMemory");
  EXPECT_EQ(execute("return document.querySelector('[data-doctor] .title')?.textContent;"),
            "Игре не хватило памяти");
  EXPECT_EQ(execute("return document.querySelector('[data-doctor-instance]')?.textContent;"),
            "Сборка «Minecraft 1.21»");
  EXPECT_EQ(
      execute("return document.querySelector('[data-doctor-action=memory]')?.textContent.trim();"),
      "Дать игре больше памяти");
  screenshot("window-doctor-oom-ru.png");
}

// A window of this test laid over the launcher's: the sidebar's figure draws nothing while
// nobody can see it, and draws again once the window shows.
TEST_F(ShellE2E, AFigureNobodyCanSeeDrawsNothing) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  launch();
  ASSERT_EQ(wait_for_page(), "DE Radarede");
  ASSERT_EQ(wait_for("return !!document.querySelector('[data-my-skin] [data-figure=\"3d\"]');"),
            true)
      << "the 3-D figure never came";
  // From here on the page counts its draw calls; a pointer moving over the window wakes the
  // figure (its head follows the pointer).
  execute(
      "for (const C of [WebGLRenderingContext, WebGL2RenderingContext])"
      "  for (const f of ['drawElements', 'drawArrays']) {"
      "    const own = C.prototype[f];"
      "    C.prototype[f] = function (...a) { window.__draws = (window.__draws ?? 0) + 1;"
      "      return own.apply(this, a); };"
      "  }"
      "return true;");
  const std::string wake =
      "window.dispatchEvent(new PointerEvent('pointermove', {clientX: 600 + 200 * Math.random(),"
      " clientY: 300})); return window.__draws ?? 0;";
  const std::string drawn = "return window.__draws ?? 0;";
  const std::string state =
      "return document.querySelector('[data-my-skin] [data-drawing]')?.dataset.drawing;";
  auto pump = [] {
    for (int i = 0; i < 50 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
  };
  json awake = execute(wake);
  EXPECT_EQ(wait_for("return (window.__draws ?? 0) > " + awake.dump() + ";"), true)
      << "awake, it draws";

  json rect = request("GET", session_ + "/window/rect").body["value"];
  GtkWidget* cover = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(cover), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(cover), rect["width"].get<int>() + 40,
                              rect["height"].get<int>() + 40);
  gtk_window_move(GTK_WINDOW(cover), rect["x"].get<int>() - 20, rect["y"].get<int>() - 20);
  gtk_widget_show(cover);
  pump();
  gdk_display_flush(gdk_display_get_default());
  json seen_state;
  for (int i = 0; i < kPatienceTenths && seen_state != "hidden"; ++i) {
    execute(wake);
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    seen_state = execute(state);
  }
  EXPECT_EQ(seen_state, "hidden") << "covered, the figure still counts as seen";
  const json covered = execute(drawn);
  // Woken while covered, it gets the frames it would draw in (the page goes on running them)
  // and draws in none.
  const std::string wake_then_frames =
      "const done = arguments[arguments.length - 1];"
      "window.dispatchEvent(new PointerEvent('pointermove', {clientX: 600 + 200 * Math.random(),"
      " clientY: 300})); requestAnimationFrame(() => requestAnimationFrame(() => done(1)));";
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(execute(wake_then_frames, true), 1);
    pump();
  }
  EXPECT_EQ(execute(drawn), covered) << "it drew while covered";

  gtk_widget_destroy(cover);
  pump();
  gdk_display_flush(gdk_display_get_default());
  bool again = false;
  for (int i = 0; i < kPatienceTenths && !again; ++i) {
    execute(wake);
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    again = execute(drawn).get<long>() > covered.get<long>();
  }
  EXPECT_TRUE(again) << "it never drew again once uncovered";
}

// The README's pictures of the screens, as the real window draws them over a library of three
// instances, a loopback catalogue (mods with an update, servers) and an offline nick.
TEST_F(ShellE2E, TheScreensInTheRealWindowForTheReadme) {
  vorn::test::LibraryHome lib;
  vorn::test::ModrinthFixture modrinth(lib.home);
  // Every https address lands on the loopback catalogue; what it does not know answers 404, so
  // the catalogue's pictures show their placeholders.
  modrinth.server.rewrite_hosts({"https://"}, lib.home.root() / "all-https.json");
  const json fabric_doc = {
      {"id", "1.21.4-fabric"},
      {"inheritsFrom", "1.21.4"},
      {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
      {"libraries", json::array({{{"name", "net.fabricmc:fabric-loader:0.16.5"}}})}};
  lib.install("1.21.4-fabric", fabric_doc);
  lib.install("1.20.1", {{"id", "1.20.1"}, {"type", "release"}});
  const auto summer = vorn::create_instance_copy("1.20.1", "Летние приключения", std::nullopt);
  const auto friends = vorn::create_instance_copy("1.20.1", "Хардкор с друзьями", std::nullopt);
  ASSERT_TRUE(summer && friends);
  ASSERT_TRUE(vorn::instances_favorite_add(friends->id));
  const std::int64_t now = std::time(nullptr);
  ASSERT_TRUE(vorn::record_play_start("1.21.4-fabric", now - 3600));
  ASSERT_TRUE(vorn::record_play_time("1.21.4-fabric", 7260));
  ASSERT_TRUE(vorn::record_play_start(summer->id, now - 86400 * 2));
  vorn::HomePersist settings;
  settings.nicks = {"Steve"};
  settings.selected_nick = "Steve";
  settings.selected_version_id = "1.21.4-fabric";
  ASSERT_TRUE(vorn::save_launcher_settings(settings));
  // The settings the transfer panel offers to take from the summer copy.
  vorn::test::write_text(summer->folder / "options.txt",
                         "key_key.jump:key.keyboard.space\nfov:0.5\n");
  vorn::test::write_text(summer->folder / "resourcepacks/Faithful.zip", "zip");
  vorn::test::write_text(summer->folder / "saves/Остров/level.dat", "nbt");

  // The catalogue's projects were all updated lately, so none is marked as abandoned.
  char lately[32];
  const std::time_t week_ago = now - 86400 * 7;
  std::strftime(lately, sizeof lately, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&week_ago));

  // Three mods of the Fabric instance, one of them with a newer version in the catalogue.
  const fs::path mods = lib.home_of("1.21.4-fabric") / "mods";
  const std::vector<std::string> games = {"1.21.4"};
  struct Mod {
    std::string project, title, file, id;
  };
  const Mod installed[] = {{"sodium", "Sodium", "sodium-fabric-0.6.0.jar", "0.6.0"},
                           {"iris", "Iris Shaders", "iris-fabric-1.8.0.jar", "1.8.0"},
                           {"fabric-api", "Fabric API", "fabric-api-0.110.jar", "0.110.0"}};
  for (std::uint32_t i = 0; i < std::size(installed); ++i) {
    const Mod& m = installed[i];
    const std::string bytes = vorn::test::mod_jar(m.project, 4096 * (i + 1), std::nullopt, i + 1);
    vorn::test::write_text(mods / m.file, bytes);
    modrinth.add({.id = m.id,
                  .project = m.project,
                  .file_name = m.file,
                  .bytes = bytes,
                  .date = "2024-05-01T10:00:00Z",
                  .game_versions = games,
                  .name = m.title + " 1.0"});
    modrinth.add_project({{"id", m.project},
                          {"slug", m.project},
                          {"title", m.title},
                          {"project_type", "mod"},
                          {"status", "approved"},
                          {"updated", lately},
                          {"icon_url", nullptr}});
  }
  modrinth.add({.id = "0.6.5",
                .project = "sodium",
                .file_name = "sodium-fabric-0.6.5.jar",
                .bytes = vorn::test::mod_jar("sodium", 9000, std::nullopt, 9),
                .date = "2024-11-01T10:00:00Z",
                .game_versions = games,
                .name = "Sodium 0.6.5",
                .changelog = "Renders water faster."});

  // The catalogue's answers, in English as the catalogue writes them: a page of mods with their
  // tags, and the servers.
  auto hit = [](const std::string& id, const std::string& title, const std::string& text,
                std::uint64_t downloads, json categories) {
    return json{{"project_id", id},
                {"slug", id},
                {"title", title},
                {"description", text},
                {"author", "jellysquid3"},
                {"icon_url", "https://cdn.modrinth.com/data/" + id + "/icon.png"},
                {"downloads", downloads},
                {"follows", downloads / 90},
                {"display_categories", categories},
                {"date_modified", "2026-12-20T10:00:00Z"},
                {"gallery", json::array()}};
  };
  const json mod_hits = {
      {"hits", json::array({hit("sodium", "Sodium",
                                "A modern rendering engine that makes the world draw much faster.",
                                61234567, {"optimization"}),
                            hit("iris", "Iris Shaders", "Shaders that work together with Sodium.",
                                41234567, {"decoration", "optimization"}),
                            hit("lithium", "Lithium", "Speeds up physics, mobs and block ticks.",
                                31234567, {"optimization"}),
                            hit("jei", "Just Enough Items", "Every item's recipe at hand.",
                                21234567, {"utility", "management"})})},
      {"total_hits", 4},
      {"offset", 0},
      {"limit", 20}};
  const json datapack_hits = {
      {"hits", json::array({hit("terralith", "Terralith",
                                "Explore almost 100 new biomes, made with vanilla blocks alone.",
                                9234567, {"worldgen"})})},
      {"total_hits", 1},
      {"offset", 0},
      {"limit", 20}};
  modrinth.server.handle(
      vorn::test::ModrinthFixture::api("/search"),
      [=](const httplib::Request& req, httplib::Response& res) {
        const bool datapacks = req.get_param_value("facets").find("datapack") != std::string::npos;
        res.set_content((datapacks ? datapack_hits : mod_hits).dump(), "application/json");
      });
  // A data pack for the summer copy, which has two worlds to put it into.
  modrinth.add({.id = "2.5.8",
                .project = "terralith",
                .file_name = "Terralith_1.20_v2.5.8.zip",
                .bytes = "zip",
                .loaders = {"datapack"},
                .game_versions = {"1.20.1"}});
  vorn::test::write_text(summer->folder / "saves/Дом у реки/level.dat", "nbt");
  modrinth.server.serve_json(
      vorn::test::ModrinthFixture::api("/tag/category"),
      json::array(
          {{{"name", "optimization"},
            {"project_type", "mod"},
            {"header", "categories"},
            {"icon", ""}},
           {{"name", "utility"}, {"project_type", "mod"}, {"header", "categories"}, {"icon", ""}},
           {{"name", "decoration"},
            {"project_type", "mod"},
            {"header", "categories"},
            {"icon", ""}}}));
  modrinth.server.serve_json(vorn::test::ModrinthFixture::api("/tag/game_version"),
                             json::array({{{"version", "1.21.4"}, {"version_type", "release"}},
                                          {{"version", "1.20.1"}, {"version_type", "release"}}}));
  auto server_hit = [](const std::string& id, const std::string& name, std::uint64_t players) {
    return json{
        {"project_id", id},
        {"id", id},
        {"slug", id},
        {"name", name},
        {"summary", "Survival with friends, clans and a fair economy."},
        {"description", "Join us, it is **fun** here!"},
        {"icon_url", "https://cdn.modrinth.com/data/" + id + "/icon.png"},
        {"display_categories", json::array({"smp", "economy"})},
        {"categories", json::array({"smp", "economy", "offline-mode"})},
        {"minecraft_java_server",
         {{"address", id + ".example.net"},
          {"ping", {{"data", {{"players_online", players}, {"players_max", 500}}}}},
          {"content",
           {{"kind", "vanilla"}, {"supported_game_versions", json::array({"1.20.1", "1.21.4"})}}}}},
        {"minecraft_server", {{"region", "europe"}, {"languages", json::array({"ru", "en"})}}},
        {"gallery", json::array()},
        {"link_urls", json::object()}};
  };
  json quiet = server_hit("quiet", "Тихая долина", 87);
  quiet["minecraft_server"]["region"] = "north_america";  // named in the player's language
  const json servers = json::array({server_hit("craftland", "CraftLand", 1234), quiet});
  modrinth.server.serve_json(vorn::test::ModrinthFixture::api3("/search"),
                             {{"hits", servers}, {"total_hits", 2}});
  modrinth.server.serve_json(vorn::test::ModrinthFixture::api3("/project/craftland"), servers[0]);

  struct Case {
    const char* language;
    const char* gtk_theme;
    const char* suffix;  // the pictures' names end in it
    bool russian;
  };
  for (const Case& c :
       {Case{"ru", "Adwaita:dark", "ru", true}, Case{"en_US:en", "Adwaita", "en", false}}) {
    SCOPED_TRACE(c.suffix);
    setenv("LANGUAGE", c.language, 1);
    setenv("GTK_THEME", c.gtk_theme, 1);
    launch();
    ASSERT_EQ(wait_for_page(), "DE Radarede");
    dismiss_whats_new();
    const std::string s = c.suffix;
    auto shot_when = [&](const std::string& ready, const std::string& name) {
      EXPECT_EQ(wait_for("return !!document.querySelector(" + json(ready).dump() + ");"), true)
          << name << ": "
          << execute(
                 "return document.querySelector('main, .page')?.textContent?.slice(0, 400) ?? "
                 "null;");
      // Pictures that cannot load give way to their placeholders once they have failed.
      EXPECT_EQ(wait_for("return [...document.images].every((i) => i.complete);"), true) << name;
      screenshot(name);
    };

    ASSERT_TRUE(click("nav.sidebar a[href=\"/mods\"]"));
    shot_when("[data-hit=sodium]", "catalog-" + s + ".png");
    if (c.russian) {
      // A data pack installed into an instance without a loader asks for its world.
      ASSERT_TRUE(click("[data-target] [aria-haspopup=listbox]"));
      ASSERT_EQ(wait_for("return !!document.querySelector('[role=listbox] [role=option]');"), true);
      ASSERT_EQ(execute("const o = [...document.querySelectorAll('[role=listbox] [role=option]')]"
                        ".find((e) => e.textContent.includes('Летние приключения'));"
                        "o?.click(); return !!o;"),
                true);
      ASSERT_TRUE(click("[data-catalog] [data-type=datapack]"));
      ASSERT_EQ(wait_for("return !!document.querySelector('[data-hit=terralith] [data-install]');"),
                true);
      ASSERT_TRUE(click("[data-hit=terralith] [data-install]"));
      shot_when("#world-picker [data-world]", "catalog-world-ru.png");
      ASSERT_TRUE(click("#world-picker .actions .ui-btn"));
      ASSERT_TRUE(click("[data-catalog] [data-type=mod]"));
      ASSERT_TRUE(click("[data-target] [aria-haspopup=listbox]"));
      ASSERT_EQ(wait_for("return !!document.querySelector('[role=listbox] [role=option]');"), true);
      ASSERT_EQ(execute("const o = [...document.querySelectorAll('[role=listbox] [role=option]')]"
                        ".find((e) => e.textContent.includes('Fabric 1.21.4'));"
                        "o?.click(); return !!o;"),
                true);
    }
    // The server filters the previous language left behind give way to this language's own.
    execute("localStorage.removeItem('servers-filters'); return 1;");
    ASSERT_TRUE(click("nav.sidebar a[href=\"/servers\"]"));
    shot_when("[data-server=craftland]", "servers-" + s + ".png");
    if (c.russian) {
      ASSERT_TRUE(click("[data-server=craftland] .name"));
      shot_when("[data-server-page=craftland] .page-card", "server-page-ru.png");
    }
    ASSERT_TRUE(click("nav.sidebar a[href=\"/instances\"]"));
    shot_when("[data-instances] [data-row]", "instances-" + s + ".png");
    ASSERT_TRUE(click("[data-row=\"1.21.4-fabric\"] [data-open]"));
    shot_when("[data-mods] [data-mod]", std::string("instance-mods-") + s + ".png");
    ASSERT_TRUE(click("[data-view] [data-tab=updates]"));
    shot_when("[data-item=\"mods/sodium-fabric-0.6.0.jar\"]", "instance-updates-" + s + ".png");
    if (c.russian) {
      ASSERT_TRUE(click("[data-view] [data-share]"));
      shot_when("#export-panel [data-pick]", "export-ru.png");
      ASSERT_TRUE(click("#export-panel [data-export-close]"));
      ASSERT_EQ(wait_for("return !document.querySelector('#export-panel');"), true);
      ASSERT_TRUE(click("[data-view] [data-transfer]"));
      ASSERT_EQ(
          wait_for("return !!document.querySelector('#transfer-panel [data-transfer-source]');"),
          true);
      ASSERT_TRUE(click("#transfer-panel [data-transfer-source]"));
      ASSERT_EQ(wait_for("return !!document.querySelector('[role=listbox] [role=option]');"), true);
      ASSERT_TRUE(click("[role=listbox] [role=option]"));
      shot_when("#transfer-panel [data-transfer-parts]", "transfer-ru.png");
      execute(
          "document.querySelector('#transfer-panel [data-transfer-close]')?.click(); return 1;");
    }
    ASSERT_TRUE(click("nav.sidebar .account"));
    ASSERT_TRUE(click(".menu [role=menuitem]:last-child"));
    shot_when("[data-accounts] [data-add-title]",
              c.russian ? "accounts-ru.png" : "accounts-en-light.png");
    // The skins screen opens from the sidebar's figure; a link to it does the same.
    execute(
        "const a = document.createElement('a'); a.href = '/skins'; document.body.append(a);"
        "a.click(); a.remove(); return 1;");
    shot_when(".skins-page canvas", "skins-" + s + ".png");
    quit();
  }

  // The home screen in two of the other languages.
  for (const char* language : {"de", "ja"}) {
    SCOPED_TRACE(language);
    setenv("LANGUAGE", language, 1);
    setenv("GTK_THEME", "Adwaita:dark", 1);
    launch();
    ASSERT_EQ(wait_for_page(), "DE Radarede");
    dismiss_whats_new();
    EXPECT_EQ(wait_for("return !!document.querySelector('[data-home] [data-recent]');"), true);
    screenshot(std::string("home-") + language + ".png");
    quit();
  }
}

// Where a player trips, in the real window over a loopback catalogue: a server list that failed,
// worded in the player's language and tried again; a server's region by its name; a
// description's picture that cannot load; the Java tab with nothing to check yet and its list's
// notes; focus that stays inside the settings dialog; the skins screen's moves.
TEST_F(ShellE2E, FailedListsAndSmallThingsInTheRealWindow) {
  std::ifstream en_file(fs::path(VORN_UI_DICT_DIR) / "en.json");
  const json en = json::parse(en_file, nullptr, false);
  ASSERT_TRUE(en.is_object());
  vorn::test::LibraryHome lib;
  vorn::test::ModrinthFixture modrinth(lib.home);
  // What the loopback catalogue does not know answers 404: its pictures never load.
  modrinth.server.rewrite_hosts({"https://"}, lib.home.root() / "all-https.json");
  lib.install("1.21.4-fabric", {{"id", "1.21.4-fabric"},
                                {"inheritsFrom", "1.21.4"},
                                {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"}});
  vorn::HomePersist settings;
  settings.nicks = {"Steve"};
  settings.selected_nick = "Steve";
  settings.selected_version_id = "1.21.4-fabric";
  ASSERT_TRUE(vorn::save_launcher_settings(settings));

  // The server catalogue answers 400 until the test lets it answer.
  std::atomic<bool> servers_down{true};
  const json server = {
      {"project_id", "craftland"},
      {"id", "craftland"},
      {"slug", "craftland"},
      {"name", "CraftLand"},
      {"summary", "Survival with friends, clans and a fair economy."},
      {"icon_url", "https://cdn.modrinth.com/data/craftland/icon.png"},
      {"display_categories", json::array({"smp"})},
      {"categories", json::array({"smp", "offline-mode"})},  // the offline player sees it
      {"minecraft_java_server",
       {{"address", "craftland.example.net"},
        {"ping", {{"data", {{"players_online", 1234}, {"players_max", 500}}}}},
        {"content", {{"kind", "vanilla"}, {"supported_game_versions", json::array({"1.21.4"})}}}}},
      {"minecraft_server", {{"region", "north_america"}, {"languages", json::array({"en"})}}},
      {"gallery", json::array()},
      {"link_urls", json::object()}};
  modrinth.server.handle(vorn::test::ModrinthFixture::api3("/search"), [&](const httplib::Request&,
                                                                           httplib::Response& res) {
    if (servers_down) {
      res.status = 400;
      res.set_content(R"({"error":"invalid_input"})", "application/json");
      return;
    }
    res.set_content(json{{"hits", json::array({server})}, {"total_hits", 1}}.dump(),
                    "application/json");
  });
  // A mod whose description shows a picture from a host that never answers.
  modrinth.server.serve_json(
      vorn::test::ModrinthFixture::api("/search"),
      {{"hits", json::array({{{"project_id", "iris"},
                              {"slug", "iris"},
                              {"title", "Iris Shaders"},
                              {"description", "Shaders that work together with Sodium."},
                              {"author", "coderbot"},
                              {"downloads", 41234567},
                              {"follows", 23456},
                              {"display_categories", json::array({"optimization"})},
                              {"date_modified", "2026-12-20T10:00:00Z"},
                              {"gallery", json::array()}}})},
       {"total_hits", 1},
       {"offset", 0},
       {"limit", 20}});
  modrinth.add_project(
      {{"id", "iris"},
       {"slug", "iris"},
       {"title", "Iris Shaders"},
       {"description", "Shaders that work together with Sodium."},
       {"body",
        "![Закат над водой](https://cdn.modrinth.com/data/iris/images/sunset.png)\n\n"
        "Iris — мод для шейдеров, который работает вместе с Sodium."},
       {"project_type", "mod"},
       {"status", "approved"},
       {"updated", "2026-12-20T10:00:00Z"},
       {"loaders", json::array({"fabric"})},
       {"game_versions", json::array({"1.21.4"})}});

  struct Case {
    const char* language;
    const char* gtk_theme;
    const char* suffix;
    std::string error, retry, region, check_none;
  };
  std::string en_error = en.value("err.modrinthCode", "");
  en_error.replace(en_error.find("{code}"), 6, "400");
  const Case cases[] = {
      {"ru", "Adwaita:dark", "ru", "Modrinth ответил 400", "Повторить", "Северная Америка",
       "Пока нечего проверять: лаунчер ещё не скачал ни одной Java."},
      {"en_US:en", "Adwaita", "en", en_error, en.value("common.retry", ""),
       en.value("server.region.north_america", ""), en.value("settings.java.checkNone", "")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    const std::string s = c.suffix;
    servers_down = true;
    setenv("LANGUAGE", c.language, 1);
    setenv("GTK_THEME", c.gtk_theme, 1);
    launch();
    ASSERT_EQ(wait_for_page(), "DE Radarede");
    dismiss_whats_new();
    const auto text_of = [&](const std::string& selector) {
      return execute("return document.querySelector(" + json(selector).dump() +
                     ")?.textContent.trim() ?? null;");
    };

    // The failed list, then the same page asked again.
    execute("localStorage.removeItem('servers-filters'); return 1;");
    ASSERT_TRUE(click("nav.sidebar a[href=\"/servers\"]"));
    ASSERT_EQ(wait_for("return !!document.querySelector('[data-servers-screen] [data-error]');"),
              true);
    EXPECT_EQ(text_of("[data-servers-screen] [data-error] .text"), c.error);
    EXPECT_EQ(text_of("[data-servers-screen] [data-error-retry]"), c.retry);
    screenshot("servers-failed-" + s + ".png");
    servers_down = false;
    ASSERT_TRUE(click("[data-servers-screen] [data-error-retry]"));
    ASSERT_EQ(wait_for("return !!document.querySelector('[data-server=craftland]');"), true)
        << text_of("[data-servers-screen]");
    EXPECT_EQ(execute("return !!document.querySelector('[data-servers-screen] [data-error]');"),
              false);
    EXPECT_EQ(text_of("[data-server=craftland] [data-tag-region]"), c.region);

    // A description's picture that cannot load shows the kit's placeholder.
    ASSERT_TRUE(click("nav.sidebar a[href=\"/mods\"]"));
    ASSERT_EQ(wait_for("return !!document.querySelector('[data-hit=iris] .title');"), true);
    ASSERT_TRUE(click("[data-hit=iris] .title"));
    EXPECT_EQ(
        wait_for(
            "return !!document.querySelector('[data-project] [data-body] [data-picture-none]');"),
        true)
        << text_of("[data-project]");
    EXPECT_EQ(execute("return document.querySelectorAll('[data-project] [data-body] img').length;"),
              0);
    EXPECT_EQ(execute("return document.querySelector('[data-body] [data-picture-none]')"
                      "?.getAttribute('aria-label');"),
              "Закат над водой");
    screenshot("project-body-" + s + ".png");

    // Settings, Java: nothing to check yet, and the list's notes are the list's own.
    ASSERT_TRUE(click("nav.sidebar .settings"));
    ASSERT_EQ(wait_for("return !!document.querySelector('#settings-dialog [data-tab=java]');"),
              true);
    ASSERT_TRUE(click("#settings-dialog [data-tab=java]"));
    ASSERT_EQ(wait_for("return !!document.querySelector('[data-java-check]');"), true);
    EXPECT_EQ(execute("return document.querySelector('[data-java-check]').disabled;"), true);
    EXPECT_EQ(text_of("[data-java-check-none]"), c.check_none);
    execute(
        "document.querySelector('[data-select=gc]').scrollIntoView({block: 'center'});"
        "return 1;");
    wait_for(
        "const r = document.querySelector('[data-select=gc]').getBoundingClientRect();"
        "return r.top >= 0 && r.bottom <= innerHeight;");
    // As a pointer press would, the click leaves the button focused.
    execute("document.querySelector('[data-select=gc]').focus(); return 1;");
    ASSERT_TRUE(click("[data-select=gc]"));
    ASSERT_EQ(wait_for("return !!document.querySelector('#settings-dialog [role=listbox] .note');"),
              true);
    EXPECT_EQ(
        execute("return [...document.querySelectorAll('#settings-dialog [role=listbox] .note')]"
                ".filter((n) => { const cs = getComputedStyle(n);"
                "  return cs.backgroundColor !== 'rgba(0, 0, 0, 0)' || cs.paddingTop !== '0px'; })"
                ".length;"),
        0);
    // Focus goes round the dialog, never onto the screen behind it.
    execute(
        "if (document.querySelector('#settings-dialog [role=listbox]'))"
        "  document.querySelector('[data-select=gc]').click();"
        "return 1;");
    ASSERT_EQ(wait_for("return !document.querySelector('#settings-dialog [role=listbox]');"), true);
    // The view's snapshot leaves out an open list inside the dialog's scrolled part: the picture
    // is taken with it closed.
    screenshot("settings-java-" + s + ".png");
    execute(
        "window.__left = [];"
        "document.addEventListener('focusin', (e) => {"
        "  if (!document.querySelector('#settings-dialog')?.contains(e.target))"
        "    window.__left.push(e.target.outerHTML.slice(0, 80)); });"
        "window.__seen = new Set();"
        "document.addEventListener('focusin', (e) => window.__seen.add(e.target));"
        "return 1;");
    const json tabbable = execute(
        "return document.querySelector('#settings-dialog').querySelectorAll('button, input, "
        "a[href]').length;");
    ASSERT_TRUE(tabbable.is_number());
    press("\uE004", tabbable.get<int>() + 5);
    press("\uE004", tabbable.get<int>() + 5, true);
    EXPECT_EQ(execute("return window.__left;"), json::array());
    EXPECT_GT(execute("return window.__seen.size;").get<int>(), 3);
    EXPECT_EQ(execute("return document.querySelector('#settings-dialog')"
                      ".contains(document.activeElement);"),
              true);
    press("\uE00C");
    ASSERT_EQ(wait_for("return !document.querySelector('#settings-dialog');"), true);

    // The skins screen's four moves: rows of equal length.
    execute(
        "const a = document.createElement('a'); a.href = '/skins'; document.body.append(a);"
        "a.click(); a.remove(); return 1;");
    ASSERT_EQ(wait_for("return document.querySelectorAll('[data-moves] .ui-btn').length === 4;"),
              true);
    const json rows = execute(
        "const rows = new Map();"
        "for (const b of document.querySelectorAll('[data-moves] .ui-btn')) {"
        "  const top = Math.round(b.getBoundingClientRect().top);"
        "  rows.set(top, (rows.get(top) ?? 0) + 1); }"
        "return [...rows.values()];");
    ASSERT_TRUE(rows.is_array() && !rows.empty()) << rows.dump();
    for (const auto& n : rows) EXPECT_EQ(n, rows.front()) << rows.dump();
    quit();
  }
}
