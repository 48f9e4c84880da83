#pragma once
// Sealing the account file. The file's key is a random accounts key kept, protected by the
// platform's per-user secret (Secret Service or its 0600 key file), in accounts.key of the
// launcher's config folder, never in a data root. The key is unwrapped once and kept in memory,
// so listing accounts on the interface thread never waits for the keyring; the bytes are sealed
// with AES-256-GCM under a key derived from it and this computer's machine id and user id, so a
// copy of the file (or of the whole home folder) does not open elsewhere.
//
// File layout: "VRNA", version 1, a fresh 12-byte nonce, the ciphertext, the 16-byte tag; the
// first 17 bytes are authenticated too.
#include <string>
#include <string_view>
#include <thread>

#include "core/result.h"

namespace vorn {

// Refused writes (no key to be had, a key file others could read, no randomness).
inline constexpr std::string_view kVaultEncryptFailedText = "Не получилось зашифровать аккаунты";

enum class VaultOpenState {
  Opened,
  Unreadable,      // not a sealed file of ours, or sealed under another key: may be moved aside
  KeyUnavailable,  // the key exists but cannot be had now: leave the file alone
};

struct VaultOpened {
  VaultOpenState state = VaultOpenState::Unreadable;
  std::string plain;
};

VaultOpened vault_open(std::string_view sealed);
// Creates the accounts key on first use. Fails with kVaultEncryptFailedText.
Result<std::string> vault_seal(std::string_view plain);

// Unwraps the key on a thread of its own, so the first listing finds it in memory. The thread
// may be inside OpenSSL or the keyring for a while: the caller joins it before the process
// ends (a jthread also joins when it goes).
std::jthread vault_prefetch_key();

}  // namespace vorn
