#pragma once
// The road to a playable version (an install, a re-release taken, the version step of a
// launch): the job, the launcher settings it runs under, and the game folder its head resolved
// from them once. Every stage on the road takes it and none resolves the folder again.
#include <filesystem>

#include "core/result.h"
#include "launcher/base/job_context.h"
#include "launcher/base/launcher_settings.h"

namespace vorn {

class InstallMarks;

struct VersionRoad {
  JobContext job;
  const HomePersist& settings;  // outlives the road: the head holds it
  std::filesystem::path root;   // the game folder
  // An install's marks, for the other versions it fills (a loader's base); none outside one.
  InstallMarks* marks = nullptr;
};

// The road of a job under these settings; the game folder's error when it has none.
Result<VersionRoad> open_version_road(const JobContext& job, const HomePersist& settings);

}  // namespace vorn
