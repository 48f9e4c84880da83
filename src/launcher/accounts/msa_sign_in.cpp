/*
 * Runs one browser sign-in from the first click to a stored, selected account. A single attempt
 * slot is claimed, a loopback socket is opened, and a background task sends the browser to the
 * authorize address while a poll loop reads incoming requests until one carries the code. That
 * code, together with the verifier kept in memory, then buys the tokens for the Xbox and Minecraft
 * chain. The running attempt and the time of the last cancel are globals under one mutex, so a
 * cancel works from another thread. The listener has to exist before the address is built, because
 * its port is part of the redirect.
 */
#include "launcher/accounts/msa_sign_in.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "core/base64.h"
#include "core/endpoints.h"
#include "core/hash.h"
#include "core/percent.h"
#include "core/runtime.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "launcher/accounts/msa.h"
#include "platform/platform.h"

namespace vorn {
namespace {

using Clock = std::chrono::steady_clock;

// Limit for what one connection may send; a request that reaches it counts as complete and is
// judged by what has arrived.
constexpr std::size_t kMaxRequestBytes = 8192;
// Browser connections held at once while they send their request. A flood of local
// connections beyond it drops the oldest first, so the newest (the browser coming back) is
// always heard and the wait never runs out of descriptors.
constexpr std::size_t kMaxPendingConnections = 64;

// The running sign-in, so that a cancel reaches it from its first step on.
struct Attempt {
  // Atomic because the wait loop reads it without g_attempt_mutex while a cancel sets it from
  // another thread.
  std::atomic<bool> cancel{false};
};

std::mutex g_attempt_mutex;
// Null while no sign-in runs; AttemptSlot sets and clears it under the mutex.
std::shared_ptr<Attempt> g_attempt;
// Recorded even when nothing runs, so that a sign-in requested earlier but started later can still
// see the cancel.
std::optional<std::chrono::steady_clock::time_point> g_last_cancel;  // under g_attempt_mutex

// With a request at second 10, a cancel at 12 counts and one at 8 does not; equal times count as
// cancelled.
bool cancelled_since(std::chrono::steady_clock::time_point requested) {
  std::lock_guard lock(g_attempt_mutex);
  return g_last_cancel && *g_last_cancel >= requested;
}

// Holds the one sign-in slot for the lifetime of the object, so every return path of msa_sign_in
// frees it.
class AttemptSlot {
 public:
  AttemptSlot() {
    std::lock_guard lock(g_attempt_mutex);
    // Another sign-in holds the slot: attempt_ stays null, which is what taken() reports and what
    // keeps the destructor from touching the other attempt.
    if (g_attempt) return;
    attempt_ = std::make_shared<Attempt>();
    g_attempt = attempt_;
  }
  ~AttemptSlot() {
    if (!attempt_) return;
    std::lock_guard lock(g_attempt_mutex);
    if (g_attempt == attempt_) g_attempt.reset();
  }
  AttemptSlot(const AttemptSlot&) = delete;
  AttemptSlot& operator=(const AttemptSlot&) = delete;
  bool taken() const { return attempt_ != nullptr; }
  // Call only after taken() returned true; without an attempt the pointer is null.
  bool cancelled() const { return attempt_->cancel.load(); }

 private:
  std::shared_ptr<Attempt> attempt_;
};

// Sole owner of a descriptor, -1 meaning none. Declaring the moves removes the copies, so a
// descriptor is not closed twice.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  // Swapping hands the old descriptor to the source object, whose destructor closes it. When
  // erase_if shifts connections down, the dropped ones' descriptors end up in the erased tail and
  // are closed there.
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
};

// Takes n bytes from OpenSSL's generator. A failure yields nothing rather than the zero-filled
// buffer, and the sign-in stops.
std::optional<std::string> random_base64url(std::size_t n) {
  std::string bytes(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1)
    return std::nullopt;
  return core::base64url_encode(bytes);
}

// What the browser's request decided.
struct Verdict {
  // KeepWaiting and Mismatch let the wait go on, the latter changing only the timeout text; Code
  // and Failed end it.
  enum Kind { KeepWaiting, Mismatch, Code, Failed } kind = KeepWaiting;
  std::string text;  // the code, or the failure text
};

// Takes the second blank-separated word of the first line: "GET /?code=a HTTP/1.1" gives
// "/?code=a". A line with fewer words gives an empty string, which serve_request treats as not the
// redirect.
std::string request_target(std::string_view request) {
  std::string_view line = request.substr(0, request.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
  };
  std::size_t i = 0;
  while (i < line.size() && is_space(line[i])) ++i;
  while (i < line.size() && !is_space(line[i])) ++i;
  while (i < line.size() && is_space(line[i])) ++i;
  std::size_t end = i;
  while (end < line.size() && !is_space(line[end])) ++end;
  return std::string(line.substr(i, end - i));
}

// Serves one browser request on fd. Requests that are not the redirect of this sign-in (the
// site icon, a stranger's probe, a stale tab) never end the wait.
Verdict serve_request(int fd, std::string_view raw, const std::string& state,
                      const AuthPageText& page) {
  const std::string request = core::utf8_lossy(raw);
  const std::string target = request_target(request);
  const auto q = target.find('?');
  // The redirect address is the bare root, so it needs path "/" and a query; "/favicon.ico" has no
  // "?" and leaves the wait running.
  if (q == std::string::npos || target.substr(0, q) != "/") {
    write_auth_page_response(fd, "");
    return {};
  }
  const std::string_view query = std::string_view(target).substr(q + 1);
  auto fail_page = [&] {
    write_auth_page_response(fd, render_auth_page(AuthPageKind::Fail, page));
  };
  // Checked before error and code, so a reply that belongs to another sign-in can neither finish
  // nor fail this one. A missing state compares unequal too.
  if (redirect_query_param(query, "state") != state) {
    fail_page();
    return {Verdict::Mismatch, {}};
  }
  if (auto error = redirect_query_param(query, "error")) {
    fail_page();
    auto description = redirect_query_param(query, "error_description");
    return {Verdict::Failed,
            "Microsoft не пустил: " + service_text(description.value_or(*error)).value_or("")};
  }
  if (auto code = redirect_query_param(query, "code")) {
    write_auth_page_response(fd, render_auth_page(AuthPageKind::Ok, page));
    return {Verdict::Code, *code};
  }
  // Nothing is answered: the connection closes empty.
  return {Verdict::Failed, "Microsoft не вернул код входа"};
}

// Shared with the browser-opening task, which may still be running after the wait has ended; the
// shared_ptr keeps it alive for both.
struct BrowserState {
  std::mutex m;
  std::optional<std::string> error;
};

// idle_deadline is set at accept and not extended by later data, so a slow trickle of bytes cannot
// hold a connection open. The value time_point::min() marks a connection that has been served.
struct Connection {
  Fd fd;
  std::string data;
  Clock::time_point idle_deadline;
};

// Headers end at a blank line, with bare line feeds accepted too. The size test also guarantees
// that a connection still being read has room left for recv.
bool request_complete(const std::string& data) {
  return data.size() >= kMaxRequestBytes || data.find("\r\n\r\n") != std::string::npos ||
         data.find("\n\n") != std::string::npos;
}

// Waits for the redirect: the authorization code, or the text that ends the sign-in.
Result<std::string> wait_for_redirect(int listener, const std::string& state,
                                      const AuthPageText& page, const MsaSignInOptions& options,
                                      const AttemptSlot& slot,
                                      const std::shared_ptr<BrowserState>& browser) {
  const auto deadline = Clock::now() + options.wait;
  std::vector<Connection> connections;
  bool saw_mismatch = false;
  // While descriptors run out, the listener rests a moment instead of spinning on accept.
  Clock::time_point listener_rests_until{};
  for (;;) {
    // Cancel, browser failure and deadline are looked at on each turn, before poll can block
    // again.
    if (slot.cancelled()) return fail("Вход отменён.");
    {
      std::lock_guard lock(browser->m);
      if (browser->error) return fail("Не удалось открыть браузер: " + *browser->error);
    }
    const auto now = Clock::now();
    if (now >= deadline)
      return fail(saw_mismatch ? "Ответ Microsoft не совпал с запросом. Попробуй ещё раз."
                               : "Вход занял слишком долго. Попробуй ещё раз.");
    // Expired connections go before the poll list is built, because the list and the vector must
    // match by position.
    std::erase_if(connections, [&](const Connection& c) { return now >= c.idle_deadline; });

    // Entry 0 is the listener and entry i belongs to connections[i - 1]; nothing may be added to
    // or erased from connections until the read loop below is done.
    std::vector<pollfd> fds;
    fds.push_back({listener, static_cast<short>(now >= listener_rests_until ? POLLIN : 0), 0});
    for (const auto& c : connections) fds.push_back({c.fd.fd, POLLIN, 0});
    // The 100 ms limit bounds how long a cancel or a browser error goes unnoticed when no request
    // arrives.
    const int ready = ::poll(fds.data(), fds.size(), 100);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail(last_io_error_text());
    }
    if (ready == 0) continue;

    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Connection& c = connections[i - 1];
      char buf[kMaxRequestBytes];
      const std::size_t room = kMaxRequestBytes - c.data.size();
      ssize_t n = ::recv(c.fd.fd, buf, room, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n > 0) c.data.append(buf, static_cast<std::size_t>(n));
      // A read error or an early close counts as what has arrived so far.
      if (n > 0 && !request_complete(c.data)) continue;
      Verdict v = serve_request(c.fd.fd, c.data, state, page);
      // Only marked here, since erasing inside the loop would shift the positions that fds relies
      // on.
      c.idle_deadline = Clock::time_point::min();  // served: dropped below
      if (v.kind == Verdict::Mismatch) saw_mismatch = true;
      if (v.kind == Verdict::Code) return v.text;
      if (v.kind == Verdict::Failed) return fail(v.text);
    }
    std::erase_if(connections,
                  [](const Connection& c) { return c.idle_deadline == Clock::time_point::min(); });

    // One connection is accepted per turn; poll reports the listener again while more are queued.
    if (fds[0].revents & POLLIN) {
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        // An interrupted call or a client that left before accept says nothing about the listener,
        // so the wait goes on.
        if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          // Out of descriptors (or kernel memory): free one of ours and keep waiting.
          if (!connections.empty())
            connections.erase(connections.begin());
          else
            listener_rests_until = Clock::now() + std::chrono::milliseconds(100);
          continue;
        }
        return fail(last_io_error_text());
      }
      // New connections are appended, so the front is the oldest: at 64 held, one goes and the new
      // one makes 64 again.
      if (connections.size() >= kMaxPendingConnections) connections.erase(connections.begin());
      connections.push_back({Fd(fd), {}, Clock::now() + options.connection_idle});
    }
  }
}

Result<std::pair<Fd, int>> open_listener() {
  Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.fd < 0) return fail(last_io_error_text());
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 lets the system pick a free one; getsockname below reads back which.
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return fail(last_io_error_text());
  if (::listen(fd.fd, 128) != 0) return fail(last_io_error_text());
  socklen_t len = sizeof addr;
  if (::getsockname(fd.fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return fail(last_io_error_text());
  return std::pair{std::move(fd), static_cast<int>(ntohs(addr.sin_port))};
}

// The PKCE challenge hashes the verifier's ASCII; the digest goes out as raw bytes.
std::string digest_bytes(std::string_view text) {
  // hash_hex returns text, so each pair of digits is turned back into one byte: "4f" becomes 4 *
  // 16 + 15 = 79. The 64 digits of SHA-256 give 32 bytes; encoding the hex text itself would give
  // a challenge that does not match the verifier.
  const std::string hex = core::hash_hex(core::HashKind::Sha256, text);
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(
        static_cast<char>(core::hex_digit_value(hex[i]) * 16 + core::hex_digit_value(hex[i + 1])));
  return out;
}

}  // namespace

// For "state=a%2Bb+c&code=x" the name "state" gives "a+b c". Pieces without "=" are skipped, and
// "code=" gives an empty string rather than nothing.
std::optional<std::string> redirect_query_param(std::string_view query, std::string_view name) {
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view piece = query.substr(start, end - start);
    const auto eq = piece.find('=');
    if (eq != std::string_view::npos && piece.substr(0, eq) == name) {
      // A form value: '+' stands for a space, and "%2B" for a plus.
      std::string raw(piece.substr(eq + 1));
      // Must come before percent decoding, or a plus that was sent as "%2B" would turn into a
      // space as well.
      std::ranges::replace(raw, '+', ' ');
      const std::string bytes = core::percent_decode(raw);
      return core::utf8_lossy(bytes);
    }
    if (end == query.size()) break;
    start = end + 1;
  }
  return std::nullopt;
}

void msa_sign_in_cancel() {
  // The time and the flag change under one lock, the same one under which a sign-in claims its
  // slot.
  std::lock_guard lock(g_attempt_mutex);
  g_last_cancel = std::chrono::steady_clock::now();
  if (g_attempt) g_attempt->cancel.store(true);
}

Result<AccountSummary> msa_sign_in(const AuthPageText& page, const MsaSignInOptions& options) {
  AttemptSlot slot;
  if (!slot.taken())
    return fail("Вход через Microsoft уже идёт. Закончи его в браузере или отмени.");
  // Asked after the slot is taken: a cancel from before that shows in the recorded time, a later
  // one sets the attempt's flag, so none falls in between.
  if (options.requested && cancelled_since(*options.requested)) return fail("Вход отменён.");
  const std::string client_id = msa_client_id();
  auto verifier = random_base64url(32);
  auto state = random_base64url(32);
  if (!verifier || !state) return fail("Не удалось подготовить вход: нет случайных чисел");
  const std::string challenge = core::base64url_encode(digest_bytes(*verifier));

  std::string code;
  std::string redirect;
  {
    auto [listener, port] = TRY(open_listener());
    // The token request repeats this exact string, as OAuth requires the two to be equal.
    redirect = "http://127.0.0.1:" + std::to_string(port) + "/";
    const std::string authorize = std::string(core::endpoints::kMicrosoftLogin) +
                                  "/consumers/oauth2/v2.0/authorize?" +
                                  form_urlencode({{"client_id", client_id},
                                                  {"response_type", "code"},
                                                  {"redirect_uri", redirect},
                                                  {"response_mode", "query"},
                                                  {"scope", std::string(kMsaScope)},
                                                  {"prompt", "select_account"},
                                                  {"state", *state},
                                                  {"code_challenge", challenge},
                                                  {"code_challenge_method", "S256"}});
    // The browser opener may wait for its program; the listener must answer meanwhile.
    auto browser = std::make_shared<BrowserState>();
    // Captures by value, because a cancel can end this function while the task still waits for its
    // program.
    core::spawn([browser, authorize] {
      // The address goes out like every other one, so mirrors and tests can move it.
      auto opened = platform::open_url(core::endpoints::rewrite(authorize));
      if (!opened) {
        std::lock_guard lock(browser->m);
        browser->error = opened.error();
      }
    });
    code = TRY(wait_for_redirect(listener.fd, *state, page, options, slot, browser));
  }  // the listener closes here: the rest takes no more browser requests

  auto client = msa_http_client();
  // The verifier leaves the process here for the first time; the browser address carried only its
  // hash.
  auto tokens = TRY(msa_token_request(client, form_urlencode({{"client_id", client_id},
                                                              {"grant_type", "authorization_code"},
                                                              {"code", code},
                                                              {"redirect_uri", redirect},
                                                              {"code_verifier", *verifier},
                                                              {"scope", std::string(kMsaScope)}})));
  StoredAccount account =
      TRY(xbox_minecraft_login(client, tokens.access_token, tokens.refresh_token));
  // Refused before saving, so no nameless account reaches the accounts file.
  if (account.name.empty()) return fail("В профиле нет ника");
  AccountSummary summary = account_summary(account);
  // Saved before it is selected, so a failed save leaves the selection as it was.
  TRY(save_account(account));
  TRY(select_account_in_settings(account.uuid));
  return summary;
}

}  // namespace vorn
