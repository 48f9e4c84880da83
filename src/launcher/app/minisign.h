#pragma once
// Checking minisign signatures (libsodium): the key id, the Ed25519 signature over the file (or
// over its BLAKE2b-512 hash for the hashed form) and the global signature over the trusted
// comment, so that a rewritten trusted comment never passes.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vorn {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool hashed = false;  // "ED": the signature covers BLAKE2b-512 of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// A public-key file's text (comment line and key line), the key line alone, or the Base64 of
// the whole file as the update settings hold it.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);
// A ".minisig" file's text: untrusted comment, signature, trusted comment, global signature.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Every check; the error names the one that failed.
Result<void> minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::string_view message);

// A message read piece by piece (a file too large to hold): the reader hands every piece, in
// order, to the function it is given, and answers false when reading failed.
using MinisignMessageReader = std::function<bool(const std::function<void(std::string_view)>&)>;
// The same checks over such a message. The hashed form never holds more than a piece; the
// legacy form signs the message itself, which is then gathered whole.
Result<void> minisign_verify_pieces(const MinisignPublicKey& key,
                                    const MinisignSignature& signature,
                                    const MinisignMessageReader& read);

}  // namespace vorn
