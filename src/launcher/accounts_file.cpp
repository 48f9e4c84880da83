/*
 * Decides where the encrypted account file lives and turns its contents into account records.
 * accounts_file_location gives the path, and read_accounts_file then reads, decrypts and parses
 * what is there. The functions here do not take accounts_lock(), so a caller that reads and then
 * writes has to hold it across both.
 */
#include "launcher/accounts_file.h"

#include <fstream>
#include <sstream>

#include "core/hash.h"
#include "core/json.h"
#include "launcher/storage.h"
#include "launcher/unicode_text.h"
#include "platform/platform.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_whole(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream ss;
  ss << f.rdbuf();
  // An empty file sets a failure flag on ss, not on f, so it gives an empty string rather than
  // nothing.
  if (f.bad()) return std::nullopt;
  return ss.str();
}

// Lower-casing keeps the id stable when only letter case changes: host "PC" and user "Ann" hash as
// "pc/ann". A name that is not valid UTF-8 counts as empty.
std::string computer_file_id() {
  auto valid = [](std::string s) { return is_valid_utf8(s) ? s : std::string(); };
  std::string host = valid(platform::host_name());
  std::string user = valid(platform::user_name());
  std::string key = unicode_lower(host) + "/" + unicode_lower(user);
  return core::sha1_hex(key).substr(0, 12);
}

std::optional<StoredAccount> read_account(const nlohmann::json& v) {
  if (!v.is_object()) return std::nullopt;
  StoredAccount a;
  auto text = [&](const char* key, std::string& out, bool required) {
    auto it = v.find(key);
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
  // is_number_integer also accepts unsigned values, and one above INT64_MAX would turn negative in
  // the conversion below: 2^63 would become the smallest int64.
  if (exp->is_number_unsigned() &&
      exp->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    return std::nullopt;
  a.minecraft_expires_at = exp->get<std::int64_t>();
  return a;
}

}  // namespace

std::mutex& accounts_lock() {
  static auto* m = new std::mutex();
  return *m;
}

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
  // symlink_status looks at the entry itself, so even a dangling link counts as an existing new
  // file, and an older file that is a link is not moved.
  if (!fs::exists(fs::symlink_status(file, ec)) &&
      fs::is_regular_file(fs::symlink_status(older, ec))) {
    auto sealed = read_whole(older);
    if (sealed && platform::unprotect_bytes(*sealed)) fs::rename(older, file, ec);
  }
  return AccountsLocation{file, folder};
}

// One bad account rejects the whole text, so a caller never gets a partial list. An object without
// "accounts" is valid and gives an empty list.
std::optional<std::vector<StoredAccount>> parse_accounts_json(std::string_view text) {
  auto doc = core::parse_json_strict(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  std::vector<StoredAccount> out;
  auto it = doc->find("accounts");
  if (it == doc->end()) return out;
  if (!it->is_array()) return std::nullopt;
  for (const auto& item : *it) {
    auto account = read_account(item);
    if (!account) return std::nullopt;
    out.push_back(std::move(*account));
  }
  return out;
}

std::optional<std::vector<StoredAccount>> read_accounts_file(const fs::path& path) {
  auto sealed = read_whole(path);
  if (!sealed) return std::vector<StoredAccount>{};
  auto plain = platform::unprotect_bytes(*sealed);
  if (!plain) return std::nullopt;
  return parse_accounts_json(*plain);
}

}  // namespace vorn
