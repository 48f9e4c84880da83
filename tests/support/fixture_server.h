#pragma once
// A scriptable loopback web server for tests and benchmarks (cpp-httplib on 127.0.0.1, a free
// port picked by the system). Remote services are never reached: a test serves responses shaped
// like the real ones here and points the launcher at them with VORN_URL_REWRITES.
//
//   vorn::test::TempHome home;
//   vorn::test::FixtureServer server;                      // listening once constructed
//   server.rewrite_hosts({"https://piston-meta.mojang.com/"}, home);
//   server.serve("/piston-meta.mojang.com/mc/game/version_manifest_v2.json", body);
//   // ... the code under test asks https://piston-meta.mojang.com/mc/game/... and gets `body`.
//
// Routes
//   serve(path, body, status = 200, headers = {})   any method; path without the query string,
//                                                   or with it to match one exact query first
//   serve_json(path, json, status = 200)            Content-Type: application/json
//   handle(path, fn)                                fn(const httplib::Request&, httplib::Response&)
//   remove(path)
//   An unknown path answers 404 "not found" (and is still logged).
//
// Behaviour of a route (set after or before serve; `times` = how many next requests, kEvery
// = all of them)
//   fail_next(path, n, status = 500)   the next n requests answer `status` with body "fail"
//   truncate(path, times)              sends the headers with the full Content-Length, then half
//                                      of the body, then closes the connection
//   corrupt(path, times)               same length, bytes flipped (a wrong SHA-1)
//   drop_connection(path, times)       sends the headers, then closes before any body byte
//   delay(path, ms)                    waits before answering (every request)
//   throttle(path, chunk_bytes, ms)    sends the body in chunks with a pause between them
//   chunked(path)                      no Content-Length (chunked transfer encoding)
//   Faults are applied in the order they were queued: fail_next first, then the others.
//   Waits end early when the server stops, so a stalled route never holds a test up.
//
// Observing
//   requests()              copy of the log: method, path, target (path + query), lower-case
//                           headers, body, in arrival order
//   requests(path)          the same, filtered by path
//   hits(path)              how many requests reached path
//   clear_requests()
//   in_flight()             requests being answered right now (until their body is sent)
//   max_in_flight()         the most seen at once since start or reset_max_in_flight()
//   bytes_sent()            body bytes written to clients (all routes)
//   connections()           connections accepted since start or reset_connections()
//
// Addresses
//   port(), base_url()      "http://127.0.0.1:PORT" (https:// when started with tls)
//   url(path)               base_url() + path
//   mirror_path(url)        "https://host/a/b" -> "/host/a/b": where a rewritten URL lands
//   rewrite_hosts(prefixes, home)   writes <home.root()>/url-rewrites.json mapping each
//                           "https://host/..." prefix to url("/host/..."), sets
//                           VORN_URL_REWRITES through home.set_env and reloads the rules;
//                           the rules of other servers already in the file stay, after these
//   rewrite_hosts(prefixes, file)   the same into `file`, with setenv (caller restores)
//   Whatever no rule names goes to a refusing port (support/network_guard.h).
//   Either way the cached rules are dropped again when the server is destroyed.
//
// TLS: FixtureServer(FixtureServer::Options{.tls = true}) serves HTTPS with a certificate made
// at start-up for IP 127.0.0.1 (openssl command); ca_file() is the file to trust, e.g.
// home.set_env("VORN_TLS_CA_FILE", server.ca_file().string()).
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vorn::test {

class TempHome;

struct RecordedRequest {
  std::string method;
  std::string path;                            // without the query string
  std::string target;                          // as sent: path and query
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;

  // The header's value, or "" when absent; the name in any case.
  std::string header(std::string_view name) const;
};

class FixtureServer {
 public:
  static constexpr int kEvery = -1;
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  struct Options {
    bool tls = false;
    std::size_t threads = 64;  // requests answered at once
  };

  FixtureServer();
  explicit FixtureServer(Options options);
  ~FixtureServer();
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  // Routes.
  FixtureServer& serve(const std::string& path, std::string body, int status = 200,
                       std::vector<std::pair<std::string, std::string>> headers = {});
  FixtureServer& serve_json(const std::string& path, const nlohmann::json& body, int status = 200);
  FixtureServer& handle(const std::string& path, Handler handler);
  // A body of `size` bytes of `fill`, made as it is sent (never held whole), announced by
  // Content-Length or chunked.
  FixtureServer& serve_generated(const std::string& path, std::uint64_t size, bool chunked,
                                 char fill = 'p',
                                 const std::string& content_type = "application/octet-stream");
  FixtureServer& remove(const std::string& path);

  // Behaviour.
  FixtureServer& fail_next(const std::string& path, int n, int status = 500);
  FixtureServer& truncate(const std::string& path, int times = kEvery);
  FixtureServer& corrupt(const std::string& path, int times = kEvery);
  FixtureServer& drop_connection(const std::string& path, int times = kEvery);
  FixtureServer& delay(const std::string& path, int ms);
  FixtureServer& throttle(const std::string& path, std::size_t chunk_bytes, int ms);
  FixtureServer& chunked(const std::string& path, bool on = true);

  // Observing.
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(const std::string& path) const;
  std::size_t hits(const std::string& path) const;
  void clear_requests();
  int in_flight() const { return in_flight_.load(); }
  int max_in_flight() const { return max_in_flight_.load(); }
  void reset_max_in_flight() { max_in_flight_.store(in_flight_.load()); }
  std::uint64_t bytes_sent() const { return bytes_sent_.load(); }
  int connections() const { return connections_->load(); }
  void reset_connections() { connections_->store(0); }

  // Addresses.
  int port() const { return port_; }
  std::string base_url() const;
  std::string url(std::string_view path) const { return base_url() + std::string(path); }
  static std::string mirror_path(std::string_view url);
  void rewrite_hosts(const std::vector<std::string>& prefixes, TempHome& home) const;
  void rewrite_hosts(const std::vector<std::string>& prefixes,
                     const std::filesystem::path& file) const;
  const std::filesystem::path& ca_file() const { return ca_file_; }

  // Stops answering (also done by the destructor); pending waits end at once.
  void stop();

 private:
  enum class Fault { Fail, Truncate, Corrupt, Drop };
  struct QueuedFault {
    Fault kind;
    int remaining;  // kEvery: never runs out
    int status;
  };
  struct Route {
    bool has_body = false;
    std::string body;
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    Handler handler;
    int delay_ms = 0;
    std::size_t chunk_bytes = 0;
    int chunk_interval_ms = 0;
    bool chunked = false;
    std::vector<QueuedFault> faults;
  };

  void answer(const httplib::Request& req, httplib::Response& res);
  Route& route(const std::string& path);  // caller holds mutex_
  std::string write_rewrites(const std::vector<std::string>& prefixes,
                             const std::filesystem::path& file) const;
  // Sleeps up to ms; false when the server is stopping.
  bool wait_for(int ms);

  Options options_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::filesystem::path tls_dir_;
  std::filesystem::path ca_file_;
  mutable bool wrote_rules_ = false;  // drop the cached rules when this server goes away

  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::vector<RecordedRequest> log_;

  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;

  std::atomic<int> in_flight_{0};
  std::atomic<int> max_in_flight_{0};
  std::atomic<std::uint64_t> bytes_sent_{0};
  // Shared with the server's task queue, which may outlive a stop.
  std::shared_ptr<std::atomic<int>> connections_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace vorn::test
