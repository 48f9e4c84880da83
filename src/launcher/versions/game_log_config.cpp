/*
 * Reads the logging configuration a version document asks for, fetches it into the shared assets
 * folder and confirms it before a start. A document without such an entry passes with no value,
 * while a broken entry or a file that does not match is an error, so callers must keep these two
 * outcomes apart. Installing and the later disk-only check use the same parsing, path and matching
 * code, so they agree on which file counts as ready.
 */
#include "launcher/versions/game_log_config.h"

#include <system_error>

#include "core/download.h"
#include "core/hash.h"
#include "core/json.h"
#include "core/text.h"
#include "launcher/base/console_bus.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/storage.h"
#include "launcher/versions/library_install.h"
#include "launcher/versions/vanilla_prepare.h"
#include "launcher/versions/version_merge.h"

namespace vorn {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kWhy =
    " Этот файл закрывает в игре уязвимость Log4Shell, без него игру не запускаю.";

// Versions share the folder: two preparations never write one file at once.
VersionLocks g_file_locks("log-config");

// The field is a path below logging.client, such as "file.sha1"; an empty one blames the client
// entry itself.
std::string broken_entry(std::string_view field) {
  return "В version.json испорчена настройка журнала игры (logging.client" +
         (field.empty() ? std::string() : "." + std::string(field)) +
         "), а без неё игра открыта для уязвимости Log4Shell — не запускаю";
}

// Present with the listed size and SHA-1; a file listing neither counts by being there.
bool file_matches(const fs::path& file, const GameLogConfig& config) {
  // Cheap checks come first: the hash is read only when the size agrees or none is listed (0). A
  // file that can't be measured or hashed counts as not matching, so installing fetches it again.
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return false;
  const auto n = fs::file_size(file, ec);
  if (ec || (config.size && n != config.size)) return false;
  if (!config.sha1) return true;
  auto digest = core::sha1_file(file);
  return digest && core::ascii_iequals(*digest, *config.sha1);
}

}  // namespace

// No value means the version has no client logging entry; once there is one, each required field
// must be usable or the result is an error.
Result<std::optional<GameLogConfig>> read_game_log_config(const json& merged) {
  const json* logging = core::json_object(merged, "logging");
  const json* client = logging ? core::json_member(*logging, "client") : nullptr;
  if (!client || client->is_null()) return std::nullopt;
  if (!client->is_object()) return fail(broken_entry(""));
  const json* file = core::json_object(*client, "file");
  if (!file) return fail(broken_entry("file"));

  GameLogConfig config;
  config.id = core::json_string(*file, "id");
  if (config.id.empty()) return fail(broken_entry("file.id"));
  // The id becomes a path under assets: one plain file name, never a way out of the folder.
  if (!is_plain_version_id(config.id))
    return fail("В version.json недопустимое имя файла настройки журнала игры «" + config.id + "»");
  config.url = core::json_string(*file, "url");
  if (config.url.empty()) return fail(broken_entry("file.url"));
  // A sha1 that is present but unusable is refused rather than treated as absent, which would drop
  // the content check unnoticed.
  if (file->contains("sha1")) {
    config.sha1 = listed_sha1(*file);
    if (!config.sha1) return fail(broken_entry("file.sha1"));
  }
  // Size is optional: 0 stands for not listed and switches off the size comparison.
  config.size = listed_size(*file);
  config.argument = core::json_string(*client, "argument");
  if (config.argument.empty()) return fail(broken_entry("argument"));
  return config;
}

// A relative folder is resolved against the current directory at the time of the call; if that
// fails, the path stays as given.
fs::path game_log_config_path(const fs::path& assets_dir, const GameLogConfig& config) {
  std::error_code ec;
  fs::path dir = fs::absolute(assets_dir, ec);
  if (ec) dir = assets_dir;
  return dir / "log_configs" / config.id;
}

std::string game_log_config_missing_text(std::string_view id) {
  return "Нет файла настройки журнала игры «" + std::string(id) + "» или он изменён." +
         std::string(kWhy);
}

Result<std::optional<fs::path>> install_game_log_config(const core::http::Client& client,
                                                        const fs::path& assets_dir,
                                                        const json& merged,
                                                        core::CancelToken cancel) {
  const auto config = TRY(read_game_log_config(merged));
  if (!config) return std::nullopt;
  const fs::path file = game_log_config_path(assets_dir, *config);
  // Taken before the file is checked and held until return, so a second preparation waiting on the
  // same id then finds the finished file instead of fetching it again.
  const VersionLockGuard held = TRY(g_file_locks.acquire(config->id, cancel));
  if (file_matches(file, *config)) {
    launcher_log_write("Журнал игры: " + config->id + " уже на месте");
    return file;
  }
  std::error_code ec;
  // Looks at the name itself without following links, so a dangling link is also logged as a
  // mismatch. This affects only the log; the download follows either way.
  if (fs::exists(fs::symlink_status(file, ec)))
    launcher_log_write("Журнал игры: " + config->id + " не совпал с version.json, скачиваю заново");
  fs::create_directories(file.parent_path(), ec);
  if (ec) return fail(io_error_text(ec));

  launcher_log_write("GET " + config->url);
  launcher_log_write("Журнал игры: скачиваю " + config->id);
  core::DownloadOptions options;
  options.concurrency = 1;
  options.retries = 1;
  options.cancel = cancel;
  options.byte_counter = &downloaded_bytes_total;
  // Captures config by reference, which holds because the options are used only by the download
  // below, while config is still alive.
  options.describe_error = [&](const core::DownloadItem& item,
                               const core::DownloadFailure& failure) {
    return "Не скачался файл настройки журнала игры «" + config->id + "» (" +
           download_error_text(item, failure) + ")." + std::string(kWhy);
  };
  // An unlisted size is passed as no expectation; a plain 0 would demand an empty file.
  TRY(core::download_file(
      client,
      {config->url, file, config->sha1, config->size ? std::optional(config->size) : std::nullopt},
      options));
  launcher_log_write("Журнал игры: " + config->id + " записан");
  return file;
}

// Never touches the network: a missing or altered file is an error here, not a reason to fetch.
// The returned path has just passed the same match as in installing.
Result<std::optional<fs::path>> ready_game_log_config(const fs::path& assets_dir,
                                                      const json& merged) {
  const auto config = TRY(read_game_log_config(merged));
  if (!config) return std::nullopt;
  const fs::path file = game_log_config_path(assets_dir, *config);
  if (!file_matches(file, *config)) return fail(game_log_config_missing_text(config->id));
  return file;
}

}  // namespace vorn
