#pragma once
// The HTTP client (libcurl, wrapped once). One Client per service, with its own time-out and
// user agent. TLS is always verified; proxies come from the environment as libcurl reads them;
// every URL goes through endpoints::rewrite first.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace vorn::core::http {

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
// handle (DNS, TLS sessions and connections, so batches reuse what earlier requests opened).
// `curl` is a CURL*; `error_buffer` must hold CURL_ERROR_SIZE bytes and outlive the transfer.
void configure_transfer(void* curl, const Client& client, std::string_view url, char* error_buffer);
}  // namespace detail

struct ClientOptions {
  std::chrono::seconds timeout{60};
  std::string user_agent;
  std::chrono::seconds connect_timeout{15};
};

class Client {
 public:
  explicit Client(ClientOptions options);
  Client(std::chrono::seconds timeout, std::string user_agent)
      : Client(ClientOptions{timeout, std::move(user_agent)}) {}

  const ClientOptions& options() const { return options_; }

  // Any status; an error only for a transport failure (the curl error text).
  Result<Response> request(std::string_view method, std::string_view url,
                           const Headers& headers = {}, std::string_view body = {}) const;
  Result<Response> get(std::string_view url, const Headers& headers = {}) const {
    return request("GET", url, headers);
  }

  // 2xx answers only; any other status fails with "HTTP " + status.
  Result<std::string> get_text(std::string_view url, const Headers& headers = {}) const;
  // get_text, then JSON; a parse failure is the JSON reader's text.
  Result<nlohmann::json> get_json(std::string_view url, const Headers& headers = {}) const;
  Result<std::string> post_text(std::string_view url, std::string_view body,
                                std::string_view content_type, const Headers& headers = {}) const;
  Result<nlohmann::json> post_json(std::string_view url, const nlohmann::json& body,
                                   const Headers& headers = {}) const;

 private:
  friend void detail::configure_transfer(void*, const Client&, std::string_view, char*);

  ClientOptions options_;
  // DNS, TLS sessions and idle connections, shared by copies of this client.
  std::shared_ptr<detail::SharedCache> cache_;
};

// "HTTP 404": the convention for a non-success status.
std::string status_error(long status);

namespace detail {
// Makes libcurl ready for use from any thread (once per process).
void ensure_curl_global();
// The curl error text of a failed transfer: the error buffer when filled, else the generic text.
std::string transfer_error_text(int curl_code, const char* error_buffer);
}  // namespace detail

}  // namespace vorn::core::http
