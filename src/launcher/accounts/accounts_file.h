#pragma once
// The account store: the signed-in Microsoft and Ely.by accounts in one sealed file
// (settings/accounts.dat, or one file per computer and user in a portable data root). Every
// operation reads the file afresh under accounts_lock; nothing is kept in memory.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/file_lock.h"
#include "core/result.h"
#include "launcher/base/player_uuid.h"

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

struct AccountSummary {
  std::string uuid;
  std::string name;
  std::string kind;  // "ely" or "microsoft"
};

// Held around every read-modify-write of the account file, by this launcher's threads and by
// other launcher processes alike. Recursive.
core::RecordMutex& accounts_lock();

struct AccountsLocation {
  std::filesystem::path file;
  std::optional<std::filesystem::path> folder;  // the per-computer folder (portable mode)
};

// settings/accounts.dat; in portable mode settings/accounts/<12 hex>.dat, moving an older
// settings/accounts.dat there when it decrypts for this user.
Result<AccountsLocation> accounts_file_location();
// The first 12 hex digits of SHA-1(lower(computer) + "/" + lower(user)). The computer is
// COMPUTERNAME, else HOSTNAME, else the system's host name; the user USERNAME, else USER, else
// the account's login name.
std::string computer_file_id();

enum class AccountsFileState { Read, Unreadable, KeyUnavailable };
struct AccountsFileRead {
  AccountsFileState state = AccountsFileState::Read;
  std::vector<StoredAccount> accounts;
};

// A file that cannot be read at all (missing too) reads as no accounts.
AccountsFileRead read_accounts_file_state(const std::filesystem::path& path);
// The accounts of a file; nothing when it does not decrypt or does not read as an account file.
std::optional<std::vector<StoredAccount>> read_accounts_file(const std::filesystem::path& path);

// The account file's JSON text as a list; nothing when it is not a valid account file.
std::optional<std::vector<StoredAccount>> parse_accounts_json(std::string_view text);
// Compact, all seven keys of each account in their order.
std::string accounts_json(const std::vector<StoredAccount>& accounts);

// The current file's accounts; no file, an unreadable one or a location error give none.
// The caller holds accounts_lock.
std::vector<StoredAccount> load_accounts();

// What accounts_list answers when the file's key cannot be had now (keyring locked or away):
// the accounts are there but cannot be shown, which is not the same as having none.
inline constexpr std::string_view kAccountsLockedText =
    "Аккаунты заперты: ключ к файлу аккаунтов сейчас недоступен";
// The accounts to list, under accounts_lock: like load_accounts, but a file whose key cannot
// be had fails with kAccountsLockedText.
Result<std::vector<StoredAccount>> list_stored_accounts();
// Like read_accounts_file, but an unreadable file is moved aside first
// (accounts.unreadable-<UTC %Y%m%d-%H%M%S>.dat, "-2", "-3", ... before ".dat" when that name
// is taken) and the list starts empty. A file whose key
// cannot be had now is left alone and the write is refused.
Result<std::vector<StoredAccount>> load_accounts_or_quarantine(const std::filesystem::path& path);
// Sealed, written as a 0600 temporary file of this writer's own, synced and renamed over the
// file.
Result<void> write_accounts_file(const std::filesystem::path& path,
                                 const std::vector<StoredAccount>& accounts);

std::optional<StoredAccount> find_stored_account(std::string_view uuid);
// A sign-in: every account with that uuid replaced by this one, at the end of the list.
Result<void> save_account(const StoredAccount& account);
// A refresh: replaces the account only while it is still stored (a removal in the meantime
// wins); false when it is gone.
Result<bool> update_stored_account(const StoredAccount& account);
// Every account with that uuid removed; the file is written even when none matched.
Result<void> remove_stored_account(std::string_view uuid);

// One refresh per account at a time: a second caller waits and then finds the fresh token.
std::shared_ptr<std::mutex> account_refresh_lock(std::string_view uuid);

// The launcher settings' selectedAccount, changed in one load-modify-save under the settings
// lock (a settings save of the interface meanwhile is not undone).
Result<void> select_account_in_settings(const std::string& uuid);
// Clears it when it names this uuid; another or no selection is left alone.
Result<void> unselect_account_in_settings(std::string_view uuid);

AccountSummary account_summary(const StoredAccount& account);
nlohmann::ordered_json account_summary_json(const AccountSummary& summary);

}  // namespace vorn
