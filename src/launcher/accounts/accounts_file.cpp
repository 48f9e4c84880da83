/*
 * Reads and rewrites the sealed account list as a whole: a change loads the list, edits it in
 * memory and writes all of it back through vault_seal. Changes take accounts_lock first, then ask
 * accounts_file_location, which may itself move a file, then load and write. The loaders differ in
 * what they make of a failed read: load_accounts flattens it to an empty list,
 * list_stored_accounts reports an unavailable key, and load_accounts_or_quarantine clears an
 * unreadable file out of the way before a write. The selected account lives in the launcher
 * settings under a separate mutex.
 */
#include "launcher/accounts/accounts_file.h"

#include <algorithm>
#include <map>

#include "core/fs_util.h"
#include "core/hash.h"
#include "core/json.h"
#include "core/timefmt.h"
#include "core/unicode_text.h"
#include "launcher/accounts/account_vault.h"
#include "launcher/base/broken_files.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/base/storage.h"
#include "platform/platform.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// An environment name that is set and valid Unicode.
std::optional<std::string> env_text(const char* name) {
  auto v = platform::env(name);
  // Invalid UTF-8 counts as unset, so computer_file_id falls through to its next source.
  if (!v || !core::is_valid_utf8(*v)) return std::nullopt;
  return v;
}

// Gives nothing as soon as one field is wrong; parse_accounts_json then rejects the whole file.
std::optional<StoredAccount> read_account(const nlohmann::json& v) {
  if (!v.is_object()) return std::nullopt;
  StoredAccount a;
  auto text = [&](const char* key, std::string& out, bool required) {
    auto it = v.find(key);
    // An absent optional key leaves the field empty. A key that is present must be a string even
    // when it is optional.
    if (it == v.end()) return !required;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  if (!text("uuid", a.uuid, true) || !text("name", a.name, true) ||
      !text("minecraftToken", a.minecraft_token, true) ||
      !text("refreshToken", a.refresh_token, true) || !text("provider", a.provider, false) ||
      !text("clientToken", a.client_token, false))
    return std::nullopt;
  auto exp = v.find("minecraftExpiresAt");
  if (exp == v.end() || !exp->is_number_integer()) return std::nullopt;
  // Values above the int64 range are stored as unsigned by the parser and would turn negative in
  // the conversion below: 9223372036854775807 is accepted, 9223372036854775808 is refused.
  if (exp->is_number_unsigned() &&
      exp->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    return std::nullopt;
  a.minecraft_expires_at = exp->get<std::int64_t>();
  return a;
}

// accounts.dat -> accounts.unreadable-20240509-140307.dat (the id stays in front in portable
// mode); a second file set aside within the same second gets "-2", "-3", ... and replaces
// none.
void quarantine(const fs::path& file) {
  const std::string stem = file.stem().string() + ".unreadable-" +
                           core::format_utc(std::chrono::system_clock::now(), "%Y%m%d-%H%M%S");
  for (int n = 1; n <= 1000; ++n) {
    const std::string name = n == 1 ? stem : stem + "-" + std::to_string(n);
    // Only a taken name moves on to the next number; any other outcome ends the loop. The
    // extension is appended as text because the name already contains a dot.
    if (rename_no_replace(file, file.parent_path() / (name + ".dat")) != EEXIST) return;
  }
}

// Where the account file is, without the portable migration (the lock names it before the
// migration runs under it).
std::optional<fs::path> account_file_path() {
  // Must name the same file as accounts_file_location in both modes, or the lock would stand for a
  // different file than the one being changed.
  auto settings = settings_dir();
  if (!settings) return std::nullopt;
  if (!resolve_data_root().portable) return *settings / "accounts.dat";
  return *settings / "accounts" / (computer_file_id() + ".dat");
}

std::vector<StoredAccount> without(std::vector<StoredAccount> accounts, std::string_view uuid) {
  std::erase_if(accounts, [&](const StoredAccount& a) { return a.uuid == uuid; });
  return accounts;
}

}  // namespace

core::RecordMutex& accounts_lock() {
  // Never destroyed, so threads still running at exit can use the lock.
  static auto* m = new core::RecordMutex(account_file_path);
  return *m;
}

std::string computer_file_id() {
  // A host name in the environment wins, as the file names of other systems were made from it;
  // on Linux HOSTNAME is rarely exported, so the system's own name keeps computers apart.
  std::string host = env_text("COMPUTERNAME")
                         .or_else([] { return env_text("HOSTNAME"); })
                         .value_or(platform::host_name());
  std::string user =
      env_text("USERNAME").or_else([] { return env_text("USER"); }).value_or(platform::user_name());
  // env_text has already vetted the environment names; this catches a system name that is not
  // valid UTF-8, which then counts as empty.
  if (!core::is_valid_utf8(host)) host.clear();
  if (!core::is_valid_utf8(user)) user.clear();
  // Lowercasing makes the id independent of case: computer "PC" with user "Anna" and "pc" with
  // "anna" both hash "pc/anna".
  return core::sha1_hex(core::unicode_lower(host) + "/" + core::unicode_lower(user)).substr(0, 12);
}

// Call it with accounts_lock held, since in portable mode it can rename the older file. It creates
// the folder there as well, so a later write has somewhere to go.
Result<AccountsLocation> accounts_file_location() {
  fs::path settings = TRY(settings_dir());
  if (!resolve_data_root().portable)
    return AccountsLocation{settings / "accounts.dat", std::nullopt};
  fs::path folder = settings / "accounts";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(io_error_text(ec));
  fs::path file = folder / (computer_file_id() + ".dat");
  fs::path older = settings / "accounts.dat";
  // symlink_status does not follow links: even a dangling link under the new name counts as
  // present and stops the move, and an older file that is itself a link stays where it is.
  if (!fs::exists(fs::symlink_status(file, ec)) &&
      fs::is_regular_file(fs::symlink_status(older, ec))) {
    auto sealed = core::read_file(older);
    // A portable folder may travel between computers, so the shared older file is claimed only by
    // the one that can open it. For the others it stays in place.
    if (sealed && vault_open(*sealed).state == VaultOpenState::Opened) fs::rename(older, file, ec);
  }
  return AccountsLocation{file, folder};
}

std::optional<std::vector<StoredAccount>> parse_accounts_json(std::string_view text) {
  auto doc = core::parse_json_strict(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  std::vector<StoredAccount> out;
  auto it = doc->find("accounts");
  // A document without "accounts" is a valid empty list, while "accounts" of another type makes
  // the file invalid.
  if (it == doc->end()) return out;
  if (!it->is_array()) return std::nullopt;
  for (const auto& item : *it) {
    auto account = read_account(item);
    // One bad entry rejects the file. Skipping it would lose that account for good at the next
    // write, whereas a rejected file gets set aside whole.
    if (!account) return std::nullopt;
    out.push_back(std::move(*account));
  }
  return out;
}

std::string accounts_json(const std::vector<StoredAccount>& accounts) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& a : accounts) {
    nlohmann::ordered_json j;
    j["uuid"] = a.uuid;
    j["name"] = a.name;
    j["minecraftToken"] = a.minecraft_token;
    j["minecraftExpiresAt"] = a.minecraft_expires_at;
    j["refreshToken"] = a.refresh_token;
    j["provider"] = a.provider;
    j["clientToken"] = a.client_token;
    list.push_back(std::move(j));
  }
  nlohmann::ordered_json doc;
  doc["accounts"] = std::move(list);
  // With the replace handler, invalid UTF-8 in a name or token becomes U+FFFD; the default handler
  // would throw from dump.
  return doc.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

AccountsFileRead read_accounts_file_state(const fs::path& path) {
  AccountsFileRead out;
  auto sealed = core::read_file(path);
  // The state is still Read with an empty list here, so a first sign-in without a file goes ahead
  // and nothing is quarantined.
  if (!sealed) return out;
  VaultOpened opened = vault_open(*sealed);
  if (opened.state == VaultOpenState::KeyUnavailable) {
    out.state = AccountsFileState::KeyUnavailable;
    return out;
  }
  std::optional<std::vector<StoredAccount>> accounts;
  if (opened.state == VaultOpenState::Opened) accounts = parse_accounts_json(opened.plain);
  if (!opened.plain.empty()) std::fill(opened.plain.begin(), opened.plain.end(), '\0');
  // Reached both when the bytes did not open and when they opened but did not parse; the two are
  // reported alike.
  if (!accounts) {
    out.state = AccountsFileState::Unreadable;
    return out;
  }
  out.accounts = std::move(*accounts);
  return out;
}

std::optional<std::vector<StoredAccount>> read_accounts_file(const fs::path& path) {
  AccountsFileRead r = read_accounts_file_state(path);
  if (r.state != AccountsFileState::Read) return std::nullopt;
  return std::move(r.accounts);
}

std::vector<StoredAccount> load_accounts() {
  auto location = accounts_file_location();
  if (!location) return {};
  return read_accounts_file(location->file).value_or(std::vector<StoredAccount>{});
}

// An unreadable file lists as empty and stays where it is; only the loaders that precede a write
// move it aside.
Result<std::vector<StoredAccount>> list_stored_accounts() {
  std::lock_guard lock(accounts_lock());
  auto location = accounts_file_location();
  if (!location) return std::vector<StoredAccount>{};
  AccountsFileRead r = read_accounts_file_state(location->file);
  if (r.state == AccountsFileState::KeyUnavailable) return fail(std::string(kAccountsLockedText));
  return std::move(r.accounts);
}

Result<std::vector<StoredAccount>> load_accounts_or_quarantine(const fs::path& path) {
  AccountsFileRead r = read_accounts_file_state(path);
  switch (r.state) {
    case AccountsFileState::Read:
      return std::move(r.accounts);
    case AccountsFileState::KeyUnavailable:
      // The key exists but cannot be had now (keyring away, loosened key file): the file may
      // well be fine, so it is neither moved nor overwritten.
      return fail(std::string(kVaultEncryptFailedText));
    case AccountsFileState::Unreadable:
      quarantine(path);
      return std::vector<StoredAccount>{};
  }
  return std::vector<StoredAccount>{};
}

// Takes the lock itself for direct callers; the functions below already hold it, which works
// because it is recursive.
Result<void> write_accounts_file(const fs::path& path, const std::vector<StoredAccount>& accounts) {
  std::lock_guard lock(accounts_lock());
  TRY(accounts_lock().across());
  std::string plain = accounts_json(accounts);
  // Sealing comes before the file is touched, so when no key is to be had the stored accounts stay
  // as they were.
  auto sealed = vault_seal(plain);
  std::fill(plain.begin(), plain.end(), '\0');
  if (!sealed) return fail(sealed.error());
  // A temporary file of this writer's own, private from its first byte: writers sharing one
  // name truncated each other's file.
  TRY(core::write_private_file_atomic(path, *sealed));
  // What earlier builds left under their one shared temporary name.
  std::error_code ec;
  // For accounts.dat this is accounts.tmp. The error is ignored because the new file is already in
  // place.
  fs::remove(path.parent_path() / (path.stem().string() + ".tmp"), ec);
  return {};
}

// Returns a copy. Since load_accounts hides the reason for an empty list, a key that cannot be had
// looks the same as an unknown uuid.
std::optional<StoredAccount> find_stored_account(std::string_view uuid) {
  std::lock_guard lock(accounts_lock());
  for (auto& a : load_accounts())
    if (a.uuid == uuid) return a;
  return std::nullopt;
}

Result<void> save_account(const StoredAccount& account) {
  std::lock_guard lock(accounts_lock());
  AccountsLocation location = TRY(accounts_file_location());
  // If loading fails, TRY returns here, before anything is written.
  auto accounts = without(TRY(load_accounts_or_quarantine(location.file)), account.uuid);
  accounts.push_back(account);
  return write_accounts_file(location.file, accounts);
}

Result<bool> update_stored_account(const StoredAccount& account) {
  std::lock_guard lock(accounts_lock());
  AccountsLocation location = TRY(accounts_file_location());
  auto accounts = TRY(load_accounts_or_quarantine(location.file));
  // The check and the write share one hold of the lock, so a removal cannot slip in between and be
  // undone.
  if (std::ranges::none_of(accounts, [&](const auto& a) { return a.uuid == account.uuid; }))
    return false;
  accounts = without(std::move(accounts), account.uuid);
  accounts.push_back(account);
  TRY(write_accounts_file(location.file, accounts));
  return true;
}

Result<void> remove_stored_account(std::string_view uuid) {
  std::lock_guard lock(accounts_lock());
  AccountsLocation location = TRY(accounts_file_location());
  auto accounts = without(TRY(load_accounts_or_quarantine(location.file)), uuid);
  return write_accounts_file(location.file, accounts);
}

// Returns the mutex unlocked. The map keeps only weak pointers, so the caller must hold the
// returned pointer for as long as it holds the lock. Callers that overlap get the same mutex; once
// all have let go, the next call makes a new one.
std::shared_ptr<std::mutex> account_refresh_lock(std::string_view uuid) {
  static std::mutex m;
  static auto* locks = new std::map<std::string, std::weak_ptr<std::mutex>, std::less<>>();
  std::lock_guard lock(m);
  auto it = locks->find(uuid);
  if (it != locks->end())
    if (auto held = it->second.lock()) return held;
  // Finished refreshes are dropped whenever a new entry is added, which keeps the map from growing
  // with each uuid ever seen. This may invalidate the iterator above, so the entry is looked up
  // again.
  std::erase_if(*locks, [](const auto& entry) { return entry.second.expired(); });
  auto fresh = std::make_shared<std::mutex>();
  (*locks)[std::string(uuid)] = fresh;
  return fresh;
}

Result<void> select_account_in_settings(const std::string& uuid) {
  std::lock_guard lock(launcher_settings_mutex());
  HomePersist settings = TRY(load_launcher_settings());
  settings.selected_account = uuid;
  return save_launcher_settings(settings);
}

Result<void> unselect_account_in_settings(std::string_view uuid) {
  std::lock_guard lock(launcher_settings_mutex());
  HomePersist settings = TRY(load_launcher_settings());
  // The comparison happens under the same lock as the save, so a selection made meanwhile is not
  // cleared by mistake.
  if (settings.selected_account != uuid) return {};
  settings.selected_account.reset();
  return save_launcher_settings(settings);
}

AccountSummary account_summary(const StoredAccount& account) {
  // Every provider other than exactly "ely" is shown as Microsoft, including the empty one. The
  // tokens are left out of the summary.
  return {account.uuid, account.name, account.provider == "ely" ? "ely" : "microsoft"};
}

nlohmann::ordered_json account_summary_json(const AccountSummary& summary) {
  nlohmann::ordered_json j;
  j["uuid"] = summary.uuid;
  j["name"] = summary.name;
  j["kind"] = summary.kind;
  return j;
}

}  // namespace vorn
