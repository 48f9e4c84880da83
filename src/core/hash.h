#pragma once
// Digests as lower-case hexadecimal, over bytes or streamed over files.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vorn::core {

enum class HashKind { Sha1, Sha256, Sha512, Md5 };

// Incremental digest for streaming (download chunks, large files).
class Hasher {
 public:
  explicit Hasher(HashKind kind);
  ~Hasher();
  Hasher(Hasher&&) noexcept;
  Hasher& operator=(Hasher&&) noexcept;
  void update(std::string_view bytes);
  // Finishes the digest; later calls give the same text and later updates are ignored.
  std::string hex_digest();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Lower-case hexadecimal, two digits per byte: how every digest and random token is written.
std::string hex_lower(std::string_view bytes);

std::string hash_hex(HashKind kind, std::string_view bytes);
Result<std::string> hash_file_hex(HashKind kind, const std::filesystem::path& path);

inline std::string sha1_hex(std::string_view b) {
  return hash_hex(HashKind::Sha1, b);
}
inline Result<std::string> sha1_file(const std::filesystem::path& p) {
  return hash_file_hex(HashKind::Sha1, p);
}

}  // namespace vorn::core
