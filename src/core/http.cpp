#include "core/http.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

#include "core/endpoints.h"
#include "core/text.h"

namespace vorn::core::http {

namespace detail {

// One lock per kind of shared data, as libcurl asks for.
struct SharedCache {
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];

  SharedCache() {
    ensure_curl_global();
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &SharedCache::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &SharedCache::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  }
  ~SharedCache() { curl_share_cleanup(share); }
  SharedCache(const SharedCache&) = delete;
  SharedCache& operator=(const SharedCache&) = delete;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SharedCache*>(self)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<SharedCache*>(self)->locks[data].unlock();
  }
};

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
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* ca = std::getenv("VORN_TLS_CA_FILE"); ca && *ca)
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(options.timeout).count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(options.connect_timeout).count()));
  if (!options.user_agent.empty())
    curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str());
  if (error_buffer) {
    error_buffer[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  }
  curl_easy_setopt(curl, CURLOPT_SHARE, client.cache_->share);
}

std::string transfer_error_text(int curl_code, const char* error_buffer) {
  if (error_buffer && *error_buffer) return error_buffer;
  return curl_easy_strerror(static_cast<CURLcode>(curl_code));
}

}  // namespace detail

namespace {

struct Collected {
  Response* response;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<Collected*>(user);
  out->response->body.append(data, size * count);
  return size * count;
}

std::string trim(std::string_view s) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<Collected*>(user);
  std::string_view line(data, size * count);
  // A new status line starts the headers of the next response in a redirect chain.
  if (line.starts_with("HTTP/")) {
    out->response->headers.clear();
    return size * count;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  std::string name = core::ascii_lower(line.substr(0, colon));
  std::string value = trim(line.substr(colon + 1));
  auto [it, inserted] = out->response->headers.try_emplace(name, value);
  if (!inserted) it->second += ", " + value;
  return size * count;
}

Result<nlohmann::json> parse_body(const std::string& text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

}  // namespace

Client::Client(ClientOptions options)
    : options_(std::move(options)), cache_(std::make_shared<detail::SharedCache>()) {}

Result<Response> Client::request(std::string_view method, std::string_view url,
                                 const Headers& headers, std::string_view body) const {
  detail::ensure_curl_global();
  CURL* curl = curl_easy_init();
  if (!curl) return fail(curl_easy_strerror(CURLE_FAILED_INIT));

  char error_buffer[CURL_ERROR_SIZE];
  detail::configure_transfer(curl, *this, url, error_buffer);

  Response response;
  Collected collected{&response};
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &collected);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &collected);

  const std::string verb(method);
  if (verb == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (verb != "GET" || !body.empty()) {
    if (verb != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, verb.c_str());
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

  const CURLcode code = curl_easy_perform(curl);
  Result<Response> out;
  if (code != CURLE_OK) {
    out = fail(detail::transfer_error_text(code, error_buffer));
  } else {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective) response.effective_url = effective;
    out = std::move(response);
  }
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return out;
}

std::string status_error(long status) {
  return "HTTP " + std::to_string(status);
}

namespace {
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
