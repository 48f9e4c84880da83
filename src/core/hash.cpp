/*
 * Computes digests through OpenSSL and writes them as lower-case hexadecimal. A Hasher takes bytes
 * piece by piece and is finished by the first request for its text, which it then keeps; the
 * one-shot function and the file function are both thin loops over it. Files are read in 64 KiB
 * pieces, so their size does not affect memory use.
 */
#include "core/hash.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "core/fs_util.h"

namespace vorn::core {

namespace {

const EVP_MD* digest_of(HashKind kind) {
  switch (kind) {
    case HashKind::Sha1:
      return EVP_sha1();
    case HashKind::Sha256:
      return EVP_sha256();
    case HashKind::Sha512:
      return EVP_sha512();
    case HashKind::Md5:
      return EVP_md5();
  }
  return EVP_sha256();
}

}  // namespace

std::string hex_lower(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Sized in advance, two characters per byte: a 20-byte SHA-1 digest gives 40.
  std::string out(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A plain char may be negative and would then index outside the digit table. Byte 0xaf splits
    // into 10 and 15, written "af".
    const auto c = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = kDigits[c >> 4];
    out[2 * i + 1] = kDigits[c & 0x0f];
  }
  return out;
}

struct Hasher::Impl {
  EVP_MD_CTX* ctx = nullptr;
  std::optional<std::string> result;  // set once finished
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Hasher::Hasher(HashKind kind) : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  // Only an allocation failure makes these fail; there is nothing sensible to report then.
  if (!impl_->ctx || EVP_DigestInit_ex(impl_->ctx, digest_of(kind), nullptr) != 1) std::abort();
}

// These are defined here because unique_ptr needs the complete Impl to destroy it, and the header
// only declares it.
Hasher::~Hasher() = default;
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;

void Hasher::update(std::string_view bytes) {
  // A moved-from Hasher has no Impl, so update does nothing and hex_digest returns an empty text.
  if (!impl_ || impl_->result || bytes.empty()) return;
  EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size());
}

std::string Hasher::hex_digest() {
  if (!impl_) return {};
  // OpenSSL allows a context to be finalised only once, so the text is kept for later calls.
  if (!impl_->result) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(impl_->ctx, md, &len);
    impl_->result = hex_lower({reinterpret_cast<const char*>(md), len});
  }
  return *impl_->result;
}

std::string hash_hex(HashKind kind, std::string_view bytes) {
  Hasher h(kind);
  h.update(bytes);
  return h.hex_digest();
}

Result<std::string> hash_file_hex(HashKind kind, const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(last_io_error_text());
  Hasher h(kind);
  static constexpr std::size_t kChunk = 64 * 1024;
  auto buf = std::make_unique<char[]>(kChunk);
  for (;;) {
    ssize_t n = read_some(fd, buf.get(), kChunk);
    if (n < 0) {
      // Saved before close, which may overwrite errno.
      int err = errno;
      ::close(fd);
      return fail(io_error_text(err));
    }
    if (n == 0) break;
    h.update(std::string_view(buf.get(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return h.hex_digest();
}

}  // namespace vorn::core
