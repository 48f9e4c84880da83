#pragma once
// A minisign key pair made at test time with Debian's `minisign` (never a key in the
// repository), and signatures made with it the way the maker signs update packages.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vorn::test {

class MinisignKeys {
 public:
  // Makes the pair in `dir` (created); throws when minisign is missing or fails.
  explicit MinisignKeys(const std::filesystem::path& dir);

  // The public-key file's text, and its Base64 as the update settings hold it.
  const std::string& public_key_file() const { return public_file_; }
  std::string public_key_base64() const;

  // The .minisig text of the bytes with this trusted comment: the hashed form, or the legacy
  // one when asked.
  std::string sign(std::string_view bytes, std::string_view trusted_comment,
                   bool legacy = false) const;

 private:
  std::filesystem::path dir_;
  std::string public_file_;
};

std::string base64_encode(std::string_view bytes);

// Forgeries of a .minisig text: the trusted comment rewritten (its global signature left as it
// was), or the bytes of the signature line (algorithm, key id, signature) changed.
std::string forge_trusted_comment(std::string minisig, std::string_view comment);
std::string patch_signature_bytes(std::string minisig,
                                  const std::function<void(std::string&)>& change);

}  // namespace vorn::test
