#pragma once
// The HTTP client (libcurl, wrapped once). One Client per service, with its own time-out and
// user agent. TLS is always verified; proxies come from the environment as libcurl reads them;
// every URL goes through endpoints::rewrite first. A body kept in memory has a size limit (files
// stream to disk through download_many instead), and a client built for a cancellable job stops
// any request of it, even a silent one, when the job's token rises.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cancel.h"
#include "core/result.h"

namespace vorn::core::http {

// How much of an answer a client keeps in memory, by kind of body. Well above the largest real
// document of its kind (an asset index is a few MiB), far below what would hurt the computer.
inline constexpr std::size_t kDocumentBodyLimit = std::size_t{32} << 20;  // JSON and text
inline constexpr std::size_t kFileBodyLimit = std::size_t{512} << 20;     // a file held in memory

// "Ответ сервера больше 32 МиБ — так много не ждали": the failure of a body over its limit.
std::string body_too_large_text(std::size_t limit);

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Response {
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string effective_url;
};

class Client;

namespace detail {
struct SharedCache;
// Applies what every transfer of a client shares: the rewritten URL, TLS verification (plus
// VORN_TLS_CA_FILE), redirects, compression, time-outs, the user agent and the client's share
// handle (DNS and TLS sessions, safe to share between threads). Connections are not shared
// between threads: each lives in one pooled handle that one thread at a time uses.
// `curl` is a CURL*; `error_buffer` must hold CURL_ERROR_SIZE bytes and outlive the transfer.
void configure_transfer(void* curl, const Client& client, std::string_view url, char* error_buffer);

// A multi handle from the client's pool, for one batch on one thread: the connections it keeps
// open serve the client's next batch. Given back when this goes.
class PooledMulti {
 public:
  explicit PooledMulti(const Client& client);
  ~PooledMulti();
  PooledMulti(const PooledMulti&) = delete;
  PooledMulti& operator=(const PooledMulti&) = delete;
  void* get() const { return multi_; }  // a CURLM*

 private:
  std::shared_ptr<SharedCache> cache_;
  void* multi_ = nullptr;
};
}  // namespace detail

struct ClientOptions {
  std::chrono::seconds timeout{60};
  std::string user_agent;
  std::chrono::seconds connect_timeout{15};
  // A body longer than this fails the request as soon as it is passed (body_too_large_text).
  std::size_t max_body_bytes = kDocumentBodyLimit;
  // Every request of the client, and every batch download_many runs with it, watches this
  // token and ends with "Отменено" within about a second of it rising.
  CancelToken cancel;
  // Every body chunk is added here as it arrives (a progress strip's byte count), when set.
  std::atomic<std::uint64_t>* byte_counter = nullptr;
};

class Client {
 public:
  explicit Client(ClientOptions options);
  Client(std::chrono::seconds timeout, std::string user_agent)
      : Client(ClientOptions{timeout, std::move(user_agent)}) {}

  const ClientOptions& options() const { return options_; }

  // A copy sharing this client's caches and pools, for one job: its requests watch `cancel`
  // (a token without a flag leaves the client's own).
  Client with_cancel(CancelToken cancel) const;
  // A copy sharing this client's caches and pools, keeping bodies up to `bytes` in memory.
  Client with_body_limit(std::size_t bytes) const;
  // A copy sharing this client's caches and pools, adding each body chunk to `counter`.
  Client with_byte_counter(std::atomic<std::uint64_t>* counter) const;

  // Any status; an error only for a transport failure (the curl error text, kind Network), a
  // body over the limit or a cancel.
  Result<Response> request(std::string_view method, std::string_view url,
                           const Headers& headers = {}, std::string_view body = {}) const;
  Result<Response> get(std::string_view url, const Headers& headers = {}) const {
    return request("GET", url, headers);
  }

  // 2xx answers only; any other status fails with "HTTP " + status (kind HttpStatus).
  Result<std::string> get_text(std::string_view url, const Headers& headers = {}) const;
  // get_text, then JSON; a parse failure is the JSON reader's text (kind InvalidInput).
  Result<nlohmann::json> get_json(std::string_view url, const Headers& headers = {}) const;
  Result<std::string> post_text(std::string_view url, std::string_view body,
                                std::string_view content_type, const Headers& headers = {}) const;
  Result<nlohmann::json> post_json(std::string_view url, const nlohmann::json& body,
                                   const Headers& headers = {}) const;

 private:
  friend void detail::configure_transfer(void*, const Client&, std::string_view, char*);
  friend class detail::PooledMulti;

  ClientOptions options_;
  // DNS and TLS sessions, and the idle handles that keep connections, shared by copies of this
  // client.
  std::shared_ptr<detail::SharedCache> cache_;
};

// "HTTP 404": the convention for a non-success status, kind HttpStatus with that status.
Error status_error(long status);

namespace detail {
// Makes libcurl ready for use from any thread (once per process).
void ensure_curl_global();
// The curl error text of a failed transfer (kind Network): the error buffer when filled, else
// the generic text.
Error transfer_error_text(int curl_code, const char* error_buffer);
}  // namespace detail

}  // namespace vorn::core::http
