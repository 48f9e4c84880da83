/*
 * Decides whether the player should be asked about a changed Mojang file for an installed base
 * version. The check compares the listed SHA-1 with the recorded one, then with the hash of the
 * file on disk, and makes an offer only when neither matches. A missing manifest, entry or file
 * gives no offer instead of a failure, so the launch can go on. A refusal is kept in g_declined
 * and silences the check for that version until it is forgotten or the process ends.
 */
#include "launcher/versions/official_updates.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/json.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/storage.h"
#include "launcher/versions/official_vanilla.h"
#include "launcher/versions/version_merge.h"

namespace vorn {

namespace fs = std::filesystem;

namespace {

// Not recursive: the functions that lock it must not call one another while holding it.
std::mutex g_declined_mutex;
std::vector<std::string> g_declined;  // declined_official_updates

// Trimmed and lowercased so it can be compared directly with the listed hash; a missing or blank
// file reads as unknown.
std::optional<std::string> recorded_sha1(std::string_view base) {
  auto dir = vanilla_version_dir(base);
  if (!dir) return std::nullopt;
  auto text = core::read_file(*dir / "mojang_listing_sha1.txt");
  if (!text) return std::nullopt;
  std::string value = core::ascii_lower(core::trim_unicode_copy(*text));
  if (value.empty()) return std::nullopt;
  return value;
}

}  // namespace

nlohmann::ordered_json to_json(const OfficialUpdateOffer& offer) {
  nlohmann::ordered_json j;
  j["base_version_id"] = offer.base_version_id;
  j["remote_sha1"] = offer.remote_sha1;
  j["local_sha1"] = offer.local_sha1;
  return j;
}

bool official_update_declined(std::string_view base) {
  std::lock_guard lock(g_declined_mutex);
  return std::ranges::find(g_declined, base) != g_declined.end();
}

Result<std::optional<OfficialUpdateOffer>> check_official_version_update(
    std::string_view version_id, const core::http::Client& client, const fs::path& game_folder) {
  const std::string base = base_version_id(version_id);
  auto log = [&](const std::string& message) {
    launcher_log_write("Обновление " + base + " от Mojang: " + message);
  };
  const std::optional<OfficialUpdateOffer> none;

  // Tested before the manifest is fetched, so a declined version costs no request.
  if (official_update_declined(base)) {
    log("в этой сессии уже ответили «как есть» — запускаю скачанную");
    return none;
  }
  auto manifest = fetch_version_manifest(client);
  if (!manifest) {
    log("проверить не вышло (" + manifest.error() + ") — запускаю скачанную");
    return none;
  }
  auto entry = manifest_entry(*manifest, base);
  if (!entry) {
    log("такой версии нет в списке Mojang — проверять нечего");
    return none;
  }
  const fs::path path = version_json_path(game_folder, base);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    log("файла " + strip_verbatim_prefix(path) + " нет — проверять нечего");
    return none;
  }
  const std::string listed = core::ascii_lower(entry->sha1);
  const auto recorded = recorded_sha1(base);
  // An empty optional never equals a string, so an unknown record falls through to hashing the
  // file.
  if (recorded == listed) {
    log("скачанная свежая (" + listed + ")");
    return none;
  }
  auto bytes = core::read_file(path);
  if (!bytes) {
    log("не прочитался свой файл (sha1 read " + strip_verbatim_prefix(path) + ": " + bytes.error() +
        ") — запускаю как есть");
    return none;
  }
  // Settles the case where the record is absent or differs but the file already matches the
  // listing.
  const std::string local = core::ascii_lower(sha1_hex(*bytes));
  if (local == listed) {
    log("скачанная свежая (" + listed + ")");
    return none;
  }
  log("у Mojang " + listed + ", у нас " + recorded.value_or("неизвестно") + " (файл " + local +
      ") — спрашиваю игрока");
  return OfficialUpdateOffer{base, listed, local};
}

void remember_declined_official_update(std::string_view base) {
  std::lock_guard lock(g_declined_mutex);
  if (std::ranges::find(g_declined, base) == g_declined.end()) g_declined.emplace_back(base);
}

void forget_declined_official_update(std::string_view base) {
  std::lock_guard lock(g_declined_mutex);
  std::erase(g_declined, base);
}

// remote_sha1 only reaches the log. The refusal is stored by base version, so a different hash
// listed later in the session is not offered either.
Result<void> decline_official_update(std::string_view base_id, std::string_view remote_sha1) {
  if (base_id.empty()) return fail("Некорректные параметры");
  const std::string base(base_id);
  remember_declined_official_update(base);
  launcher_log_write("Обновление " + base + " от Mojang (" + std::string(remote_sha1) +
                     "): игрок выбрал «как есть» — до закрытия лаунчера не спрашиваю");
  return {};
}

}  // namespace vorn
