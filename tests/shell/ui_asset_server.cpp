// Serves the embedded interface on a loopback port exactly as the shell's application scheme
// does (the same table, lookup, types and policy), for the browser tests. Prints "port N" once it
// listens and stops when its standard input closes.
#include <httplib.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "launcher/app/ui_files.h"

int main() {
  const vorn::EmbeddedUi ui = vorn::embedded_ui();
  httplib::Server server;
  server.Get(".*", [&ui](const httplib::Request& req, httplib::Response& res) {
    vorn::UiResponse r = vorn::serve_ui_file(ui, req.path);
    res.status = r.status;
    for (const auto& [k, v] : r.headers)
      if (k != "Content-Type") res.set_header(k, v);
    res.set_content(std::move(r.body), r.content_type.c_str());
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::printf("port %d\n", port);
  std::fflush(stdout);
  std::thread watcher([&server] {
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    server.stop();
  });
  server.listen_after_bind();
  watcher.join();
  return 0;
}
