// Sealing small secrets (the account file) for the current user: AES-256-GCM under a per-user
// key. The key lives in the Secret Service when a session runs one, else in a 0600 key file in
// the launcher's config folder, never in a data root, so a copied data folder cannot be read.
#include <fcntl.h>
#include <libsecret/secret.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <mutex>

#include "core/fs_util.h"
#include "core/hash.h"
#include "core/text.h"
#include "platform/linux/linux_util.h"
#include "platform/platform.h"

namespace vorn::platform {

namespace {

using Key = std::array<unsigned char, 32>;

constexpr std::string_view kMagic = "VRNP";
constexpr unsigned char kVersion = 1;
// A sealed blob is header (4 magic bytes and the version), nonce, ciphertext, tag, so 10 bytes of
// plain text seal to 5 + 12 + 10 + 16 = 43.
constexpr size_t kHeader = 5, kNonce = 12, kTag = 16;
// Applied to each bus step on its own, so one probe of the service can last several times this
// long.
constexpr auto kBusTimeout = std::chrono::milliseconds(1500);
constexpr auto kSecretTimeout = std::chrono::milliseconds(5000);
constexpr const char* kKeyFileName = "data-protection.key";

const char* kDecryptFailed = "Не удалось расшифровать данные";

// ---- Secret Service ----

const SecretSchema* key_schema() {
  // libsecret matches on the schema name as well as on "user", so changing either would leave keys
  // that are already stored unfound. The null name ends the attribute list.
  static const SecretSchema schema = {
      "org.deradarede.AccountKey",
      SECRET_SCHEMA_NONE,
      {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  return &schema;
}

// Missing and Unavailable stay apart because only Missing lets key_for_sealing put a new key into
// the service.
enum class Ring { Unavailable, Missing, Found };

// Whether a secret service answers on the session bus, asked with short time-outs.
bool secret_service_present() {
  GDBusConnection* conn = detail::session_bus(kBusTimeout);
  if (!conn) return false;
  bool present = false;
  // Gives null on an error or a time-out, which the callers below read as "not there"; a non-null
  // reply belongs to the caller.
  auto ask = [&](const char* method, GVariant* params) -> GVariant* {
    return g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", method, params, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE,
                                       static_cast<int>(kBusTimeout.count()), nullptr, nullptr);
  };
  if (GVariant* r = ask("NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"))) {
    gboolean has = FALSE;
    g_variant_get(r, "(b)", &has);
    present = has;
    g_variant_unref(r);
  }
  // A service that is not running yet still counts when the bus can start it on demand.
  if (!present) {
    if (GVariant* r = ask("ListActivatableNames", nullptr)) {
      GVariantIter* it = nullptr;
      const char* name = nullptr;
      g_variant_get(r, "(as)", &it);
      // With "&s" the name points into the reply, so r must stay alive until the loop is over.
      while (g_variant_iter_loop(it, "&s", &name))
        if (std::string_view(name) == "org.freedesktop.secrets") present = true;
      g_variant_iter_free(it);
      g_variant_unref(r);
    }
  }
  g_object_unref(conn);
  if (!present) return false;
  static std::mutex held_mutex;
  // Holds one owned reference across calls; held_mutex guards it together with the reset and swap
  // below.
  static GDBusConnection* held = nullptr;
  std::lock_guard<std::mutex> lock(held_mutex);
  if (held && g_dbus_connection_is_closed(held)) {
    // The session bus went away and came back: let libsecret and GLib start afresh.
    secret_service_disconnect();
    g_object_unref(held);
    held = nullptr;
  }
  // libsecret talks over the shared session connection, which by default ends the process
  // when the bus goes away; a launcher must survive its desktop session's bus.
  GDBusConnection* bus = nullptr;
  // bus stays null unless g_bus_get_finish delivers a connection, and it then carries a reference
  // this function must keep or drop.
  detail::await_async(
      kBusTimeout,
      [](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
        g_bus_get(G_BUS_TYPE_SESSION, cancel, done, data);
      },
      [&](GAsyncResult* res) { bus = g_bus_get_finish(res, nullptr); });
  if (!bus) return false;
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  // A connection that is already closed is still kept in held, so the next call finds it closed
  // and resets libsecret first.
  const bool usable = !g_dbus_connection_is_closed(bus);
  // GLib keeps the shared connection only weakly: hold it, or the next one would again end
  // the process on close.
  if (held != bus) {
    if (held) g_object_unref(held);
    held = bus;
  } else {
    // Same connection as before: the extra reference is dropped, or the count would grow with
    // every call.
    g_object_unref(bus);
  }
  return usable;
}

// The service stores passwords as null-terminated text, and a raw key may contain zero bytes, so
// it travels as 64 hex digits.
std::string to_hex(const Key& k) {
  return core::hex_lower({reinterpret_cast<const char*>(k.data()), k.size()});
}

std::optional<Key> from_hex(std::string_view s) {
  if (s.size() != 64) return std::nullopt;
  Key k{};
  for (size_t i = 0; i < 32; ++i) {
    int hi = core::hex_digit_value(s[2 * i]), lo = core::hex_digit_value(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Two digits make one byte: "a7" gives 10 * 16 + 7 = 167.
    k[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return k;
}

// Ring::Found with the key, Ring::Missing when the service answered that it holds none,
// Ring::Unavailable when there is no service or it did not answer in time.
Ring ring_lookup(Key& out) {
  // Must come before any libsecret call, since the probe also turns off exit-on-close on the
  // connection libsecret will use.
  if (!secret_service_present()) return Ring::Unavailable;
  gchar* secret = nullptr;
  bool failed = false;
  const std::string user = user_name();
  const bool done = detail::await_async(
      kSecretTimeout,
      [&](GCancellable* cancel, GAsyncReadyCallback ready, gpointer data) {
        secret_password_lookup(key_schema(), cancel, ready, data, "user", user.c_str(), nullptr);
      },
      [&](GAsyncResult* res) {
        GError* error = nullptr;
        secret = secret_password_lookup_finish(res, &error);
        if (error) {
          failed = true;
          g_error_free(error);
        }
      });
  // An error or time-out must not pass for Missing: the caller would then store a fresh key over
  // one that may exist, and data sealed with the old key could no longer be opened.
  if (!done || failed) return Ring::Unavailable;
  if (!secret) return Ring::Missing;
  auto key = from_hex(secret);
  secret_password_free(secret);
  if (!key) return Ring::Unavailable;  // not ours to overwrite
  out = *key;
  return Ring::Found;
}

bool ring_store(const Key& key) {
  bool ok = false;
  const std::string user = user_name();
  const std::string hex = to_hex(key);
  const bool done = detail::await_async(
      kSecretTimeout,
      [&](GCancellable* cancel, GAsyncReadyCallback ready, gpointer data) {
        // Storing under the same schema and user replaces the earlier item, so this is called only
        // after a lookup answered Missing.
        secret_password_store(key_schema(), SECRET_COLLECTION_DEFAULT, "DE Radarede account key",
                              hex.c_str(), cancel, ready, data, "user", user.c_str(), nullptr);
      },
      [&](GAsyncResult* res) {
        GError* error = nullptr;
        ok = secret_password_store_finish(res, &error);
        if (error) g_error_free(error);
      });
  return done && ok;
}

// ---- Key file ----

fs::path key_file_path() {
  return launcher_config_dir() / kKeyFileName;
}

// nullopt when there is no key file; an error when it exists but cannot serve.
Result<std::optional<Key>> read_key_file() {
  auto data = detail::read_small_file(key_file_path());
  if (!data) {
    // Only a file that is truly absent leads to a new key; a permission or read error stops the
    // caller instead.
    if (errno == ENOENT) return std::optional<Key>{};
    return fail("Не удалось прочитать ключ защиты данных: " + last_io_error_text());
  }
  // The file holds the 32 raw bytes, not the hex form used in the service. Any other length is an
  // error and the file is left as it is.
  if (data->size() != 32) return fail("Ключ защиты данных повреждён: " + key_file_path().string());
  Key k{};
  std::copy(data->begin(), data->end(), k.begin());
  return std::optional<Key>{k};
}

// Publishes a complete key with link(): two launchers racing end up with the same one.
Result<Key> create_key_file(const Key& fresh) {
  const fs::path dir = launcher_config_dir();
  if (auto r = detail::make_private_dir(dir); !r)
    return fail("Не удалось сохранить ключ защиты данных: " + r.error());
  const fs::path final_path = key_file_path();
  // The process id keeps launchers off each other's temporary file, and the same folder is needed
  // because a hard link cannot cross file systems. A leftover with this name is removed first, or
  // O_EXCL would refuse it.
  const fs::path tmp = dir / (std::string(kKeyFileName) + ".new-" + std::to_string(::getpid()));
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail("Не удалось сохранить ключ защиты данных: " + last_io_error_text());
  std::string_view bytes(reinterpret_cast<const char*>(fresh.data()), fresh.size());
  // The content is flushed before link() gives it the final name, so that name does not appear on
  // a half-written key. fchmod sets the exact mode whatever the umask.
  bool ok = core::write_all(fd, bytes) && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
  // Saved at once, because close and unlink may change errno.
  int err = errno;
  ::close(fd);
  if (ok && ::link(tmp.c_str(), final_path.c_str()) != 0) {
    err = errno;
    ok = false;
  }
  ::unlink(tmp.c_str());
  if (!ok) {
    // Another launcher published first: its key is returned instead of fresh, so the result may
    // differ from the argument.
    if (err == EEXIST) {
      auto existing = TRY(read_key_file());
      if (existing) return *existing;
    }
    return fail("Не удалось сохранить ключ защиты данных: " + io_error_text(err));
  }
  return fresh;
}

// ---- Keys ----

struct Keys {
  std::optional<Key> ring, file;
};

Result<Keys> find_keys() {
  Keys keys;
  Key k{};
  Ring state = ring_lookup(k);
  // Missing and Unavailable both leave ring empty, and the key file is still consulted.
  if (state == Ring::Found) keys.ring = k;
  keys.file = TRY(read_key_file());
  return keys;
}

Result<Key> key_for_sealing() {
  Key ring_key{};
  Ring state = ring_lookup(ring_key);
  if (state == Ring::Found) return ring_key;
  // An existing key file is used even when the service answered Missing; its key is not copied
  // there.
  if (auto file = TRY(read_key_file())) return *file;
  Key fresh{};
  if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1)
    return fail("Не удалось создать ключ защиты данных");
  // After Unavailable the service may hold a key that could not be seen, so the new one goes to
  // the file. A failed store falls back to the file with the same bytes.
  if (state == Ring::Missing && ring_store(fresh)) return fresh;
  return create_key_file(fresh);
}

// ---- AES-256-GCM ----

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::optional<std::string> open_with(const Key& key, std::string_view sealed) {
  const auto* p = reinterpret_cast<const unsigned char*>(sealed.data());
  const unsigned char* nonce = p + kHeader;
  const unsigned char* body = nonce + kNonce;
  // Needs at least 33 bytes of input, or the subtraction wraps around; unprotect_bytes checks this
  // first.
  const size_t body_len = sealed.size() - kHeader - kNonce - kTag;
  const unsigned char* tag = body + body_len;
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) return std::nullopt;
  std::string plain(body_len, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  int len = 0;
  // The order matters: cipher, nonce length, then key and nonce. The update with a null output
  // feeds the header in as authenticated data, so a changed version byte fails the tag check too.
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, p, kHeader) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out, &len, body, static_cast<int>(body_len)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, const_cast<unsigned char*>(tag)) !=
          1)
    return std::nullopt;
  int tail = 0;
  // The plain text is unverified until this call accepts the tag, so on failure it is wiped and
  // not returned.
  if (EVP_DecryptFinal_ex(ctx.get(), out + len, &tail) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  return plain;
}

}  // namespace

Result<std::string> protect_bytes(std::string_view plain) {
  // The limit of 1073741824 bytes keeps the int casts for OpenSSL in range, and is checked before
  // a key is looked up or created.
  if (plain.size() > (1u << 30)) return fail("Слишком большие данные для защиты");
  Key key = TRY(key_for_sealing());
  std::string sealed;
  sealed.append(kMagic);
  sealed.push_back(static_cast<char>(kVersion));
  // Sized in full before any pointer is taken, since a later growth could move the buffer.
  sealed.resize(kHeader + kNonce + plain.size() + kTag);
  auto* p = reinterpret_cast<unsigned char*>(sealed.data());
  unsigned char* nonce = p + kHeader;
  unsigned char* body = nonce + kNonce;
  // The key is reused between calls, and GCM loses its protection if a nonce repeats under one
  // key, so each call draws a new one.
  if (RAND_bytes(nonce, kNonce) != 1) return fail("Не удалось зашифровать данные");
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int len = 0, tail = 0;
  // Mirrors the steps in open_with, stopping at the first failure; the tag exists only after the
  // final step and goes right behind the ciphertext.
  bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, p, kHeader) == 1 &&
      EVP_EncryptUpdate(ctx.get(), body, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), body + len, &tail) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, body + plain.size()) == 1;
  // Done before the result is tested, so the key is wiped on success and on failure.
  OPENSSL_cleanse(key.data(), key.size());
  if (!ok) return fail("Не удалось зашифровать данные");
  return sealed;
}

Result<std::string> unprotect_bytes(std::string_view sealed) {
  // Empty plain text seals to exactly 33 bytes, the smallest input accepted; the length test also
  // makes reading sealed[4] valid.
  if (sealed.size() < kHeader + kNonce + kTag || !sealed.starts_with(kMagic) ||
      static_cast<unsigned char>(sealed[4]) != kVersion)
    return fail(kDecryptFailed);
  Keys keys = TRY(find_keys());
  if (!keys.ring && !keys.file)
    return fail(std::string(kDecryptFailed) + ": ключ этого пользователя не найден");
  // Either store may hold the key the bytes were sealed with (the keyring may have been away).
  for (auto* k : {&keys.ring, &keys.file}) {
    if (!*k) continue;
    auto plain = open_with(**k, sealed);
    // Wiped as soon as it has been tried, before the possible return below.
    OPENSSL_cleanse((*k)->data(), (*k)->size());
    if (plain) return std::move(*plain);
  }
  // A wrong key and altered data both fail the tag check, so they share one message.
  return fail(kDecryptFailed);
}

}  // namespace vorn::platform
