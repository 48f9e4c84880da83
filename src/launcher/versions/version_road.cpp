/*
 * Pairs the job and settings with their game folder, or returns that folder's lookup error.
 */
#include "launcher/versions/version_road.h"

#include "launcher/base/storage.h"

namespace vorn {

Result<VersionRoad> open_version_road(const JobContext& job, const HomePersist& settings) {
  return VersionRoad{job, settings, TRY(games_root_dir(settings.minecraft_directory))};
}

}  // namespace vorn
