/*
 * Turns the account text into authenticated AES-256-GCM bytes and back. Both directions get the
 * master key through accounts_key, which serves it from a process-wide cache while the key file's
 * stamp is unchanged and otherwise goes through read_key_file; only sealing may go on to
 * create_key_file. file_key then mixes the master with the machine binding into the key the cipher
 * uses. Failures keep two meanings apart, bytes that do not open and a key that cannot be had now,
 * because callers may set aside a file of the first kind but must keep one of the second.
 */
#include "launcher/accounts/account_vault.h"

#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "core/fs_util.h"
#include "core/hash.h"
#include "core/json.h"
#include "platform/platform.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

using Key = std::array<unsigned char, 32>;

constexpr std::string_view kMagic = "VRNA";
constexpr unsigned char kVersion = 1;
// kHeader is the four magic bytes plus the version byte. The three sizes add up to 33, the length
// of a sealed empty text and so the shortest input vault_open accepts.
constexpr std::size_t kHeader = 5, kNonce = 12, kTag = 16;
constexpr const char* kKeyFileName = "accounts.key";
// Goes into the key derivation: with another salt, files sealed before would no longer open.
constexpr std::string_view kSalt = "vorn-accounts-v1";

fs::path key_file_path() {
  return platform::launcher_config_dir() / kKeyFileName;
}

// What identifies the key file on disk; a replaced, removed or loosened file is read again.
struct KeyFileStamp {
  // Device and inode change when the file is replaced, size and mtime when it is rewritten in
  // place. Mode and owner are not in the stamp, so accounts_key has to check private_file beside
  // it.
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  bool operator==(const KeyFileStamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

// Only Missing may lead to a new key. Unavailable means a key file is or may be there, and files
// already sealed depend on it.
enum class KeyState { Found, Missing, Unavailable };

// Only a regular file of this user that nobody else may read serves as the key.
bool private_file(const struct stat& st) {
  // The mask covers all group and other bits: 0600 passes, while 0640 leaves 040 and is refused.
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

KeyFileStamp stamp_of(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// The mutex guards every other field. An empty stamp means that key holds nothing usable.
struct KeyCache {
  std::mutex m;
  std::string dir;
  std::optional<KeyFileStamp> stamp;
  Key key{};
  // A key file that could not be unwrapped is not asked again for a while: with the keyring
  // away every listing would otherwise wait for its time-outs.
  std::optional<KeyFileStamp> failed_stamp;
  std::string failed_dir;
  std::chrono::steady_clock::time_point failed_at;
};

constexpr auto kRetryUnavailableAfter = std::chrono::seconds(30);

KeyCache& cache() {
  // Never destroyed, so a thread still fetching the key while the process exits does not meet a
  // dead mutex.
  static auto* c = new KeyCache();
  return *c;
}

// The key file as it is now: Missing when there is none, Unavailable when it exists but cannot
// serve (loose mode, another owner, unreadable, the platform secret not to be had).
KeyState read_key_file(Key& out, KeyFileStamp& stamp) {
  const fs::path path = key_file_path();
  // With O_NOFOLLOW a symbolic link fails with ELOOP, which counts as Unavailable and not Missing,
  // so no new key is created on its account.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? KeyState::Missing : KeyState::Unavailable;
  struct stat st {};
  // Checks the open descriptor rather than the path, so the checks and the stamp describe the very
  // file that is read, even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !private_file(st) || st.st_size > 4096) {
    ::close(fd);
    return KeyState::Unavailable;
  }
  std::string wrapped;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return KeyState::Unavailable;
    }
    if (n == 0) break;
    wrapped.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  auto plain = platform::unprotect_bytes(wrapped);
  // Anything but exactly 32 bytes is refused; a longer result would run past the end of out in the
  // copy below.
  if (!plain || plain->size() != out.size()) return KeyState::Unavailable;
  std::copy(plain->begin(), plain->end(), out.begin());
  OPENSSL_cleanse(plain->data(), plain->size());
  stamp = stamp_of(st);
  return KeyState::Found;
}

// A new key, wrapped by the platform secret and published whole with link(), so two launchers
// racing end up with the same one.
KeyState create_key_file(Key& out, KeyFileStamp& stamp) {
  const fs::path dir = platform::launcher_config_dir();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return KeyState::Unavailable;
  ::chmod(dir.c_str(), 0700);
  Key fresh{};
  if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) return KeyState::Unavailable;
  auto wrapped = platform::protect_bytes(
      std::string_view(reinterpret_cast<const char*>(fresh.data()), fresh.size()));
  if (!wrapped) return KeyState::Unavailable;
  const fs::path final_path = key_file_path();
  // Lies in the same folder because link() cannot cross file systems. The process id keeps
  // launchers apart; threads of one launcher are already serialized by the cache mutex that
  // accounts_key holds.
  const fs::path tmp = dir / (std::string(kKeyFileName) + ".new-" + std::to_string(::getpid()));
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return KeyState::Unavailable;
  // The contents are synced before link() gives them their final name, so that name does not
  // appear ahead of a complete key.
  bool ok = core::write_all(fd, *wrapped) && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
  ::close(fd);
  // Unlike rename(), link() fails with EEXIST when the name is taken, so a key that is already in
  // use is not replaced.
  const bool linked = ok && ::link(tmp.c_str(), final_path.c_str()) == 0;
  // Saved at once, since the unlink below may change errno.
  const int err = errno;
  ::unlink(tmp.c_str());
  if (!linked) {
    // Another launcher published first: its key is read and this one's fresh key is dropped.
    if (ok && err == EEXIST) return read_key_file(out, stamp);
    return KeyState::Unavailable;
  }
  struct stat st {};
  if (::stat(final_path.c_str(), &st) != 0) return KeyState::Unavailable;
  out = fresh;
  OPENSSL_cleanse(fresh.data(), fresh.size());
  stamp = stamp_of(st);
  return KeyState::Found;
}

// The accounts key: from memory while the key file is the one it came from, else read (and,
// when asked, created) again. One stat per call; the keyring is asked only on a change.
KeyState accounts_key(Key& out, bool create) {
  KeyCache& c = cache();
  // Held through the file read and the unwrapping too, so a caller arriving while
  // vault_prefetch_key is at work waits for that result instead of starting a second unwrap.
  std::lock_guard lock(c.m);
  const std::string dir = platform::launcher_config_dir().string();
  struct stat st {};
  const bool present = ::lstat(key_file_path().c_str(), &st) == 0;
  if (present && c.stamp && c.dir == dir && private_file(st) && stamp_of(st) == *c.stamp) {
    out = c.key;
    return KeyState::Found;
  }
  // The old key is dropped before the new read, so a failure below cannot leave it to be served
  // later.
  c.stamp.reset();
  OPENSSL_cleanse(c.key.data(), c.key.size());
  const auto now = std::chrono::steady_clock::now();
  // After a failure at second 0, a call at second 10 returns here and one at second 30 reads
  // again. A changed file has another stamp and is tried at once.
  if (present && c.failed_stamp && c.failed_dir == dir && stamp_of(st) == *c.failed_stamp &&
      now - c.failed_at < kRetryUnavailableAfter)
    return KeyState::Unavailable;
  KeyFileStamp stamp;
  KeyState state = read_key_file(c.key, stamp);
  if (state == KeyState::Missing && create) state = create_key_file(c.key, stamp);
  // A file refused for its mode or owner is not remembered: chmod does not alter the stamp, so the
  // corrected file would otherwise be turned away until the wait ran out.
  if (state == KeyState::Unavailable && present && private_file(st)) {
    c.failed_stamp = stamp_of(st);
    c.failed_dir = dir;
    c.failed_at = now;
  }
  if (state != KeyState::Found) return state;
  c.failed_stamp.reset();
  c.dir = dir;
  c.stamp = stamp;
  out = c.key;
  return KeyState::Found;
}

// Binds the file to this computer and user: the same key on another machine opens nothing.
std::string machine_binding() {
  std::string id;
  const fs::path path = platform::env("VORN_MACHINE_ID_FILE").value_or("/etc/machine-id");
  if (auto text = core::read_file(path)) {
    id = *text;
  } else if (auto dbus = core::read_file("/var/lib/dbus/machine-id")) {
    id = *dbus;
  }
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  // The zero byte keeps id and user id apart. Without it, id "a1" with user 1000 and id "a" with
  // user 11000 would both give "a11000".
  id.push_back('\0');
  id += std::to_string(::geteuid());
  return core::hash_hex(core::HashKind::Sha256, id);
}

// HKDF-SHA256 with the master as input key and the machine binding as info. Nothing random enters,
// so sealing and opening arrive at the same key without storing it.
std::optional<Key> file_key(const Key& master) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (!kdf) return std::nullopt;
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  // The context holds its own reference to the algorithm, so this one can go already.
  EVP_KDF_free(kdf);
  if (!ctx) return std::nullopt;
  std::string info = machine_binding();
  std::string salt(kSalt);
  char digest[] = "SHA256";
  // The parameters only point at digest, master, salt and info, which must all stay alive until
  // EVP_KDF_derive returns.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY,
                                        const_cast<unsigned char*>(master.data()), master.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt.data(), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
      OSSL_PARAM_construct_end()};
  Key out{};
  const bool ok = EVP_KDF_derive(ctx, out.data(), out.size(), params) == 1;
  EVP_KDF_CTX_free(ctx);
  if (!ok) return std::nullopt;
  return out;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The caller must have checked that sealed has at least 33 bytes, or body_len wraps around. A
// 133-byte input has a body of 100.
std::optional<std::string> open_with(const Key& key, std::string_view sealed) {
  const auto* p = reinterpret_cast<const unsigned char*>(sealed.data());
  const unsigned char* nonce = p + kHeader;
  const unsigned char* body = nonce + kNonce;
  const std::size_t body_len = sealed.size() - kHeader - kNonce - kTag;
  unsigned char tag[kTag];
  std::copy(body + body_len, body + body_len + kTag, tag);
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) return std::nullopt;
  std::string plain(body_len, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  int len = 0, tail = 0;
  // The order matters: nonce length before key and nonce, then the 17 leading bytes with no output
  // buffer, which makes them authenticated only, then the body. The tag must be set before the
  // final call, which is what compares it.
  const bool ok =
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, p, static_cast<int>(kHeader + kNonce)) == 1 &&
      EVP_DecryptUpdate(ctx.get(), out, &len, body, static_cast<int>(body_len)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), out + len, &tail) == 1;
  if (!ok) {
    // By now the buffer may hold decrypted bytes that failed authentication; they are wiped and
    // not handed out.
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

}  // namespace

VaultOpened vault_open(std::string_view sealed) {
  VaultOpened result;
  // The length test comes first, so reading byte 4 is in range. The result starts as Unreadable,
  // which is what the plain returns here and below report.
  if (sealed.size() < kHeader + kNonce + kTag || !sealed.starts_with(kMagic) ||
      static_cast<unsigned char>(sealed[4]) != kVersion)
    return result;
  Key master{};
  // Opening does not create a key: a new one could not open bytes sealed earlier.
  switch (accounts_key(master, false)) {
    case KeyState::Missing:
      return result;  // sealed for a key this user no longer has
    case KeyState::Unavailable:
      result.state = VaultOpenState::KeyUnavailable;
      return result;
    case KeyState::Found:
      break;
  }
  auto key = file_key(master);
  OPENSSL_cleanse(master.data(), master.size());
  // A failed derivation says nothing about the file, so it must not be reported as Unreadable,
  // which lets callers move the file aside.
  if (!key) {
    result.state = VaultOpenState::KeyUnavailable;
    return result;
  }
  auto plain = open_with(*key, sealed);
  OPENSSL_cleanse(key->data(), key->size());
  if (!plain) return result;
  result.state = VaultOpenState::Opened;
  result.plain = std::move(*plain);
  return result;
}

Result<std::string> vault_seal(std::string_view plain) {
  const auto refused = [] { return fail(std::string(kVaultEncryptFailedText)); };
  // OpenSSL takes lengths as int; the limit of 1073741824 bytes keeps the casts below in range.
  if (plain.size() > (1u << 30)) return refused();
  Key master{};
  if (accounts_key(master, true) != KeyState::Found) return refused();
  auto key = file_key(master);
  OPENSSL_cleanse(master.data(), master.size());
  if (!key) return refused();
  std::string sealed(kMagic);
  sealed.push_back(static_cast<char>(kVersion));
  // Sized once, before the pointers are taken, because a later resize could leave them dangling.
  // 100 bytes of text give 133.
  sealed.resize(kHeader + kNonce + plain.size() + kTag);
  auto* p = reinterpret_cast<unsigned char*>(sealed.data());
  unsigned char* nonce = p + kHeader;
  unsigned char* body = nonce + kNonce;
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int len = 0, tail = 0;
  // The nonce is drawn anew for each seal, as GCM must not repeat one under the same key. It is
  // filled in before the leading bytes are authenticated, and the tag exists only after the final
  // call.
  const bool ok =
      RAND_bytes(nonce, kNonce) == 1 && ctx &&
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key->data(), nonce) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, p, static_cast<int>(kHeader + kNonce)) == 1 &&
      EVP_EncryptUpdate(ctx.get(), body, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), body + len, &tail) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, body + plain.size()) == 1;
  OPENSSL_cleanse(key->data(), key->size());
  if (!ok) return refused();
  return sealed;
}

// The outcome is ignored and the local copy wiped; what counts is the key that accounts_key leaves
// in the cache. No key file is created here.
std::jthread vault_prefetch_key() {
  return std::jthread([] {
    Key k{};
    accounts_key(k, false);
    OPENSSL_cleanse(k.data(), k.size());
  });
}

}  // namespace vorn
