/*
 * Finds, downloads, verifies and installs a newer launcher executable. check_update asks the
 * endpoints for a manifest and yields an UpdateHandle when the offered version ranks above the
 * running one; download_update streams that handle's package into a nameless file and returns it
 * only after verify_update accepts it. install_update then copies those bytes beside the target,
 * swaps them in by rename and starts the result. The UpdatePackage descriptor carries the bytes
 * between the steps, so all of them run in one process, and install_update expects a package that
 * has already passed verify_update.
 */
#include "launcher/app/update_component.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include "core/base64.h"
#include "core/fs_util.h"
#include "core/json.h"
#include "launcher/app/minisign.h"
#include "platform/platform.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::unexpected<UpdateFailure> failure(UpdateFailureKind kind, std::string text) {
  return std::unexpected(UpdateFailure{kind, std::move(text)});
}

// ---- semantic versions ----

bool is_ident_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
  // The empty test matters: all_of returns true for an empty range, which would make "" a number.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
// Reads one of major, minor and patch. "0" passes but "01" does not, and a value beyond 64 bits
// makes from_chars report an error instead of wrapping.
std::optional<std::uint64_t> numeric_part(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}
// Splits a dot-separated list and refuses it whole if one piece is empty or has a foreign
// character. "rc.1" gives {"rc", "1"}, while "rc..1" and "rc." give nothing. With numeric_rules
// "rc.01" is refused as well, which compare_identifier relies on when it compares numbers by
// length.
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numeric_rules) {
  std::vector<std::string> out;
  while (true) {
    auto dot = s.find('.');
    std::string_view id = s.substr(0, dot);
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_ident_char)) return std::nullopt;
    if (numeric_rules && all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    out.emplace_back(id);
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}
int compare_identifier(const std::string& a, const std::string& b) {
  const bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {  // no leading zeros: the longer number is the larger
    // "9" against "10" is decided by length, 1 < 2, where a plain byte comparison would put "9"
    // higher. Working on the text also means that no identifier is too long to compare.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  // A numeric identifier ranks below one with letters or hyphens, so 1.0.0-1 comes before
  // 1.0.0-alpha.
  if (an != bn) return an ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c == 0 ? 0 : 1);
}

// ---- the manifest ----

std::optional<std::pair<std::string, std::string>> package_entry(const json& manifest) {
  auto read = [](const json& obj) -> std::optional<std::pair<std::string, std::string>> {
    auto url = core::json_opt_string(obj, "url");
    auto sig = core::json_opt_string(obj, "signature");
    if (!url || !sig) return std::nullopt;
    return std::pair{*url, *sig};
  };
  // Once a "platforms" object exists it alone decides. If it lacks this platform the result is
  // empty, with no fallback to the top-level fields, which would not be known to fit this
  // architecture.
  if (const json* platforms = core::json_object(manifest, "platforms")) {
    if (const json* entry = core::json_object(*platforms, update_platform_key()))
      return read(*entry);
    return std::nullopt;
  }
  return read(manifest);
}

// Has three outcomes: a failure, an empty optional for a readable manifest with nothing newer, and
// a filled handle. check_update moves to the next endpoint only on the first.
UpdateResult<std::optional<UpdateHandle>> check_one(const core::http::Client& client,
                                                    const std::string& endpoint,
                                                    const SemVer& current) {
  auto response = client.get(endpoint, {{"Accept", "application/json"}});
  if (!response) return failure(UpdateFailureKind::Transport, response.error());
  if (response->status < 200 || response->status > 299)
    return failure(UpdateFailureKind::Transport,
                   "манифест обновления: " + core::http::status_error(response->status));
  auto manifest = core::parse_json(response->body);
  if (!manifest)
    return failure(UpdateFailureKind::Other,
                   "манифест обновления не читается: " + manifest.error());
  if (!manifest->is_object())
    return failure(UpdateFailureKind::Other, "манифест обновления — не JSON-объект");
  const std::string version = core::json_string(*manifest, "version");
  auto offered = parse_semver(version);
  if (!offered)
    return failure(UpdateFailureKind::Other,
                   "в манифесте обновления странная версия «" + version + "»");
  // An equal or older offer is a normal "nothing to do", so a manifest cannot lead to a downgrade.
  // The package is looked up only afterwards, so a missing entry for this platform is an error
  // only when the version is newer.
  if (compare_semver(*offered, current) <= 0) return std::optional<UpdateHandle>{};
  auto package = package_entry(*manifest);
  if (!package)
    return failure(UpdateFailureKind::Other,
                   "в манифесте обновления нет пакета для " + std::string(update_platform_key()));
  UpdateHandle update;
  update.version = version;
  update.notes = core::json_opt_string(*manifest, "notes");
  update.url = package->first;
  update.signature = package->second;
  // The move has to stay behind the reads above, since the notes are taken from the same object.
  update.manifest = std::move(*manifest);
  return std::optional<UpdateHandle>(std::move(update));
}

// The version a trusted comment names ("version:1.0.4" among words separated by white space).
std::optional<std::string> signed_version(std::string_view comment) {
  constexpr std::string_view kKey = "version:";
  while (!comment.empty()) {
    auto start = comment.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    comment.remove_prefix(start);
    auto end = comment.find_first_of(" \t");
    std::string_view word = comment.substr(0, end);
    // A bare "version:" does not count and the scan goes on. In "file:a version:1.0.4" the first
    // word lacks the prefix and the second returns "1.0.4"; the first match wins.
    if (word.starts_with(kKey) && word.size() > kKey.size())
      return std::string(word.substr(kKey.size()));
    if (end == std::string_view::npos) break;
    comment.remove_prefix(end);
  }
  return std::nullopt;
}

// ---- the download ----

struct Transfer {
  CURL* curl = nullptr;
  const UpdateChunkFn* on_chunk = nullptr;
  core::CancelToken cancel;
  UpdatePackage* package = nullptr;
  // curl reports every refusal by the write callback as the same error, so this flag and
  // write_error record which one it was for download_update to read afterwards.
  bool too_large = false;
  int write_error = 0;
};

// Answering fewer bytes than given ends the transfer.
std::size_t on_package_bytes(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  // An error page is not the package: it is neither kept, counted nor reported.
  if (status < 200 || status > 299) return n;
  curl_off_t length = -1;
  curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  std::optional<std::uint64_t> total;
  if (length >= 0) total = static_cast<std::uint64_t>(length);
  // The announced length stops an oversized package at its first chunk. The running sum covers
  // answers that announce no length. Exactly 512 MiB still passes, one byte more does not.
  if ((total && *total > kUpdatePackageLimit) || t->package->size() + n > kUpdatePackageLimit) {
    t->too_large = true;
    return 0;
  }
  if (!t->package->append(std::string_view(data, n))) {
    // Saved at once, because later calls inside curl may overwrite errno before download_update
    // builds its message.
    t->write_error = errno;
    return 0;
  }
  // The callback may be an empty std::function. It hears of a chunk only after the chunk is
  // stored, and gets no total when the server announced none.
  if (*t->on_chunk) (*t->on_chunk)(n, total);
  return n;
}

// curl calls this repeatedly, even while no data arrives, so a cancel also takes effect on a
// stalled connection. A nonzero result makes curl_easy_perform return CURLE_ABORTED_BY_CALLBACK.
int on_transfer_info(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->cancel.requested() ? 1 : 0;
}

// ---- the install ----

bool refused_for_permissions(int err) {
  // A read-only mount counts like missing rights: in both cases the launcher cannot replace
  // itself, and callers report SystemPackage.
  return err == EACCES || err == EPERM || err == EROFS;
}

std::string errno_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

// A rename survives a power loss only once the folder holding the name is synced too. This is best
// effort: errors are ignored, because the rename itself has already taken effect.
void sync_folder(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

UpdateFailure system_package_failure(const fs::path& dir) {
  return {UpdateFailureKind::SystemPackage,
          "папка лаунчера " + dir.string() + " закрыта для записи — его поставила система"};
}

// The package as a finished executable under `path`; on failure nothing is left there.
UpdateResult<void> write_private_executable(const fs::path& path, const UpdatePackage& package) {
  ::unlink(path.c_str());  // a leftover of an earlier attempt of this very process id
  // O_EXCL with O_NOFOLLOW guarantees a file made by this very call, not an existing one or the
  // target of a symbolic link.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    const int err = errno;
    if (refused_for_permissions(err))
      return std::unexpected(system_package_failure(path.parent_path()));
    return failure(UpdateFailureKind::Other,
                   "не смог создать " + path.string() + ": " + errno_text(err));
  }
  // Executable only once every byte is on disk.
  bool written = true;
  int err = 0;
  // UpdatePackage::read cannot be stopped from its callback, so after a failed write the remaining
  // pieces are skipped and the errno of that first failure is kept.
  const bool read = package.read([&](std::string_view piece) {
    if (written && !core::write_all(fd, piece)) {
      written = false;
      err = errno;
    }
  });
  if (!read && written) err = errno;
  bool ok = read && written;
  if (ok) {
    ok = ::fsync(fd) == 0 && ::fchmod(fd, 0755) == 0;
    if (!ok) err = errno;
  }
  // close stands on the left so that it runs even when ok is already false; the other order would
  // leak the descriptor.
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(path.c_str());
    return failure(UpdateFailureKind::Other,
                   "не смог записать " + path.string() + ": " + errno_text(err));
  }
  return {};
}

}  // namespace

// ---- the package file ----

UpdateResult<UpdatePackage> UpdatePackage::create(const fs::path& folder) {
  static std::atomic<unsigned> counter{0};
  // The process id separates launchers that share the folder, and the counter separates packages
  // within one process. O_EXCL turns any remaining clash into an error instead of a shared file.
  const fs::path path = folder / (".update-package-" + std::to_string(::getpid()) + "-" +
                                  std::to_string(counter.fetch_add(1)));
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return failure(UpdateFailureKind::Other,
                   "не смог создать файл пакета в " + folder.string() + ": " + errno_text(errno));
  // Nameless from here on: the bytes live as long as the descriptor.
  ::unlink(path.c_str());
  return UpdatePackage(fd);
}

// The source is left with -1 and size 0, so its destructor does not close the descriptor that now
// belongs here.
UpdatePackage::UpdatePackage(UpdatePackage&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

UpdatePackage& UpdatePackage::operator=(UpdatePackage&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed first, which also frees its nameless file. The
    // self-assignment test above keeps this from closing the very descriptor being moved.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

UpdatePackage::~UpdatePackage() {
  if (fd_ >= 0) ::close(fd_);
}

bool UpdatePackage::append(std::string_view bytes) {
  while (!bytes.empty()) {
    // size_ is both the length and the next write offset. pwrite may store less than asked, so the
    // loop advances by what was really written, and after a failure size_ still counts only stored
    // bytes.
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(size_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    size_ += static_cast<std::uint64_t>(n);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reading by position leaves no file offset behind, so the same package can be read from the start
// repeatedly: by verify_update, then by install_update. Each piece is at most 1 MiB and is
// overwritten by the next, so the callback must not keep the view.
bool UpdatePackage::read(const std::function<void(std::string_view)>& each) const {
  std::vector<char> buffer(std::size_t{1} << 20);
  for (std::uint64_t at = 0; at < size_;) {
    const ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    // A file that ends before size_ bytes is a failure too, so a truncated package never passes
    // for a complete one.
    if (n <= 0) return false;
    each(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    at += static_cast<std::uint64_t>(n);
  }
  return true;
}

// ---- semantic versions ----

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  // Build metadata is cut off first because it may contain hyphens: in "1.2.0+a-b", looking for
  // '-' first would take "b" for a pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    auto build = identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    v.build = std::string(text.substr(plus + 1));
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre = std::move(*pre);
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = numeric_part(text.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
    if (x != y) return x < y ? -1 : 1;
  // With equal numbers a release outranks its pre-releases: 1.2.0 is above 1.2.0-rc.1.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i)
    if (int c = compare_identifier(a.pre[i], b.pre[i]); c != 0) return c;
  // All shared identifiers are equal here, so the longer list wins: rc.1 is above rc.
  if (a.pre.size() != b.pre.size()) return a.pre.size() < b.pre.size() ? -1 : 1;
  // Differing metadata never compares as equal, so check_one offers 1.0.4+b to a running 1.0.4+a.
  const int c = a.build.compare(b.build);
  return c < 0 ? -1 : (c == 0 ? 0 : 1);
}

// ---- the updater ----

std::string_view update_platform_key() {
#if defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-x86_64";
#endif
}

UpdateResult<std::optional<UpdateHandle>> check_update(const core::http::Client& client,
                                                       const UpdaterConfig& config,
                                                       std::string_view current) {
  auto running = parse_semver(current);
  if (!running)
    return failure(UpdateFailureKind::Other,
                   "своя версия «" + std::string(current) + "» — не semver");
  if (config.endpoints.empty())
    return failure(UpdateFailureKind::Other, "не задан адрес манифеста обновлений");
  UpdateFailure last;
  for (const auto& endpoint : config.endpoints) {
    auto found = check_one(client, endpoint, *running);
    // An empty result ends the search as well: "nothing newer" is a valid answer. Only failures
    // move on, and if every endpoint fails the caller sees the last failure.
    if (found) return found;
    last = std::move(found).error();
  }
  return std::unexpected(std::move(last));
}

UpdateResult<UpdatePackage> download_update(const core::http::Client& client,
                                            const UpdaterConfig& config, const UpdateHandle& update,
                                            const fs::path& folder, const UpdateChunkFn& on_chunk,
                                            core::CancelToken cancel) {
  // The file comes before the request, so an unusable folder fails without any network traffic.
  auto created = UpdatePackage::create(folder);
  if (!created) return std::unexpected(std::move(created).error());
  UpdatePackage package = std::move(*created);
  core::http::detail::ensure_curl_global();
  CURL* curl = curl_easy_init();
  if (!curl) return failure(UpdateFailureKind::Transport, curl_easy_strerror(CURLE_FAILED_INIT));
  char error_buffer[CURL_ERROR_SIZE];
  core::http::detail::configure_transfer(curl, client, update.url, error_buffer);
  // Content-Length then counts the bytes the package has.
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, nullptr);
  // A transfer that stays silent this long is over; the player may try again.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 90L);

  Transfer t;
  t.curl = curl;
  t.on_chunk = &on_chunk;
  t.cancel = cancel;
  t.package = &package;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_package_bytes);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_transfer_info);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  // Progress reporting is off by default in curl, and on_transfer_info, the only check for
  // cancellation during the transfer, would then never run.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  // curl does not copy this list, so it is freed only after curl_easy_perform has returned.
  curl_slist* headers = curl_slist_append(nullptr, "Accept: application/octet-stream");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);

  // The callback's own reasons are checked before the curl code, because curl would describe both
  // merely as a write error and hide the cause.
  if (t.too_large)
    return failure(UpdateFailureKind::Transport,
                   core::http::body_too_large_text(static_cast<std::size_t>(kUpdatePackageLimit)));
  if (t.write_error != 0)
    return failure(UpdateFailureKind::Transport,
                   "не смог записать пакет обновления: " + errno_text(t.write_error));
  if (code != CURLE_OK) {
    if (code == CURLE_ABORTED_BY_CALLBACK && cancel.requested())
      return failure(UpdateFailureKind::Cancelled, std::string(core::kCancelledText));
    return failure(UpdateFailureKind::Transport,
                   core::http::detail::transfer_error_text(code, error_buffer));
  }
  // An error page can end with CURLE_OK, since on_package_bytes accepts its bytes and drops them.
  // This check reports the HTTP status instead of a signature failure on an empty package.
  if (status < 200 || status > 299)
    return failure(UpdateFailureKind::Transport,
                   "пакет обновления: " + core::http::status_error(status));
  // On failure the local package is destroyed, which closes its descriptor and frees the disk
  // space.
  if (auto verified = verify_update(config, update, package); !verified)
    return std::unexpected(std::move(verified).error());
  return package;
}

UpdateResult<void> verify_update(const UpdaterConfig& config, const UpdateHandle& update,
                                 const UpdatePackage& package) {
  auto signature_failure = [](std::string text) {
    return failure(UpdateFailureKind::Signature, std::move(text));
  };
  auto key = parse_minisign_public_key(config.pubkey);
  if (!key) return signature_failure("ключ обновлений: " + key.error());
  // The manifest wraps the whole signature text in Base64, so this layer comes off before the
  // minisign format is parsed.
  auto text = core::base64_decode_strict(update.signature);
  if (!text) return signature_failure("подпись в манифесте не читается как Base64");
  auto signature = parse_minisign_signature(*text);
  if (!signature) return signature_failure(signature.error());
  auto ok = minisign_verify_pieces(*key, *signature,
                                   [&package](const auto& each) { return package.read(each); });
  if (!ok) return signature_failure(ok.error());
  if (config.require_signed_version) {
    // The trusted comment is used only after the signature check above has covered it. The
    // comparison is by bytes and ties the package to the offer: a correctly signed 1.0.3 listed as
    // 1.0.5 fails here.
    auto named = signed_version(signature->trusted_comment);
    if (!named) return signature_failure("подпись не называет версию");
    if (*named != update.version)
      return signature_failure("подпись сделана для версии " + *named + ", а манифест предлагает " +
                               update.version);
  }
  return {};
}

UpdateResult<void> install_update(AppHandle& app, const UpdatePackage& package,
                                  const fs::path& target) {
  const fs::path dir = target.parent_path();
  const std::string name = target.filename().string();
  // Asking first reports a write-protected folder before anything is written. Other access errors
  // fall through and surface when the file is created.
  if (::access(dir.c_str(), W_OK) != 0 && refused_for_permissions(errno))
    return std::unexpected(system_package_failure(dir));

  const std::string pid = std::to_string(::getpid());
  // The new file must share the target's folder, because rename cannot cross file systems. The
  // process id keeps two launchers from using the same name.
  const fs::path fresh = dir / ("." + name + ".update-" + pid);
  if (auto written = write_private_executable(fresh, package); !written) return written;

  // The running version stays reachable until the new one has started.
  const fs::path previous = dir / ("." + name + ".previous-" + pid);
  ::unlink(previous.c_str());
  // A hard link gives the old executable a second name without copying it. If linking fails the
  // install still goes on, but there is then no previous version to put back.
  const bool kept = ::link(target.c_str(), previous.c_str()) == 0;

  // rename swaps the name in one step, so the target path holds either the old or the new
  // executable in full. The running process keeps its old inode and is not disturbed.
  if (::rename(fresh.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(fresh.c_str());
    if (kept) ::unlink(previous.c_str());
    if (refused_for_permissions(err)) return std::unexpected(system_package_failure(dir));
    return failure(UpdateFailureKind::Other,
                   "не смог заменить " + target.string() + ": " + errno_text(err));
  }
  sync_folder(dir);

  platform::ProcessSpec spec;
  spec.program = target;
  spec.pipe_output = false;
  // Detached and without an output pipe, the new launcher does not depend on this process, which
  // is about to end.
  spec.detach = true;
  if (auto started = platform::start_process(spec); !started) {
    // Renaming the kept link back over the target restores the old version and removes the spare
    // name in one step.
    if (kept) ::rename(previous.c_str(), target.c_str());
    sync_folder(dir);
    return failure(UpdateFailureKind::Other, "новая версия не запустилась: " + started.error());
  }
  if (kept) ::unlink(previous.c_str());
  // The exit is requested last, once the new version has started and the spare link is gone, so an
  // early return leaves this launcher running.
  app.exit(0);
  return {};
}

}  // namespace vorn
