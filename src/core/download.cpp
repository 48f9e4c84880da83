#include "core/download.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <memory>
#include <set>
#include <system_error>

namespace vorn::core {
namespace {

constexpr const char* kCancelled = "Отменено";

// Streaming SHA-1 kept local so the download path has no other dependency.
class Sha1Stream {
 public:
  Sha1Stream() : ctx_(EVP_MD_CTX_new()) { reset(); }
  ~Sha1Stream() { EVP_MD_CTX_free(ctx_); }
  Sha1Stream(const Sha1Stream&) = delete;
  Sha1Stream& operator=(const Sha1Stream&) = delete;
  void reset() { EVP_DigestInit_ex(ctx_, EVP_sha1(), nullptr); }
  void update(const char* data, size_t n) { EVP_DigestUpdate(ctx_, data, n); }
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_, digest, &len);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
      out.push_back(kHex[digest[i] >> 4]);
      out.push_back(kHex[digest[i] & 0xf]);
    }
    return out;
  }

 private:
  EVP_MD_CTX* ctx_;
};

std::string lower(std::string s) {
  std::ranges::transform(s, s.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::filesystem::path part_path(const std::filesystem::path& dest) {
  std::filesystem::path p = dest;
  p += ".part";
  return p;
}

void remove_quietly(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::remove(p, ec);
}

// Some statuses will not change on a second try.
bool worth_retrying(long status) {
  if (status == 0) return true;  // transport failure
  if (status == 408 || status == 429) return true;
  return status < 400 || status >= 500;
}

struct Transfer {
  CURL* curl = nullptr;
  const DownloadItem* item = nullptr;
  std::size_t index = 0;
  int attempt = 0;
  std::filesystem::path part;
  std::FILE* file = nullptr;
  Sha1Stream sha1;
  std::uint64_t received = 0;
  bool status_checked = false;
  bool body_ok = false;    // 2xx response: its bytes belong to the file
  bool cancelled = false;  // stopped by the cancel flag
  int write_errno = 0;
  const DownloadOptions* options = nullptr;
  char error_buffer[CURL_ERROR_SIZE];

  bool cancel_raised() const {
    return options->cancel && options->cancel->load(std::memory_order_relaxed);
  }

  void close_file() {
    if (file) std::fclose(file);
    file = nullptr;
  }
};

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->cancel_raised()) {
    t->cancelled = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (!t->status_checked) {
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    t->body_ok = status >= 200 && status <= 299;
    t->status_checked = true;
  }
  if (!t->body_ok) return n;  // an error page never reaches the file
  if (t->options->byte_counter) t->options->byte_counter->fetch_add(n, std::memory_order_relaxed);
  t->sha1.update(data, n);
  t->received += n;
  if (std::fwrite(data, 1, n, t->file) != n) {
    t->write_errno = errno ? errno : EIO;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->cancel_raised()) {
    t->cancelled = true;
    return 1;
  }
  return 0;
}

class Batch {
 public:
  Batch(const http::Client& client, const std::vector<DownloadItem>& items,
        const DownloadOptions& options)
      : client_(client), items_(items), options_(options) {
    http::detail::ensure_curl_global();
    multi_ = curl_multi_init();
    const long cap = static_cast<long>(std::max<std::size_t>(1, options.concurrency));
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, cap);
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, cap * 2);
    for (std::size_t i = 0; i < items.size(); ++i) pending_.push_back({i, 0});
  }

  ~Batch() {
    abandon_all();
    for (CURL* c : idle_handles_) curl_easy_cleanup(c);
    curl_multi_cleanup(multi_);
  }

  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  Result<void> run() {
    const std::size_t cap = std::max<std::size_t>(1, options_.concurrency);
    std::size_t done = 0;
    while (done < items_.size()) {
      if (cancel_raised()) return cancel_all();
      while (active_.size() < cap && !pending_.empty()) {
        const auto next = pending_.front();
        // Two transfers must never share a ".part" file; wait for the first to finish.
        if (busy_dests_.contains(items_[next.index].dest)) break;
        pending_.pop_front();
        TRY(start(next.index, next.attempt));
      }

      int running = 0;
      if (CURLMcode mc = curl_multi_perform(multi_, &running); mc != CURLM_OK)
        return fail_all(curl_multi_strerror(mc));

      int queued = 0;
      bool finished_any = false;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it = std::ranges::find_if(active_, [&](const std::unique_ptr<Transfer>& t) {
          return t->curl == msg->easy_handle;
        });
        if (it == active_.end()) continue;
        std::unique_ptr<Transfer> t = std::move(*it);
        active_.erase(it);
        finished_any = true;
        const CURLcode code = msg->data.result;
        curl_multi_remove_handle(multi_, t->curl);
        busy_dests_.erase(t->item->dest);

        if (t->cancelled || cancel_raised()) {
          discard(*t);
          return cancel_all();
        }
        auto landed = finish(*t, code);
        if (landed) {
          ++done;
          if (options_.on_file_done) options_.on_file_done(done, items_.size(), *t->item);
          continue;
        }
        const bool retry = t->attempt < options_.retries && landed.error().retry;
        if (retry) {
          pending_.push_front({t->index, t->attempt + 1});
          continue;
        }
        std::string text = landed.error().text;
        if (options_.describe_error) text = options_.describe_error(*t->item, text);
        return fail_all(std::move(text));
      }

      // A freed slot is refilled at once; otherwise wait for the sockets.
      if (!finished_any && done < items_.size() && !active_.empty()) {
        // Short waits keep the cancel flag responsive even on a silent connection.
        curl_multi_poll(multi_, nullptr, 0, 100, nullptr);
      }
    }
    return {};
  }

 private:
  struct Pending {
    std::size_t index;
    int attempt;
  };
  struct Failure {
    std::string text;
    bool retry;
  };

  bool cancel_raised() const {
    return options_.cancel && options_.cancel->load(std::memory_order_relaxed);
  }

  Result<void> start(std::size_t index, int attempt) {
    const DownloadItem& item = items_[index];
    auto t = std::make_unique<Transfer>();
    t->item = &item;
    t->index = index;
    t->attempt = attempt;
    t->options = &options_;
    t->part = part_path(item.dest);

    std::error_code ec;
    if (item.dest.has_parent_path() && !made_dirs_.contains(item.dest.parent_path())) {
      std::filesystem::create_directories(item.dest.parent_path(), ec);
      if (ec) return fail_all(describe(item, io_error_text(ec)));
      made_dirs_.insert(item.dest.parent_path());
    }
    t->file = std::fopen(t->part.c_str(), "wb");
    if (!t->file) return fail_all(describe(item, last_io_error_text()));

    if (!idle_handles_.empty()) {
      t->curl = idle_handles_.back();
      idle_handles_.pop_back();
      curl_easy_reset(t->curl);
    } else {
      t->curl = curl_easy_init();
    }
    http::detail::configure_transfer(t->curl, client_.options(), item.url, t->error_buffer);
    curl_easy_setopt(t->curl, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(t->curl, CURLOPT_WRITEFUNCTION, &on_write);
    curl_easy_setopt(t->curl, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(t->curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(t->curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(t->curl, CURLOPT_XFERINFODATA, t.get());
    curl_easy_setopt(t->curl, CURLOPT_PRIVATE, t.get());
    if (CURLMcode mc = curl_multi_add_handle(multi_, t->curl); mc != CURLM_OK) {
      t->close_file();
      remove_quietly(t->part);
      idle_handles_.push_back(t->curl);
      return fail_all(curl_multi_strerror(mc));
    }
    busy_dests_.insert(item.dest);
    active_.push_back(std::move(t));
    return {};
  }

  // Checks a finished transfer and moves it under its final name.
  std::expected<void, Failure> finish(Transfer& t, CURLcode code) {
    const std::string name = t.item->dest.filename().string();
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    idle_handles_.push_back(t.curl);
    const bool flushed = t.file && std::fflush(t.file) == 0;
    const int flush_errno = flushed ? 0 : errno;
    t.close_file();

    auto reject = [&](std::string text, bool retry) {
      remove_quietly(t.part);
      return std::unexpected(Failure{std::move(text), retry});
    };
    if (t.write_errno) return reject(io_error_text(t.write_errno), false);
    if (code != CURLE_OK)
      return reject(http::detail::transfer_error_text(code, t.error_buffer), true);
    if (status < 200 || status > 299)
      return reject(http::status_error(status), worth_retrying(status));
    if (!flushed) return reject(io_error_text(flush_errno ? flush_errno : EIO), false);

    // libcurl already fails a body shorter than its Content-Length; this catches the rest.
    if (t.item->size && t.received != *t.item->size)
      return reject("Файл " + name + " скачался не полностью", true);
    if (t.item->sha1 && t.sha1.hex() != lower(*t.item->sha1))
      return reject("Неверная контрольная сумма файла " + name, true);

    std::error_code ec;
    std::filesystem::rename(t.part, t.item->dest, ec);
    if (ec) return reject(io_error_text(ec), false);
    return {};
  }

  std::string describe(const DownloadItem& item, std::string text) const {
    return options_.describe_error ? options_.describe_error(item, text) : text;
  }

  void discard(Transfer& t) {
    t.close_file();
    remove_quietly(t.part);
    idle_handles_.push_back(t.curl);
    t.curl = nullptr;
  }

  void abandon_all() {
    for (auto& t : active_) {
      curl_multi_remove_handle(multi_, t->curl);
      busy_dests_.erase(t->item->dest);
      discard(*t);
    }
    active_.clear();
    pending_.clear();
  }

  Result<void> cancel_all() {
    abandon_all();
    return fail(kCancelled);
  }

  Result<void> fail_all(std::string text) {
    abandon_all();
    return fail(std::move(text));
  }

  const http::Client& client_;
  const std::vector<DownloadItem>& items_;
  const DownloadOptions& options_;
  CURLM* multi_ = nullptr;
  std::deque<Pending> pending_;
  std::vector<std::unique_ptr<Transfer>> active_;
  std::vector<CURL*> idle_handles_;
  std::set<std::filesystem::path> busy_dests_;
  std::set<std::filesystem::path> made_dirs_;
};

}  // namespace

Result<void> download_many(const http::Client& client, const std::vector<DownloadItem>& items,
                           const DownloadOptions& options) {
  if (options.cancel && options.cancel->load()) return fail(kCancelled);
  if (items.empty()) return {};
  Batch batch(client, items, options);
  return batch.run();
}

Result<void> download_file(const http::Client& client, const DownloadItem& item,
                           const DownloadOptions& options) {
  return download_many(client, {item}, options);
}

}  // namespace vorn::core
