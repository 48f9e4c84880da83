/*
 * Runs blocking HTTP requests through libcurl. Each request creates its own easy handle, borrows a
 * multi handle from the client's pool and drives the transfer in a loop that also watches the
 * cancel token. The callbacks fill a Response through a shared Collected record and note there why
 * they stopped a transfer, because libcurl itself reports only a generic write error. Request
 * turns those notes and the curl code into one result, and the text and JSON calls add the 2xx
 * check and parsing on top. Copies of a client share one cache, so its locks matter as soon as
 * copies run in several threads.
 */
#include "core/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "core/endpoints.h"
#include "core/json.h"
#include "core/text.h"

namespace vorn::core::http {

namespace detail {

// Idle multi handles a client keeps (with their connections) for its next requests and batches.
constexpr std::size_t kIdleMultiHandles = 4;
// Connections one multi handle keeps open between transfers.
constexpr long kIdleConnections = 32;

// The share handle holds what libcurl allows to share between threads (DNS, TLS sessions), one
// lock per kind of data as it asks. Connections stay out of it: libcurl does not support a
// connection cache shared by transfers running in different threads at once. They live in the
// pooled multi handles instead, each taken by one thread at a time for one request or one batch,
// so a client's sequential requests and batches still reuse what the earlier ones opened.
struct SharedCache {
  // Lock order is not an issue between these: pool_mutex guards only idle_multi, while the array
  // is used only by libcurl through the two callbacks.
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];
  std::mutex pool_mutex;
  std::vector<CURLM*> idle_multi;

  SharedCache() {
    // Must come before the first libcurl handle is made; every client builds a SharedCache, so
    // every client passes here.
    ensure_curl_global();
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &SharedCache::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &SharedCache::unlock);
    // libcurl hands this address back to lock and unlock, so the object must not move; that is why
    // copying is deleted.
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~SharedCache() {
    for (CURLM* m : idle_multi) curl_multi_cleanup(m);
    curl_share_cleanup(share);
  }
  SharedCache(const SharedCache&) = delete;
  SharedCache& operator=(const SharedCache&) = delete;

  // Takes the handle returned last, whose connections are the most likely to be still open, or
  // makes a new one when the pool is empty. May return null if libcurl cannot create one, which
  // request checks for.
  CURLM* take_multi() {
    {
      std::lock_guard lock(pool_mutex);
      if (!idle_multi.empty()) {
        CURLM* m = idle_multi.back();
        idle_multi.pop_back();
        return m;
      }
    }
    CURLM* m = curl_multi_init();
    if (m) {
      curl_multi_setopt(m, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
      curl_multi_setopt(m, CURLMOPT_MAXCONNECTS, kIdleConnections);
    }
    return m;
  }
  // At most kIdleMultiHandles stay in the pool: with four idle, a fifth one returned is destroyed
  // together with its connections. That happens after the lock is released, so closing connections
  // does not hold up other threads.
  void give_multi(CURLM* m) {
    {
      std::lock_guard lock(pool_mutex);
      if (idle_multi.size() < kIdleMultiHandles) {
        idle_multi.push_back(m);
        return;
      }
    }
    curl_multi_cleanup(m);
  }

  // The access kind is ignored: a shared read takes the same exclusive mutex as a write.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SharedCache*>(self)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<SharedCache*>(self)->locks[data].unlock();
  }
};

PooledMulti::PooledMulti(const Client& client)
    : cache_(client.cache_), multi_(cache_->take_multi()) {}

PooledMulti::~PooledMulti() {
  // cache_ is a shared owner, so the pool is still there even if the client was destroyed during
  // the batch.
  if (multi_) cache_->give_multi(static_cast<CURLM*>(multi_));
}

void ensure_curl_global() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void configure_transfer(void* handle, const Client& client, std::string_view url,
                        char* error_buffer) {
  CURL* curl = static_cast<CURL*>(handle);
  const ClientOptions& options = client.options_;
  const std::string target = endpoints::rewrite(url);
  curl_easy_setopt(curl, CURLOPT_URL, target.c_str());  // libcurl copies strings
  // Keeps libcurl from using signals for time-outs, which are process-wide and unsuitable with
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // The second list is needed too: it keeps a redirect from leading to another scheme such as file
  // or ftp.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 requires the certificate to match the host name, a separate check from the trust chain
  // verified by the line above.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* ca = std::getenv("VORN_TLS_CA_FILE"); ca && *ca)
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  // HTTP/2 is offered over TLS only; plain http stays on HTTP/1.1.
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  // Limits the whole transfer, body included, while the next option limits only the connecting
  // phase. 60 seconds becomes 60000.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(options.timeout).count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(options.connect_timeout).count()));
  if (!options.user_agent.empty())
    curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str());
  if (error_buffer) {
    // Emptied first so that transfer_error_text can tell a filled buffer from an untouched one and
    // fall back to the generic text.
    error_buffer[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  }
  curl_easy_setopt(curl, CURLOPT_SHARE, client.cache_->share);
}

Error transfer_error_text(int curl_code, const char* error_buffer) {
  if (error_buffer && *error_buffer) return Error(ErrorKind::Network, error_buffer);
  return Error(ErrorKind::Network, curl_easy_strerror(static_cast<CURLcode>(curl_code)));
}

}  // namespace detail

namespace {

// State of one request, shared by the two callbacks, perform and request. It lives on the stack of
// request, and libcurl holds its address until the transfer is over.
struct Collected {
  Response* response;
  std::size_t limit;
  CancelToken job_cancel;
  std::atomic<std::uint64_t>* byte_counter = nullptr;
  bool head = false;
  long status = 0;  // of the response whose headers are arriving
  bool too_large = false;
  bool cancelled = false;
};

// Receives the body after libcurl has undone any compression, so the limit and the byte counter
// both measure decoded bytes. Returning the error value ends the transfer; the flag set before it
// carries the reason to request.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<Collected*>(user);
  const size_t n = size * count;
  if (out->job_cancel.requested()) {
    out->cancelled = true;
    return CURL_WRITEFUNC_ERROR;
  }
  // Refused at the first byte past the limit, before it is ever held.
  if (n > out->limit - std::min(out->limit, out->response->body.size())) {
    out->too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  // Reached only when the whole chunk fits. With a limit of 10 and 8 bytes held, a chunk of 2 is
  // added, while one of 3 was refused whole. Computing the room left, instead of adding the sizes,
  // cannot overflow.
  out->response->body.append(data, n);
  if (out->byte_counter) out->byte_counter->fetch_add(n);
  return n;
}

// Runs one transfer on the client's pooled multi handle, looking at the token between short
// waits, so even a server that never answers is left within a tenth of a second of a cancel.
Result<CURLcode> perform(CURLM* multi, CURL* curl, Collected& collected) {
  if (CURLMcode mc = curl_multi_add_handle(multi, curl); mc != CURLM_OK)
    return fail(ErrorKind::Network, curl_multi_strerror(mc));
  // Two levels of failure: a failed Result means the multi handle itself broke, while an ordinary
  // transfer error is a CURLcode held as a value.
  Result<CURLcode> out = CURLE_OK;
  while (true) {
    int running = 0;
    if (CURLMcode mc = curl_multi_perform(multi, &running); mc != CURLM_OK) {
      out = fail(ErrorKind::Network, curl_multi_strerror(mc));
      break;
    }
    bool done = false;
    int queued = 0;
    // The queue is read until empty so that no message stays behind in a handle that goes back to
    // the pool.
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg != CURLMSG_DONE || msg->easy_handle != curl) continue;
      out = msg->data.result;
      done = true;
    }
    // Checked before the token, so a transfer that has just finished keeps its result even if the
    // cancel came at the same moment.
    if (done) break;
    if (collected.job_cancel.requested()) {
      collected.cancelled = true;
      out = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    // Wakes early on network activity; the 100 ms only bounds how long a cancel can go unseen on a
    // silent connection.
    curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  // Every way out of the loop comes here: the easy handle must be detached before request destroys
  // it and before the multi handle is reused.
  curl_multi_remove_handle(multi, curl);
  return out;
}

std::string trim(std::string_view s) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// "HTTP/1.1 200 OK" -> 200; 0 when it cannot be read.
long status_of(std::string_view line) {
  // Only the three characters after the first space are read, so "HTTP/2 204" works without a
  // reason phrase and "HTTP/1.1 20x" gives 0.
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  long status = 0;
  for (char c : line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    status = status * 10 + (c - '0');
  }
  return status;
}

// libcurl calls this once per header line. It must return the full length to go on; a smaller
// value aborts the transfer. Lines without a colon, such as the blank one ending the headers, are
// accepted and skipped.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<Collected*>(user);
  std::string_view line(data, size * count);
  // A new status line starts the headers of the next response in a redirect chain.
  if (line.starts_with("HTTP/")) {
    out->response->headers.clear();
    out->status = status_of(line);
    return size * count;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  std::string name = core::ascii_lower(line.substr(0, colon));
  std::string value = trim(line.substr(colon + 1));
  // A body announced longer than the limit is refused before any of it arrives.
  if (name == "content-length" && !out->head && out->status >= 200 && out->status <= 299) {
    std::uint64_t announced = 0;
    bool digits = !value.empty();
    for (char c : value) {
      // The bound keeps the next multiplication and addition within 64 bits. A value that is too
      // long or not a number is just not judged here, and on_body still enforces the limit.
      if (c < '0' || c > '9' || announced > (UINT64_MAX - 9) / 10) {
        digits = false;
        break;
      }
      announced = announced * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (digits && announced > out->limit) {
      out->too_large = true;
      return 0;
    }
  }
  auto [it, inserted] = out->response->headers.try_emplace(name, value);
  // A repeated header is joined into one entry: "a" and then "b" gives "a, b".
  if (!inserted) it->second += ", " + value;
  return size * count;
}

Result<nlohmann::json> parse_body(const std::string& text) {
  return core::parse_json(text);
}

}  // namespace

std::string body_too_large_text(std::size_t limit) {
  // The shift turns bytes into whole MiB, rounded down: 33554432 >> 20 is 32.
  return "Ответ сервера больше " + std::to_string(limit >> 20) + " МиБ — так много не ждали";
}

Client::Client(ClientOptions options)
    : options_(std::move(options)), cache_(std::make_shared<detail::SharedCache>()) {}

Client Client::with_cancel(CancelToken cancel) const {
  // The copy takes the same cache_ pointer, so it reuses this client's connections and sessions
  // while its options can differ.
  Client copy = *this;
  if (cancel.flag()) copy.options_.cancel = cancel;
  return copy;
}

Client Client::with_body_limit(std::size_t bytes) const {
  Client copy = *this;
  copy.options_.max_body_bytes = bytes;
  return copy;
}

Client Client::with_byte_counter(std::atomic<std::uint64_t>* counter) const {
  Client copy = *this;
  copy.options_.byte_counter = counter;
  return copy;
}

// Performs one request and blocks until it ends. All paths after the easy handle exists meet at
// the bottom, where the handle and header list are released; the multi handle goes back to the
// pool only when the function returns, after that cleanup.
Result<Response> Client::request(std::string_view method, std::string_view url,
                                 const Headers& headers, std::string_view body) const {
  if (options_.cancel.requested()) return cancelled();
  detail::PooledMulti pooled(*this);
  if (!pooled.get()) return fail(ErrorKind::Network, curl_easy_strerror(CURLE_FAILED_INIT));
  CURL* curl = curl_easy_init();
  if (!curl) return fail(ErrorKind::Network, curl_easy_strerror(CURLE_FAILED_INIT));

  char error_buffer[CURL_ERROR_SIZE];
  detail::configure_transfer(curl, *this, url, error_buffer);

  Response response;
  // An owned copy, because libcurl needs a null-terminated string and a string_view does not
  // promise one.
  const std::string verb(method);
  Collected collected{&response, options_.max_body_bytes, options_.cancel, options_.byte_counter};
  collected.head = verb == "HEAD";
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &collected);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &collected);

  if (verb == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (verb != "GET" || !body.empty()) {
    // POSTFIELDS below makes the request a POST; this replaces only the method word, for PUT,
    // DELETE or a GET with a body.
    if (verb != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, verb.c_str());
    // The length must be given, since the body may contain zero bytes or lack a terminator.
    // libcurl does not copy the body, so the caller's bytes must stay valid until perform returns.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  }

  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers) {
    // "Name:" alone would remove a header; "Name;" sends it empty.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    list = curl_slist_append(list, line.c_str());
  }
  // A POST body must not wait for "100 Continue".
  list = curl_slist_append(list, "Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);

  const auto code = perform(static_cast<CURLM*>(pooled.get()), curl, collected);
  Result<Response> out;
  // The callbacks' flags come before the curl code, which for them would say only that writing
  // failed. A risen token also explains a failed transfer, but an answer that arrived completely
  // is still returned.
  if (collected.cancelled || (options_.cancel.requested() && (!code || *code != CURLE_OK))) {
    out = cancelled();
  } else if (collected.too_large) {
    out = fail(body_too_large_text(options_.max_body_bytes));
  } else if (!code) {
    out = fail(code.error());
  } else if (*code != CURLE_OK) {
    out = fail(detail::transfer_error_text(*code, error_buffer));
  } else {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    // The text belongs to the easy handle, so it is copied into the response before the cleanup
    // below.
    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective) response.effective_url = effective;
    out = std::move(response);
  }
  curl_easy_cleanup(curl);
  curl_slist_free_all(list);
  return out;
}

Error status_error(long status) {
  return Error(ErrorKind::HttpStatus, "HTTP " + std::to_string(status), status);
}

namespace {
// Passes a transport failure on unchanged and turns a status outside 200 to 299 into an error; the
// body of such an answer is dropped.
Result<std::string> success_body(Result<Response> response) {
  if (!response) return fail(std::move(response).error());
  if (response->status < 200 || response->status > 299) return fail(status_error(response->status));
  return std::move(response->body);
}
}  // namespace

Result<std::string> Client::get_text(std::string_view url, const Headers& headers) const {
  return success_body(request("GET", url, headers));
}

Result<nlohmann::json> Client::get_json(std::string_view url, const Headers& headers) const {
  auto text = TRY(get_text(url, headers));
  return parse_body(text);
}

Result<std::string> Client::post_text(std::string_view url, std::string_view body,
                                      std::string_view content_type, const Headers& headers) const {
  // The caller's list is const, so the content type is added to a copy.
  Headers all = headers;
  all.emplace_back("Content-Type", std::string(content_type));
  return success_body(request("POST", url, all, body));
}

Result<nlohmann::json> Client::post_json(std::string_view url, const nlohmann::json& body,
                                         const Headers& headers) const {
  auto text = TRY(post_text(url, body.dump(), "application/json", headers));
  return parse_body(text);
}

}  // namespace vorn::core::http
