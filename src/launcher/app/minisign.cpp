/*
 * Parses minisign public keys and signatures and checks a message against them with libsodium.
 * Both parsers check sizes and the algorithm mark before copying fixed-offset fields into arrays.
 * Verification compares key ids, feeds the message through the caller's reader, checks the file
 * signature and then the global signature over the trusted comment. The comment may be relied on
 * only after verification succeeds, since parsing merely extracts it.
 */
#include "launcher/app/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "core/base64.h"
#include "core/unicode_text.h"

namespace vorn {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    if (sodium_init() < 0) std::abort();  // no usable random source: nothing can be checked
  });
}

// N comes from the target array. The caller must already have checked that the source holds offset
// + N bytes, as nothing is checked here.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& out, const std::string& from, std::size_t offset) {
  std::copy_n(reinterpret_cast<const std::uint8_t*>(from.data()) + offset, N, out.begin());
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  std::string decoded;
  auto trimmed = core::trim_unicode(text);
  // The settings hold the whole key file as one Base64 text; a key file or its key line is
  // taken as it is.
  if (!trimmed.starts_with(kUntrustedPrefix) && !trimmed.starts_with("RW")) {
    auto file = core::base64_decode_strict(trimmed);
    if (!file) return fail("открытый ключ не читается как Base64");
    decoded = std::move(*file);
    trimmed = decoded;
  }
  auto lines = core::text_lines(trimmed);
  std::string_view key_line;
  if (lines.size() >= 2 && lines[0].starts_with(kUntrustedPrefix))
    key_line = lines[1];
  else if (lines.size() == 1)
    key_line = lines[0];
  else
    return fail("открытый ключ — не файл ключа minisign");
  auto raw = core::base64_decode_strict(core::trim_unicode(key_line));
  if (!raw) return fail("строка открытого ключа не читается как Base64");
  // 42 bytes are the 2-byte algorithm mark, the 8-byte key id and the 32-byte Ed25519 key, hence
  // the offsets 2 and 10 below.
  if (raw->size() != 42 || raw->compare(0, 2, "Ed") != 0)
    return fail("строка открытого ключа — не ключ Ed25519 minisign");
  MinisignPublicKey key;
  copy_bytes(key.key_id, *raw, 2);
  copy_bytes(key.key, *raw, 10);
  return key;
}

// Expects four lines: untrusted comment, signature, trusted comment, global signature. Further
// lines are ignored, and the untrusted comment's text is dropped because no signature covers it.
Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  auto lines = core::text_lines(text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix))
    return fail("подпись — не файл подписи minisign");
  auto sig = core::base64_decode_strict(core::trim_unicode(lines[1]));
  // 74 bytes are the 2-byte mark, the 8-byte key id and the 64-byte signature.
  if (!sig || sig->size() != 74) return fail("строка подписи не читается");
  MinisignSignature out;
  // The marks differ only in case: "ED" signs a BLAKE2b hash of the file, "Ed" signs the file's
  // bytes themselves.
  if (sig->compare(0, 2, "ED") == 0)
    out.hashed = true;
  else if (sig->compare(0, 2, "Ed") != 0)
    return fail("неизвестный алгоритм подписи");
  copy_bytes(out.key_id, *sig, 2);
  copy_bytes(out.signature, *sig, 10);
  // Not trimmed, unlike the Base64 lines: the global signature covers these exact bytes, and
  // losing a blank would make it fail.
  out.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = core::base64_decode_strict(core::trim_unicode(lines[3]));
  if (!global || global->size() != 64) return fail("глобальная подпись не читается");
  copy_bytes(out.global_signature, *global, 0);
  return out;
}

Result<void> minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::string_view message) {
  // Hands the whole message over as a single piece, so both entry points share one verification
  // path.
  return minisign_verify_pieces(key, signature, [message](const auto& each) {
    each(message);
    return true;
  });
}

Result<void> minisign_verify_pieces(const MinisignPublicKey& key,
                                    const MinisignSignature& signature,
                                    const MinisignMessageReader& read) {
  ensure_sodium();
  // The id is only a label that gives a clearer error for the wrong key; the proof is in the
  // signature checks below.
  if (key.key_id != signature.key_id) return fail("подпись сделана другим ключом");

  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  // Filled only for unhashed signatures, which need the entire message in memory at once. Hashed
  // ones go through the state piece by piece, whatever the file's size.
  std::string whole;
  crypto_generichash_state state;
  if (signature.hashed) crypto_generichash_init(&state, nullptr, 0, digest.size());
  const bool complete = read([&](std::string_view piece) {
    if (signature.hashed)
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(piece.data()),
                                piece.size());
    else
      whole.append(piece);
  });
  // A reader that stopped early has delivered only part of the file, so nothing is verified from
  // it.
  if (!complete) return fail("подписанный файл не читается");
  const unsigned char* data = reinterpret_cast<const unsigned char*>(whole.data());
  std::size_t size = whole.size();
  if (signature.hashed) {
    crypto_generichash_final(&state, digest.data(), digest.size());
    data = digest.data();
    size = digest.size();
  }
  if (crypto_sign_verify_detached(signature.signature.data(), data, size, key.key.data()) != 0)
    return fail("подпись файла неверна");

  // The trusted comment is only as good as the global signature over it.
  std::string global(signature.signature.begin(), signature.signature.end());
  // The signed text is the 64 raw signature bytes followed directly by the comment, which ties the
  // comment to this one signature; the order matters.
  global += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data()) != 0)
    return fail("доверенный комментарий подписи подделан");
  return {};
}

}  // namespace vorn
