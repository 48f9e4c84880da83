#pragma once
// The answer of a play request: the game started, or the question the player answers before
// the launch is repeated. The interface gets it as one JSON object tagged by "status".
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "launcher/instances/version_track.h"
#include "launcher/versions/official_updates.h"

namespace vorn {

struct LaunchStarted {
  std::uint32_t skipped_assets = 0;  // asset objects the server did not give
};

struct LowMemoryQuestion {
  std::uint64_t free_mb = 0;
  std::uint32_t need_mb = 0;
  std::uint64_t running = 0;  // games already running
};

// The Java refused the launch arguments; the detail is the first telling line it wrote.
struct BadLaunchArgs {
  std::string detail;
};

struct BadJavaQuestion {
  std::string row_id;
  std::string problem;  // "missing", "broken" or "bits32"
  std::string path;
};

// "needsTrackUpdate" is the tracking check's TrackQuestion, "needsOfficialUpdate" the re-release
// check's OfficialUpdateOffer.
using LaunchOutcome = std::variant<LaunchStarted, TrackQuestion, OfficialUpdateOffer,
                                   LowMemoryQuestion, BadLaunchArgs, BadJavaQuestion>;

// {"status": "started" (with "skippedAssets" when objects were skipped) | "needsTrackUpdate" |
// "needsOfficialUpdate" | "lowMemory" | "badArgs" | "badJava", then the question's own keys}.
nlohmann::ordered_json to_json(const LaunchOutcome& outcome);

inline bool launch_started(const LaunchOutcome& outcome) {
  return std::holds_alternative<LaunchStarted>(outcome);
}

}  // namespace vorn
