#include "core/download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/file_lock.h"
#include "core/fs_util.h"
#include "core/hash.h"
#include "core/text.h"

namespace vorn::core {
namespace {

using Kind = DownloadFailureKind;

// Connections a client keeps open between batches (a batch of 16 and then some).
constexpr std::size_t kIdleConnections = 32;
// How often a file another writer holds is looked at again.
constexpr auto kLockRetryEvery = std::chrono::milliseconds(100);

// "<dest>.<pid>-<n>.part": no two writers, in this process or another, ever share one.
std::filesystem::path unique_part_path(const std::filesystem::path& dest) {
  static std::atomic<std::uint64_t> counter{0};
  std::filesystem::path p = dest;
  p += "." + std::to_string(::getpid()) + "-" +
       std::to_string(counter.fetch_add(1, std::memory_order_relaxed)) + ".part";
  return p;
}

// Another writer's temporary file for dest, by the name unique_part_path gives.
bool is_part_of(std::string_view name, std::string_view dest_name) {
  if (!name.starts_with(dest_name) || name.size() <= dest_name.size() + 1 ||
      name[dest_name.size()] != '.' || !name.ends_with(".part"))
    return false;
  std::string_view tag = name.substr(dest_name.size() + 1);
  tag.remove_suffix(5);
  const auto dash = tag.find('-');
  auto digits = [](std::string_view d) {
    return !d.empty() && std::ranges::all_of(d, [](char c) { return c >= '0' && c <= '9'; });
  };
  return dash != std::string_view::npos && digits(tag.substr(0, dash)) &&
         digits(tag.substr(dash + 1));
}

// The key of a file among the writers' locks.
std::uint64_t lock_key(const std::filesystem::path& dest) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (const unsigned char c : dest.native()) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The file another writer just landed is already what this item asks for.
bool already_in_place(const DownloadItem& item) {
  if (!item.sha1) return false;
  std::error_code ec;
  if (item.size && std::filesystem::file_size(item.dest, ec) != *item.size) return false;
  if (ec) return false;
  auto digest = sha1_file(item.dest);
  return digest && ascii_iequals(*digest, *item.sha1);
}

// The folder part of a destination, without building a path object per file.
std::string_view parent_of(const std::filesystem::path& dest) {
  const std::string& s = dest.native();
  const auto slash = s.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return {};
  return std::string_view(s).substr(0, slash);
}

// Some statuses will not change on a second try.
bool worth_retrying(long status) {
  if (status == 408 || status == 429) return true;
  return status < 400 || status >= 500;
}

bool retryable(const DownloadFailure& f) {
  switch (f.kind) {
    case Kind::HttpStatus:
      return worth_retrying(f.status);
    case Kind::Transport:
    case Kind::Checksum:
    case Kind::Size:
      return true;
    case Kind::Cancelled:
    case Kind::Io:
      return false;
  }
  return false;
}

DownloadFailure failure(Kind kind, std::string text, long status = 0) {
  return DownloadFailure{kind, status, std::move(text)};
}

// One easy handle and what its transfer needs; kept for the next file when one finishes.
struct Transfer {
  CURL* curl = nullptr;
  const DownloadItem* item = nullptr;
  std::size_t index = 0;
  int attempt = 0;
  std::filesystem::path part;
  KeyLock lock;  // held from the open of the part file until it is renamed or removed
  int fd = -1;
  std::optional<Hasher> sha1;  // of the body as it arrives
  std::uint64_t received = 0;
  bool status_checked = false;
  bool body_ok = false;    // 2xx response: its bytes belong to the file
  bool cancelled = false;  // stopped by the cancel token
  int write_errno = 0;
  const DownloadOptions* options = nullptr;
  CancelToken client_cancel;  // the client's own job token, if it has one
  char error_buffer[CURL_ERROR_SIZE];

  ~Transfer() {
    close_file();
    if (curl) curl_easy_cleanup(curl);
  }

  bool cancel_requested() const { return options->cancel.requested() || client_cancel.requested(); }

  void close_file() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->cancel_requested()) {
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
  t->sha1->update(std::string_view(data, n));
  t->received += n;
  if (!write_all(t->fd, std::string_view(data, n))) {
    t->write_errno = errno ? errno : EIO;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->cancel_requested()) {
    t->cancelled = true;
    return 1;
  }
  return 0;
}

class Batch {
 public:
  Batch(const http::Client& client, const std::vector<DownloadItem>& items,
        const DownloadOptions& options, bool keep_going)
      : client_(client),
        items_(items),
        options_(options),
        keep_going_(keep_going),
        pooled_(client),
        multi_(static_cast<CURLM*>(pooled_.get())),
        lock_file_(download_lock_file()) {
    // The batch itself keeps at most `cap` transfers running. Connections stay with the pooled
    // multi handle between batches of this client, trimmed by this limit when a transfer ends:
    // it keeps what earlier batches opened (TLS handshakes are the dear part) instead of closing
    // all but two after a one-file batch. No total limit: it would count the idle ones too.
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS,
                      static_cast<long>(std::max<std::size_t>(cap() * 2, kIdleConnections)));
    for (std::size_t i = 0; i < items.size(); ++i) pending_.push_back({i, 0});
  }

  ~Batch() {
    abandon_all();
    // The easy handles go before the multi handle returns to the client's pool.
    spare_.clear();
  }

  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  std::vector<FailedDownload> run() {
    while (settled_ < items_.size() && !stopped_) {
      if (cancel_requested()) {
        cancel_rest();
        break;
      }
      requeue_lock_waiters();
      while (active_.size() < cap() && !pending_.empty() && !stopped_) {
        const auto next = pending_.front();
        // Items sharing a dest run in order; wait for the first to finish.
        if (busy_dests_.contains(items_[next.index].dest.native())) break;
        pending_.pop_front();
        start(next);
      }
      if (stopped_) continue;
      if (active_.empty()) {
        // Only files other writers hold are left: look again shortly.
        if (pending_.empty() && !lock_waiting_.empty())
          std::this_thread::sleep_for(kLockRetryEvery);
        continue;
      }

      int running = 0;
      if (CURLMcode mc = curl_multi_perform(multi_, &running); mc != CURLM_OK) {
        fail_rest(curl_multi_strerror(mc));
        break;
      }
      // A freed slot is refilled at once; otherwise wait for the sockets. Short waits keep the
      // cancel token responsive even on a silent connection.
      if (!collect_finished() && !active_.empty())
        curl_multi_poll(multi_, nullptr, 0, 100, nullptr);
    }
    abandon_all();
    return std::move(failed_);
  }

 private:
  struct Pending {
    std::size_t index;
    int attempt;
    bool waited = false;  // another writer held the file when it was first tried
  };

  std::size_t cap() const { return std::max<std::size_t>(1, options_.concurrency); }

  bool cancel_requested() const {
    return options_.cancel.requested() || client_.options().cancel.requested();
  }

  // Files another writer held go back in line once in a while.
  void requeue_lock_waiters() {
    if (lock_waiting_.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_lock_try_) return;
    next_lock_try_ = now + kLockRetryEvery;
    for (auto& p : lock_waiting_) pending_.push_back(p);
    lock_waiting_.clear();
  }

  // Temporary files of writers that died before landing dest (killed, say); only called while
  // dest's lock is held, so none of them belongs to a live writer.
  void remove_leftover_parts(const DownloadItem& item) {
    const std::string_view parent = parent_of(item.dest);
    auto [it, fresh] = leftovers_.try_emplace(std::string(parent));
    if (fresh) {
      std::error_code ec;
      const std::filesystem::path dir = parent.empty() ? "." : std::filesystem::path(parent);
      for (std::filesystem::directory_iterator d(dir, ec), end; !ec && d != end; d.increment(ec))
        if (d->path().native().ends_with(".part")) it->second.push_back(d->path().native());
    }
    if (it->second.empty()) return;
    const std::string name = item.dest.filename().native();
    std::erase_if(it->second, [&](const std::string& path) {
      const std::string_view base = std::string_view(path).substr(path.find_last_of('/') + 1);
      if (!is_part_of(base, name)) return false;
      ::unlink(path.c_str());
      return true;
    });
  }

  // The item did not land for good: its text as the caller words it.
  void note(std::size_t index, DownloadFailure f) {
    if (f.kind != Kind::Cancelled && options_.describe_error)
      f.text = options_.describe_error(items_[index], f);
    failed_.push_back({index, std::move(f)});
    ++settled_;
  }

  // A file's own failure; the stop mode ends the batch here.
  void record(std::size_t index, DownloadFailure f) {
    note(index, std::move(f));
    if (!keep_going_) stopped_ = true;
  }

  // A cause that ends the whole batch: every item not landed yet gets it, in item order.
  void settle_rest(const DownloadFailure& f) {
    std::vector<std::size_t> rest;
    for (const auto& t : active_) rest.push_back(t->index);
    for (const auto& p : pending_) rest.push_back(p.index);
    for (const auto& p : lock_waiting_) rest.push_back(p.index);
    std::ranges::sort(rest);
    abandon_all();
    for (std::size_t index : rest) note(index, f);
    stopped_ = true;
  }

  void cancel_rest() { settle_rest(failure(Kind::Cancelled, std::string(kCancelledText))); }
  void fail_rest(std::string text) { settle_rest(failure(Kind::Transport, std::move(text))); }

  std::unique_ptr<Transfer> take_transfer() {
    if (!spare_.empty()) {
      auto t = std::move(spare_.back());
      spare_.pop_back();
      return t;
    }
    auto t = std::make_unique<Transfer>();
    t->curl = curl_easy_init();
    t->options = &options_;
    t->client_cancel = client_.options().cancel;
    curl_easy_setopt(t->curl, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(t->curl, CURLOPT_WRITEFUNCTION, &on_write);
    curl_easy_setopt(t->curl, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(t->curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(t->curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(t->curl, CURLOPT_XFERINFODATA, t.get());
    curl_easy_setopt(t->curl, CURLOPT_PRIVATE, t.get());
    return t;
  }

  void start(const Pending& next) {
    const std::size_t index = next.index;
    const int attempt = next.attempt;
    const DownloadItem& item = items_[index];
    if (const auto parent = parent_of(item.dest); !parent.empty() && !made_dirs_.contains(parent)) {
      std::error_code ec;
      std::filesystem::create_directories(std::filesystem::path(parent), ec);
      if (ec) return record(index, failure(Kind::Io, io_error_text(ec)));
      made_dirs_.insert(parent);
    }
    auto locked = try_lock_key(lock_file_, lock_key(item.dest));
    if (!locked) return record(index, failure(Kind::Io, std::move(locked).error()));
    if (!*locked) {
      lock_waiting_.push_back({index, attempt, true});
      return;
    }
    if (next.waited && already_in_place(item)) return landed(index);
    remove_leftover_parts(item);

    auto t = take_transfer();
    t->item = &item;
    t->index = index;
    t->attempt = attempt;
    t->lock = std::move(**locked);
    t->received = 0;
    t->status_checked = false;
    t->body_ok = false;
    t->cancelled = false;
    t->write_errno = 0;
    t->sha1.emplace(HashKind::Sha1);
    // O_EXCL: a name some other writer has is never truncated, only skipped.
    for (int tries = 0; tries < 8 && t->fd < 0; ++tries) {
      t->part = unique_part_path(item.dest);
      t->fd = ::open(t->part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (t->fd < 0 && errno != EEXIST) break;
    }
    if (t->fd < 0) {
      const int err = errno;
      t->part.clear();
      t->lock.release();
      spare_.push_back(std::move(t));
      return record(index, failure(Kind::Io, io_error_text(err)));
    }
    http::detail::configure_transfer(t->curl, client_, item.url, t->error_buffer);
    if (CURLMcode mc = curl_multi_add_handle(multi_, t->curl); mc != CURLM_OK) {
      discard(std::move(t));
      return record(index, failure(Kind::Transport, curl_multi_strerror(mc)));
    }
    if (attempt == 0 && options_.on_file_start) options_.on_file_start(item);
    busy_dests_.insert(item.dest.native());
    active_.push_back(std::move(t));
  }

  void landed(std::size_t index) {
    ++done_;
    ++settled_;
    if (options_.on_file_done) options_.on_file_done(done_, items_.size(), items_[index]);
  }

  // Takes the finished transfers off the multi handle; false when none had finished.
  bool collect_finished() {
    bool finished_any = false;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      auto it = std::ranges::find_if(
          active_, [&](const std::unique_ptr<Transfer>& t) { return t->curl == msg->easy_handle; });
      if (it == active_.end()) continue;
      std::unique_ptr<Transfer> t = std::move(*it);
      *it = std::move(active_.back());
      active_.pop_back();
      finished_any = true;
      const CURLcode code = msg->data.result;
      curl_multi_remove_handle(multi_, t->curl);
      busy_dests_.erase(t->item->dest.native());

      if (t->cancelled || cancel_requested()) {
        pending_.push_front({t->index, t->attempt});
        discard(std::move(t));
        cancel_rest();
        return true;
      }
      const std::size_t index = t->index;
      const int attempt = t->attempt;
      auto problem = finish(*t, code);
      t->lock.release();
      spare_.push_back(std::move(t));
      if (!problem) {
        landed(index);
        continue;
      }
      if (attempt < options_.retries && retryable(*problem)) {
        pending_.push_front({index, attempt + 1});
        continue;
      }
      record(index, std::move(*problem));
      if (stopped_) return true;
    }
    return finished_any;
  }

  // Checks a finished transfer and moves it under its final name; the failure when it did not.
  std::optional<DownloadFailure> finish(Transfer& t, CURLcode code) {
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    const int close_errno = t.fd >= 0 && ::close(t.fd) != 0 ? errno : 0;
    t.fd = -1;

    auto reject = [&](Kind kind, std::string text) {
      std::error_code ec;
      std::filesystem::remove(t.part, ec);
      return failure(kind, std::move(text), status);
    };
    if (t.write_errno) return reject(Kind::Io, io_error_text(t.write_errno));
    if (code != CURLE_OK)
      return reject(Kind::Transport, http::detail::transfer_error_text(code, t.error_buffer));
    if (status < 200 || status > 299) return reject(Kind::HttpStatus, http::status_error(status));
    if (close_errno) return reject(Kind::Io, io_error_text(close_errno));

    // libcurl already fails a body shorter than its Content-Length; this catches the rest.
    const std::string name = t.item->dest.filename().string();
    if (t.item->size && t.received != *t.item->size)
      return reject(Kind::Size, "Файл " + name + " скачался не полностью");
    if (t.item->sha1 && !ascii_iequals(t.sha1->hex_digest(), *t.item->sha1))
      return reject(Kind::Checksum, "Неверная контрольная сумма файла " + name);

    if (::rename(t.part.c_str(), t.item->dest.c_str()) != 0)
      return reject(Kind::Io, last_io_error_text());
    return std::nullopt;
  }

  void discard(std::unique_ptr<Transfer> t) {
    t->close_file();
    std::error_code ec;
    if (!t->part.empty()) std::filesystem::remove(t->part, ec);
    t->part.clear();
    t->lock.release();
    spare_.push_back(std::move(t));
  }

  void abandon_all() {
    for (auto& t : active_) {
      curl_multi_remove_handle(multi_, t->curl);
      busy_dests_.erase(t->item->dest.native());
      discard(std::move(t));
    }
    active_.clear();
    pending_.clear();
    lock_waiting_.clear();
  }

  const http::Client& client_;
  const std::vector<DownloadItem>& items_;
  const DownloadOptions& options_;
  const bool keep_going_;
  http::detail::PooledMulti pooled_;  // outlives every easy handle below
  CURLM* multi_ = nullptr;
  std::deque<Pending> pending_;
  std::vector<Pending> lock_waiting_;  // files another writer holds right now
  std::chrono::steady_clock::time_point next_lock_try_{};
  std::vector<std::unique_ptr<Transfer>> active_;
  std::vector<std::unique_ptr<Transfer>> spare_;
  // Views into the items' own paths, which outlive the batch.
  std::unordered_set<std::string_view> busy_dests_;
  std::unordered_set<std::string_view> made_dirs_;
  const std::filesystem::path lock_file_;
  // ".part" files found in each folder at its first visit, for remove_leftover_parts.
  std::unordered_map<std::string, std::vector<std::string>> leftovers_;
  std::vector<FailedDownload> failed_;
  std::size_t done_ = 0;     // landed
  std::size_t settled_ = 0;  // landed or failed for good
  bool stopped_ = false;
};

std::vector<FailedDownload> run_batch(const http::Client& client,
                                      const std::vector<DownloadItem>& items,
                                      const DownloadOptions& options, bool keep_going) {
  if (items.empty()) return {};
  Batch batch(client, items, options, keep_going);
  return batch.run();
}

}  // namespace

Error DownloadFailure::error() const {
  switch (kind) {
    case Kind::Cancelled:
      return Error(ErrorKind::Cancelled, text);
    case Kind::HttpStatus:
      return Error(ErrorKind::HttpStatus, text, status);
    case Kind::Transport:
      return Error(ErrorKind::Network, text);
    case Kind::Checksum:
    case Kind::Size:
      return Error(ErrorKind::Checksum, text);
    case Kind::Io:
      return Error(ErrorKind::Io, text);
  }
  return Error(text);
}

std::filesystem::path download_lock_file() {
  return shared_lock_file("downloads");
}

Result<std::optional<KeyLock>> try_lock_download(const std::filesystem::path& dest) {
  return try_lock_key(download_lock_file(), lock_key(dest));
}

Result<void> download_many(const http::Client& client, const std::vector<DownloadItem>& items,
                           const DownloadOptions& options) {
  if (options.cancel.requested() || client.options().cancel.requested()) return cancelled();
  auto failed = run_batch(client, items, options, false);
  if (failed.empty()) return {};
  return fail(failed.front().failure.error());
}

std::vector<FailedDownload> download_many(const http::Client& client,
                                          const std::vector<DownloadItem>& items,
                                          const DownloadOptions& options, KeepGoing) {
  return run_batch(client, items, options, true);
}

Result<void> download_file(const http::Client& client, const DownloadItem& item,
                           const DownloadOptions& options) {
  return download_many(client, {item}, options);
}

}  // namespace vorn::core
