#pragma once
// The HTTP client (libcurl, wrapped once). One Client per service, with its own time-out and
// user agent. TLS is always verified; proxies come from the environment as libcurl reads them;
// every URL goes through endpoints::rewrite first.
#include <chrono>
#include <cstdint>
#include <map>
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
  Result<Response> request(std::string_view method, std::string_view url, const Headers& headers = {},
                           std::string_view body = {}) const;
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
  ClientOptions options_;
};

// "HTTP 404": the convention for a non-success status.
std::string status_error(long status);

}  // namespace vorn::core::http
