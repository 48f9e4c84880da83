// The real launcher window under Xvfb, driven through WebKitWebDriver: the page loads from the
// embedded files, the window is fitted, and a command makes the round trip through the bridge.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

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
    for (const char* d : {"home", "home/.local/share", "home/.cache", "home/.config", "run"})
      fs::create_directories(root_ / d);
    fs::permissions(root_ / "run", fs::perms::owner_all);
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "home/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "home/.cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "home/.config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    // The launcher's start-up update check must never reach the maker's server.
    std::ofstream(root_ / "url-rewrites.json")
        << R"([{"from": "https://update.deradarede.ru/", "to": "http://127.0.0.1:9/"}])";
    setenv("VORN_URL_REWRITES", (root_ / "url-rewrites.json").c_str(), 1);

    port_ = free_port();
    const std::string port_arg = "--port=" + std::to_string(port_);
    char* argv[] = {const_cast<char*>("WebKitWebDriver"), const_cast<char*>(port_arg.c_str()),
                    nullptr};
    ASSERT_EQ(posix_spawn(&driver_, "/usr/bin/WebKitWebDriver", nullptr, nullptr, argv, environ),
              0);
    base_ = "http://127.0.0.1:" + std::to_string(port_);
    for (int i = 0; i < 100 && request("GET", base_ + "/status", nullptr, 2).status != 200; ++i)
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

  void TearDown() override {
    if (!session_.empty()) request("DELETE", session_, nullptr, 10);
    if (driver_ > 0) {
      kill(driver_, SIGTERM);
      waitpid(driver_, nullptr, 0);
    }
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

  // Waits until the root page has asked its first question; its state and text.
  json wait_for_page() {
    json state;
    for (int i = 0; i < 150; ++i) {
      state = execute(
          "const el = document.querySelector('#bridge-answer');"
          "return el ? [el.dataset.state, el.textContent] : null;");
      if (state.is_array() && state[0] != "pending") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return state;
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

  static bool ends_within_10s(int pid) {
    for (int i = 0; i < 100; ++i) {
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

  // The launcher's data root in the temporary home (not portable: the build folder has no data).
  fs::path data_root() const { return root_ / "home/.local/share/DERadarede"; }

  std::string launcher_;
  fs::path root_;
  int port_ = 0;
  pid_t driver_ = -1;
  std::string base_, session_;
};

TEST_F(ShellE2E, WindowShowsTheEmbeddedPageAndTheBridgeAnswers) {
  // The root page asks the launcher one question as soon as it runs.
  const json state = wait_for_page();
  ASSERT_TRUE(state.is_array()) << "the page never rendered";
  EXPECT_TRUE(state[0] == "ok" || state[0] == "error") << state.dump();
  EXPECT_FALSE(state[1].get<std::string>().empty());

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

  // Leaving the application's origin is refused.
  execute("location.href = 'https://example.invalid/';");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(execute("return location.href;"), "vorn://app/");

  // The web view keeps its data in "webview" inside the data root.
  bool webview_dir = false;
  for (const auto& e : fs::recursive_directory_iterator(root_ / "home"))
    if (e.is_directory() && e.path().filename() == "webview") webview_dir = true;
  EXPECT_TRUE(webview_dir);

  Reply shot = request("GET", session_ + "/screenshot");
  ASSERT_EQ(shot.status, 200);
  const std::string png = base64_decode(shot.body["value"].get<std::string>());
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  const char* dir = std::getenv("VORN_SHOT_DIR");
  std::ofstream(fs::path(dir ? dir : ".") / "shell_e2e.png", std::ios::binary) << png;

  // The title bar's close with no game running and closeToTray off ends the program.
  const int launcher = launcher_pid();
  ASSERT_GT(launcher, 0);
  // The page goes away with the window, so this call may fail on the driver's side.
  execute_raw(
      "window.webkit.messageHandlers.invoke.postMessage({id: 2, cmd: 'plugin:window|close', args: "
      "{}});"
      "return 1;");
  EXPECT_TRUE(ends_within_10s(launcher)) << "the launcher kept running after its window closed";
}

TEST_F(ShellE2E, FirstLogEntryIsTheStartLine) {
  ASSERT_TRUE(wait_for_page().is_array());
  std::ifstream log(data_root() / "launcher/logs/latest.log");
  std::string first;
  ASSERT_TRUE(std::getline(log, first)) << "no latest.log";
  const auto close = first.find("] ");
  ASSERT_TRUE(first.starts_with("[") && close != std::string::npos) << first;
  EXPECT_EQ(first.substr(close + 2), "Старт лаунчера 1.0.3");
}

TEST_F(ShellE2E, StartUpChecksForALauncherUpdate) {
  ASSERT_TRUE(wait_for_page().is_array());
  const std::string wanted = "Обновление лаунчера: не смог проверить — ";
  std::string text;
  for (int i = 0; i < 100 && text.find(wanted) == std::string::npos; ++i) {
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
  ASSERT_TRUE(wait_for_page().is_array());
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
  ASSERT_TRUE(wait_for_page().is_array());
  const int launcher = launcher_pid();
  ASSERT_GT(launcher, 0);
  // The page records the tray-play events it receives.
  execute(
      "const deliver = window.__vornEvent; window.__trayPlays = [];"
      "window.__vornEvent = (n, p) => { if (n === 'tray-play') window.__trayPlays.push(p);"
      "  deliver(n, p); }; return 1;");

  // Before the interface has sent anything: the built-in Russian labels.
  std::optional<MenuNode> menu;
  for (int i = 0; i < 50 && !menu; ++i) {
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
  for (int i = 0; i < 50; ++i) {
    plays = execute("return window.__trayPlays;");
    if (plays.is_array() && !plays.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(plays, json::array({"c0123456789abcdef"}));

  // Quit with no game running ends the program.
  tray_click(launcher, menu->children[4].id);
  EXPECT_TRUE(ends_within_10s(launcher)) << "tray-quit did not end the launcher";
}

TEST_F(ShellE2E, CloseToTrayHidesAndTheTrayIconBringsTheWindowBack) {
  ASSERT_TRUE(wait_for_page().is_array());
  const int launcher = launcher_pid();
  ASSERT_GT(launcher, 0);
  fs::create_directories(data_root() / "launcher/settings");
  std::ofstream(data_root() / "launcher/settings/config.properties") << "closeToTray=true\n";

  const auto wait_visibility = [&](const std::string& want) {
    json state;
    for (int i = 0; i < 50; ++i) {
      state = execute("return document.visibilityState;");
      if (state == want) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return state;
  };
  EXPECT_EQ(invoke("plugin:window|close", json::object())["ok"], true);
  EXPECT_EQ(wait_visibility("hidden"), "hidden");
  EXPECT_TRUE(process_alive(launcher));

  // A left click on the icon: the host calls Activate.
  GVariant* r = tray_call(launcher, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                          g_variant_new("(ii)", 0, 0));
  ASSERT_NE(r, nullptr);
  g_variant_unref(r);
  EXPECT_EQ(wait_visibility("visible"), "visible");
}

TEST_F(ShellE2E, PageDialogsBecomeNativeDialogs) {
  ASSERT_TRUE(wait_for_page().is_array());
  // alert returns at once; confirm gives a promise of the player's answer.
  EXPECT_EQ(execute("return typeof alert('Проверка');"), "undefined");
  EXPECT_EQ(execute("return confirm('Точно?') instanceof Promise;"), true);
  EXPECT_EQ(execute("return typeof window.webkit.messageHandlers.dialog;"), "object");
}

}  // namespace
