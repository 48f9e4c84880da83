#include "support/fixture_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "core/endpoints.h"
#include "support/deadline.h"
#include "support/network_guard.h"
#include "support/temp_home.h"

namespace vorn::test {
namespace {

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// httplib keeps its listening socket to itself; a deeper accept queue needs it, because many
// clients connecting at once would otherwise wait for SYN retransmits.
template <class Base>
class Listening : public Base {
 public:
  using Base::Base;
  // A second listen() on a listening socket just changes its queue length, and the system may cap
  // the 512. The socket must be bound already, so the constructor calls this after
  // bind_to_any_port.
  void deepen_backlog() { ::listen(this->svr_sock_, 512); }
};

// The server hands each accepted connection to its task queue once: counting there counts
// connections, however many requests each of them carries.
class CountingPool : public httplib::ThreadPool {
 public:
  CountingPool(std::size_t threads, std::shared_ptr<std::atomic<int>> accepted)
      : httplib::ThreadPool(threads), accepted_(std::move(accepted)) {}
  void enqueue(std::function<void()> fn) override {
    ++*accepted_;
    httplib::ThreadPool::enqueue(std::move(fn));
  }

 private:
  // Shared ownership, because the pool belongs to httplib and its lifetime is not tied to the
  // FixtureServer's.
  std::shared_ptr<std::atomic<int>> accepted_;
};

// Lowers the in-flight count when the response it belongs to is gone (its body fully sent or
// the connection closed).
struct InFlight {
  std::atomic<int>& counter;
  explicit InFlight(std::atomic<int>& c, std::atomic<int>& max) : counter(c) {
    const int now = ++counter;
    int seen = max.load();
    // Raises the maximum without a lock. With max 3 and now 5 the exchange stores 5; if another
    // thread stored 6 first, seen is reloaded as 6 and the loop ends without lowering it. A
    // spurious failure just goes round again.
    while (now > seen && !max.compare_exchange_weak(seen, now)) {
    }
  }
  ~InFlight() { --counter; }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
};

}  // namespace

// The stored names are lower case already, so lowering the argument is enough to match any
// spelling.
std::string RecordedRequest::header(std::string_view name) const {
  auto it = headers.find(lower(name));
  return it == headers.end() ? std::string() : it->second;
}

FixtureServer::FixtureServer() : FixtureServer(Options{}) {}

FixtureServer::FixtureServer(Options options) : options_(options) {
  keep_loopback_off_proxies();
  if (options_.tls) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorn-tls-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs the string's own writable
    // buffer.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    tls_dir_ = tmpl;
    ca_file_ = tls_dir_ / "cert.pem";
    const auto key = tls_dir_ / "key.pem";
    // The certificate is self-signed, so the same file serves as the CA that clients trust.
    // Clients connect by address and check it against the IP in subjectAltName, and -nodes leaves
    // the key without a passphrase that the server would have to ask for.
    const std::string cmd =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
        " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
        " -keyout '" +
        key.string() + "' -out '" + ca_file_.string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
      throw std::runtime_error("openssl could not make a certificate");
    auto ssl = std::make_unique<Listening<httplib::SSLServer>>(ca_file_.c_str(), key.c_str());
    if (!ssl->is_valid()) throw std::runtime_error("TLS server could not load its certificate");
    server_ = std::move(ssl);
  } else {
    server_ = std::make_unique<Listening<httplib::Server>>();
  }

  // At least 4 workers run even if fewer are asked for: threads = 1 still gives 4. A worker stays
  // with its connection while that is kept alive, so too few would leave other clients waiting.
  const std::size_t threads = std::max<std::size_t>(4, options_.threads);
  server_->new_task_queue = [threads, accepted = connections_] {
    return new CountingPool(threads, accepted);
  };
  // The high limit keeps long runs of requests on one connection, which would otherwise be closed
  // and raise the connection count. The 2 s timeout below frees a worker from an idle connection.
  server_->set_keep_alive_max_count(100000);
  server_->set_keep_alive_timeout(2);
  server_->set_tcp_nodelay(true);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); };
  // httplib also sends HEAD requests to the Get handlers, which is why answer() checks for that
  // method.
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
  server_->Options(".*", handler);

  // Binding happens here and not on the thread, so port_ is known before the constructor returns
  // and a failure can be thrown to the caller.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fixture server could not bind 127.0.0.1");
  // The casts must name the same types that were created above, as server_ only holds the base
  // class.
  if (options_.tls)
    static_cast<Listening<httplib::SSLServer>*>(server_.get())->deepen_backlog();
  else
    static_cast<Listening<httplib::Server>*>(server_.get())->deepen_backlog();
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() before the accept loop runs would be lost, so wait for it.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Reached after about 5000 waits of 1 ms. The thread must be joined before the throw, since
  // destroying a joinable std::thread ends the process.
  if (!server_->is_running()) {
    server_->stop();
    thread_.join();
    throw std::runtime_error("fixture server did not start within 5 s");
  }
}

// Stopping comes first, because the handlers use this object's members and must be finished before
// those go away.
FixtureServer::~FixtureServer() {
  stop();
  if (wrote_rules_) core::endpoints::reload_rewrites();
  if (!tls_dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(tls_dir_, ec);
  }
}

void FixtureServer::stop() {
  {
    std::lock_guard lock(stop_mutex_);
    // Set under the mutex so that a waiter which has just checked the flag, but is not asleep yet,
    // cannot miss the notification.
    stopping_ = true;
  }
  stop_cv_.notify_all();
  if (server_) server_->stop();
  // A handler a test left blocked would hold the stop for ever.
  Deadline deadline("the stop of the fixture server on port " + std::to_string(port_),
                    std::chrono::seconds(20));
  // The listening thread ends after the workers have finished, so this join waits for running
  // handlers too. On a second stop() the thread is no longer joinable and the join is skipped.
  if (thread_.joinable()) thread_.join();
}

bool FixtureServer::wait_for(int ms) {
  if (ms <= 0) return true;
  std::unique_lock lock(stop_mutex_);
  // The condition variable returns the value of stopping_, so the negation yields true when the
  // full time has passed and false when the stop came first.
  return !stop_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

// Creates the route if it is new, which is how delays and faults can be set before serve(). Until
// a body or handler is added, answer() treats such a route as unknown.
FixtureServer::Route& FixtureServer::route(const std::string& path) {
  return routes_[path];
}

// Replaces the response but leaves the route's queued faults, delay, throttle and chunked setting
// as they were. The handler is cleared so that the route has one source for its answer.
FixtureServer& FixtureServer::serve(const std::string& path, std::string body, int status,
                                    std::vector<std::pair<std::string, std::string>> headers) {
  std::lock_guard lock(mutex_);
  Route& r = route(path);
  r.has_body = true;
  r.handler = nullptr;
  r.body = std::move(body);
  r.status = status;
  r.headers = std::move(headers);
  return *this;
}

FixtureServer& FixtureServer::serve_json(const std::string& path, const nlohmann::json& body,
                                         int status) {
  return serve(path, body.dump(), status, {{"Content-Type", "application/json"}});
}

FixtureServer& FixtureServer::handle(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  Route& r = route(path);
  // An earlier body is not erased, but with this flag off answer() goes to the handler.
  r.has_body = false;
  r.handler = std::move(handler);
  return *this;
}

FixtureServer& FixtureServer::serve_generated(const std::string& path, std::uint64_t size,
                                              bool chunked, char fill,
                                              const std::string& content_type) {
  return handle(path, [size, chunked, fill, content_type](const httplib::Request&,
                                                          httplib::Response& res) {
    // One 1 MiB piece is reused for the whole body and shared by the copies of the provider. A
    // size of 2,500,000 goes out as 1,048,576, again 1,048,576 and then 402,848 bytes.
    auto piece = std::make_shared<std::string>(std::size_t{1} << 20, fill);
    auto provide = [size, piece](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= size) {
        sink.done();
        return true;
      }
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(piece->size(), size - offset));
      return sink.write(piece->data(), n);
    };
    if (chunked)
      res.set_chunked_content_provider(content_type, provide);
    else
      res.set_content_provider(static_cast<std::size_t>(size), content_type,
                               [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return provide(offset, sink);
                               });
  });
}

// The route's faults, delay and other settings go with it; the request log stays.
FixtureServer& FixtureServer::remove(const std::string& path) {
  std::lock_guard lock(mutex_);
  routes_.erase(path);
  return *this;
}

FixtureServer& FixtureServer::fail_next(const std::string& path, int n, int status) {
  std::lock_guard lock(mutex_);
  auto& faults = route(path).faults;
  // Failures come before any other fault so "fail once, then truncate" reads naturally.
  auto pos =
      std::ranges::find_if(faults, [](const QueuedFault& f) { return f.kind != Fault::Fail; });
  // Inserted behind earlier failures and ahead of other faults: with Fail and Truncate queued, a
  // new Fail lands between them. With n = kEvery it never runs out, so whatever stands behind it
  // is not reached.
  faults.insert(pos, QueuedFault{Fault::Fail, n, status});
  return *this;
}

FixtureServer& FixtureServer::truncate(const std::string& path, int times) {
  std::lock_guard lock(mutex_);
  route(path).faults.push_back({Fault::Truncate, times, 0});
  return *this;
}

FixtureServer& FixtureServer::corrupt(const std::string& path, int times) {
  std::lock_guard lock(mutex_);
  route(path).faults.push_back({Fault::Corrupt, times, 0});
  return *this;
}

FixtureServer& FixtureServer::drop_connection(const std::string& path, int times) {
  std::lock_guard lock(mutex_);
  route(path).faults.push_back({Fault::Drop, times, 0});
  return *this;
}

// Applies to requests that a fault then hits as well, since answer() waits before it looks at the
// fault.
FixtureServer& FixtureServer::delay(const std::string& path, int ms) {
  std::lock_guard lock(mutex_);
  route(path).delay_ms = ms;
  return *this;
}

FixtureServer& FixtureServer::throttle(const std::string& path, std::size_t chunk_bytes, int ms) {
  std::lock_guard lock(mutex_);
  Route& r = route(path);
  // A chunk size of 0 means the default of 64 KiB chosen in answer().
  r.chunk_bytes = chunk_bytes;
  r.chunk_interval_ms = ms;
  return *this;
}

FixtureServer& FixtureServer::chunked(const std::string& path, bool on) {
  std::lock_guard lock(mutex_);
  route(path).chunked = on;
  return *this;
}

// Returns a copy made under the lock, so a test can walk through it while more requests arrive.
std::vector<RecordedRequest> FixtureServer::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<RecordedRequest> FixtureServer::requests(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> out;
  for (const auto& r : log_)
    if (r.path == path) out.push_back(r);
  return out;
}

// Compares the path without its query string, even for a route that was registered with one.
std::size_t FixtureServer::hits(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::ranges::count_if(log_, [&](const RecordedRequest& r) { return r.path == path; }));
}

void FixtureServer::clear_requests() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

std::string FixtureServer::base_url() const {
  return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string FixtureServer::mirror_path(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  return "/" + std::string(url.substr(scheme + 3));
}

std::string FixtureServer::write_rewrites(const std::vector<std::string>& prefixes,
                                          const std::filesystem::path& file) const {
  nlohmann::json rules = nlohmann::json::array();
  for (const auto& p : prefixes) rules.push_back({{"from", p}, {"to", url(mirror_path(p))}});
  // Another server of the test keeps the hosts it took (after this one's rules), so a second
  // fixture never sends the first one's hosts out to the network.
  if (std::filesystem::exists(file)) {
    // Parsing is told not to throw: a damaged file yields a discarded value, which is not an
    // array, and its content is then replaced. Earlier rules whose prefix this server now takes
    // are left out.
    const auto earlier = nlohmann::json::parse(read_text(file), nullptr, false);
    if (earlier.is_array())
      for (const auto& rule : earlier)
        if (rule.is_object() &&
            std::ranges::find(prefixes, rule.value("from", "")) == prefixes.end())
          rules.push_back(rule);
  }
  write_text(file, rules.dump(2));
  // Tells the destructor to reload the rules; the field is mutable because this method is const.
  wrote_rules_ = true;
  return file.string();
}

void FixtureServer::rewrite_hosts(const std::vector<std::string>& prefixes, TempHome& home) const {
  home.set_env("VORN_URL_REWRITES", write_rewrites(prefixes, home.root() / "url-rewrites.json"));
  // Must follow the change of the variable, so that the reload works with the new file.
  core::endpoints::reload_rewrites();
}

void FixtureServer::rewrite_hosts(const std::vector<std::string>& prefixes,
                                  const std::filesystem::path& file) const {
  setenv("VORN_URL_REWRITES", write_rewrites(prefixes, file).c_str(), 1);
  core::endpoints::reload_rewrites();
}

// Runs on a worker thread, possibly many at once. The order is: log and choose, wait out the
// delay, 404 for an unknown route, Fail faults, a custom handler, and last the stored body with
// its remaining faults. On a handler route, Fail is thus the one fault that shows.
void FixtureServer::answer(const httplib::Request& req, httplib::Response& res) {
  // Shared so that a streamed body can keep the request counted after this function returns; on
  // the early returns the count drops as the function ends.
  auto token = std::make_shared<InFlight>(in_flight_, max_in_flight_);

  RecordedRequest record;
  record.method = req.method;
  record.path = req.path;
  record.target = req.target;
  for (const auto& [name, value] : req.headers) {
    // A repeated header is joined into one value, so two lines with a and b are recorded as a, b.
    auto [it, inserted] = record.headers.try_emplace(lower(name), value);
    if (!inserted) it->second += ", " + value;
  }
  record.body = req.body;

  Route r;
  bool found = false;
  std::optional<QueuedFault> fault;
  {
    // Logging, lookup and taking a fault share one lock, so two requests arriving together cannot
    // both use up the same single fault.
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(record));
    // The target with its query goes first, so a route for /a?x=1 wins over one for /a.
    auto it = routes_.find(req.target);
    if (it == routes_.end()) it = routes_.find(req.path);
    if (it != routes_.end() && (it->second.has_body || it->second.handler)) {
      found = true;
      auto& faults = it->second.faults;
      for (auto f = faults.begin(); f != faults.end(); ++f) {
        // An entry queued with a count of 0 would have no effect, so it is passed over.
        if (f->remaining == 0) continue;
        fault = *f;
        // A count of 2 drops to 1, then to 0, and the entry is erased; kEvery is negative and
        // stays. Erasing invalidates the iterator, so the break must follow.
        if (f->remaining > 0 && --f->remaining == 0) faults.erase(f);
        break;
      }
      // The copy lets the waits and the sending go on without the lock, even if the test replaces
      // the route meanwhile.
      r = it->second;
    }
  }

  if (!wait_for(r.delay_ms)) {
    res.status = 503;
    return;
  }
  if (!found) {
    res.status = 404;
    res.set_content("not found", "text/plain");
    return;
  }
  if (fault && fault->kind == Fault::Fail) {
    res.status = fault->status;
    res.set_content("fail", "text/plain");
    return;
  }
  if (r.handler && !r.has_body) {
    // Called without mutex_ held, so a handler may itself use the server's routes and log.
    r.handler(req, res);
    return;
  }

  res.status = r.status;
  std::string content_type = "application/octet-stream";
  for (const auto& [name, value] : r.headers) {
    // Kept apart because the content calls below set this header themselves; setting it here too
    // would send it twice.
    if (lower(name) == "content-type")
      content_type = value;
    else
      res.set_header(name, value);
  }
  auto body = std::make_shared<std::string>(std::move(r.body));
  // Inverting the bits changes every byte and keeps the length: 0x41 becomes 0xBE.
  if (fault && fault->kind == Fault::Corrupt)
    for (char& c : *body) c = static_cast<char>(~c);
  // There is no body to cut or pace here, so truncation, drops and throttling do not apply.
  if (body->empty() || req.method == "HEAD") {
    res.set_content(*body, content_type);
    return;
  }

  // Where the body stops on purpose: half of it for a truncation, nothing for a drop.
  std::size_t cut = body->size();
  // Integer division: 5 bytes stop after 2, and a single byte stops at 0, just like a drop.
  if (fault && fault->kind == Fault::Truncate) cut = body->size() / 2;
  if (fault && fault->kind == Fault::Drop) cut = 0;
  const std::size_t chunk = r.chunk_bytes ? r.chunk_bytes : std::size_t(64) * 1024;
  const int interval = r.chunk_interval_ms;

  auto send = [this, body, cut, chunk, interval](std::size_t offset, httplib::DataSink& sink) {
    if (offset >= cut) return false;  // close the connection mid-body
    // No pause before the first chunk: 10 bytes in chunks of 4 go out as 4, 4 and 2 with two
    // pauses.
    if (offset > 0 && !wait_for(interval)) return false;
    const std::size_t n = std::min(chunk, cut - offset);
    // Counted before the write: the client may finish and look before the write returns here.
    bytes_sent_ += n;
    if (sink.write(body->data() + offset, n)) return true;
    // Takes back the count made in advance when the write fails.
    bytes_sent_ -= n;
    return false;
  };
  // Does nothing when called; it exists to hold the token until httplib lets go of the response.
  auto release = [token](bool) {};
  if (r.chunked) {
    res.set_chunked_content_provider(
        content_type,
        [send, body](std::size_t offset, httplib::DataSink& sink) {
          // Compared with the full size and not with cut: a shortened body does not get here, so
          // send() returns false and the client gets no closing chunk.
          if (offset >= body->size()) {
            sink.done();
            return true;
          }
          return send(offset, sink);
        },
        release);
  } else {
    // Announces the full length even when cut is smaller, which is how the client can tell that
    // the body broke off.
    res.set_content_provider(
        body->size(), content_type,
        [send](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          return send(offset, sink);
        },
        release);
  }
}

}  // namespace vorn::test
