/*
 * Builds the trap for stray requests once per process, under a call_once. An inherited fallback
 * variable ends the work early. Otherwise a static RefusingPort claims a port, a rules file naming
 * it goes into its temporary folder, the variable is exported, and the endpoints reload. g_port is
 * set last, so refusing_base_url answers only after all of that has succeeded.
 */
#include "support/network_guard.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/endpoints.h"
#include "support/temp_home.h"

namespace vorn::test {
namespace {

constexpr const char* kVariable = "VORN_URL_REWRITES_FALLBACK";

// Held for the life of the process: bound, so no one else takes the port, and never listening,
// so every connection to it is refused at once.
struct RefusingPort {
  int fd = -1;
  int port = 0;
  std::filesystem::path dir;

  RefusingPort() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is still zero, so bind lets the kernel pick a free one; getsockname then
    // writes that choice back into addr for the line below.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("network guard: no loopback port");
    port = ntohs(addr.sin_port);
  }
  ~RefusingPort() {
    if (fd >= 0) ::close(fd);
    // With an error_code, a folder that cannot be removed does not throw out of the destructor.
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
};

RefusingPort* g_port = nullptr;

}  // namespace

void keep_loopback_off_proxies() {
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    const char* current = std::getenv(name);
    std::string value = current ? current : "";
    if (value.find("127.0.0.1") != std::string::npos) continue;
    value = value.empty() ? "127.0.0.1" : value + ",127.0.0.1";
    setenv(name, value.c_str(), 1);
  }
}

void guard_network() {
  static std::once_flag once;
  std::call_once(once, [] {
    keep_loopback_off_proxies();
    // An empty value counts as unset. On this return g_port stays null.
    if (const char* set = std::getenv(kVariable); set && *set) return;
    // Constructed only when this line is reached, and destroyed at normal exit, which frees the
    // port and deletes the folder.
    static RefusingPort port;
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorn-net-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("network guard: mkdtemp failed");
    port.dir = tmpl;
    const std::string closed = port.base();
    // Loopback fixtures are reached as they are; everything else lands on the closed port.
    const auto rules = nlohmann::json::array({
        {{"from", "http://127.0.0.1:"}, {"to", "http://127.0.0.1:"}},
        {{"from", "https://127.0.0.1:"}, {"to", "https://127.0.0.1:"}},
        {{"from", "http://"}, {"to", closed + "/http/"}},
        {{"from", "https://"}, {"to", closed + "/https/"}},
    });
    const auto file = write_text(port.dir / "fallback-rewrites.json", rules.dump(2));
    setenv(kVariable, file.c_str(), 1);
    core::endpoints::reload_rewrites();
    g_port = &port;
  });
}

std::string refusing_base_url() {
  return g_port ? g_port->base() : std::string();
}

}  // namespace vorn::test
