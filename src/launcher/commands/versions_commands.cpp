// The version catalogue and the player's answer to an official re-release.
#include "core/unicode_text.h"
#include "launcher/base/active_jobs.h"
#include "launcher/base/job_context.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/base/running_games.h"
#include "launcher/base/storage.h"
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"
#include "launcher/install/version_install.h"
#include "launcher/install/versions_manifest.h"
#include "launcher/versions/official_updates.h"
#include "launcher/versions/version_merge.h"

namespace vorn::cmd {

namespace {

// The SHA-1 only names the declined download in the log; the id is what is remembered.
Result<ordered_json> decline_official_update(const Args& args, Context&) {
  const std::string base = args.trimmed("baseVersionId");
  const std::string sha1 = core::trim_unicode_copy(args.str("remoteSha1"));
  if (base.empty()) return fail("Некорректные параметры");
  remember_declined_official_update(base);
  launcher_log_write("Обновление " + base + " от Mojang (" + sha1 +
                     "): игрок выбрал «как есть» — до закрытия лаунчера не спрашиваю");
  return ordered_json(nullptr);
}

Result<ordered_json> apply_official_update(const Args& args, Context& ctx) {
  const HomePersist settings = TRY(load_launcher_settings());
  const std::string base = args.trimmed("baseVersionId");
  if (base.empty()) return fail("Пустой id версии");
  // The id becomes a folder name in the game folder: one plain component only.
  if (!is_plain_version_id(base)) return fail("Некорректный id версии: «" + base + "»");
  TRY(refuse_if_version_running(base, "Обновление от Mojang"));
  const ActiveJob active("обновление версии от Mojang");
  // A cancel given to an earlier operation must not stop this one.
  const JobContext job = begin_operation(ctx.app, "install");
  forget_declined_official_update(base);
  launcher_log_write("Обновление " + base + " от Mojang: игрок выбрал «Скачать свежую», качаю");
  auto installed = [&]() -> Result<void> {
    const VersionRoad road = TRY(open_version_road(job, settings));
    return reinstall_official_version(road, base);
  }();
  if (!installed) {
    launcher_log_write("Обновление " + base + " от Mojang: не скачалось — " + installed.error());
    return fail(installed.error());
  }
  launcher_log_write("Обновление " + base + " от Mojang: скачано");
  return ordered_json(nullptr);
}

}  // namespace

void register_versions_commands() {
  // Only true forces a refresh; false and null keep the two-hour cache.
  register_command("minecraft_fetch_versions",
                   [](const Args& args, Context&) -> Result<ordered_json> {
                     const bool force = args.opt_bool("forceRefresh").value_or(false);
                     return catalogue_to_json(TRY(fetch_version_catalogue(force)));
                   });
  register_command("minecraft_decline_official_version_update", decline_official_update);
  register_command("minecraft_apply_official_version_update", apply_official_update);
}

}  // namespace vorn::cmd
