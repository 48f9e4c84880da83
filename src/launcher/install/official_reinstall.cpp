#include "launcher/install/official_reinstall.h"

#include <string>

#include "launcher/base/active_jobs.h"
#include "launcher/base/job_context.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/running_games.h"
#include "launcher/base/storage.h"
#include "launcher/install/version_install.h"
#include "launcher/versions/official_updates.h"

namespace vorn {

Result<void> apply_official_update(AppHandle& app, const HomePersist& settings,
                                   std::string_view base_id) {
  const std::string base(base_id);
  if (base.empty()) return fail("Пустой id версии");
  // The id becomes a folder name in the game folder: one plain component only.
  if (!is_plain_version_id(base)) return fail("Некорректный id версии: «" + base + "»");
  TRY(refuse_if_version_running(base, "Обновление от Mojang"));
  const ActiveJob active("обновление версии от Mojang");
  // A cancel given to an earlier operation must not stop this one.
  const JobContext job = begin_operation(app, "install");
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
  return {};
}

}  // namespace vorn
