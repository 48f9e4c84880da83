#pragma once
// Where the protected account file lives and how it is read. Writing, sign-ins and removal
// build on these.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace vorn {

struct StoredAccount {
  std::string uuid;
  std::string name;
  std::string minecraft_token;
  std::int64_t minecraft_expires_at = 0;
  std::string refresh_token;
  std::string provider;      // "" Microsoft, "ely" Ely.by
  std::string client_token;  // Ely.by only
};

// Held around every read-modify-write of the account file.
std::mutex& accounts_lock();

struct AccountsLocation {
  std::filesystem::path file;
  std::optional<std::filesystem::path> folder;  // the per-computer folder (portable mode)
};

// settings/accounts.dat; in portable mode settings/accounts/<12 hex>.dat, moving an older
// settings/accounts.dat there when it decrypts for this user.
Result<AccountsLocation> accounts_file_location();

// The accounts of a file: empty when the file cannot be read (missing too); nothing when it
// does not decrypt or does not read as an account file.
std::optional<std::vector<StoredAccount>> read_accounts_file(const std::filesystem::path& path);

// The account file's JSON text as a list; nothing when it is not a valid account file.
std::optional<std::vector<StoredAccount>> parse_accounts_json(std::string_view text);

}  // namespace vorn
