/*
 * Converts a launch outcome to the JSON the interface reads by visiting the variant with one
 * overload per alternative. There is no catch-all overload, so an alternative added without its
 * own conversion fails to compile.
 */
#include "launcher/launch/launch_outcome.h"

namespace vorn {

using nlohmann::ordered_json;

namespace {

ordered_json status(std::string_view s) {
  ordered_json j;
  j["status"] = s;
  return j;
}

struct ToJson {
  ordered_json operator()(const LaunchStarted& s) const {
    ordered_json j = status("started");
    // Zero skipped assets leave the key out altogether.
    if (s.skipped_assets) j["skippedAssets"] = s.skipped_assets;
    return j;
  }
  ordered_json operator()(const TrackQuestion& q) const { return track_question_to_json(q); }
  ordered_json operator()(const OfficialUpdateOffer& offer) const {
    ordered_json j = status("needsOfficialUpdate");
    // Held in a named variable because items() refers to the object while the loop runs. Copying
    // key by key after the status keeps the tag first in the ordered output.
    const ordered_json fields = to_json(offer);
    for (const auto& [key, value] : fields.items()) j[key] = value;
    return j;
  }
  ordered_json operator()(const LowMemoryQuestion& q) const {
    ordered_json j = status("lowMemory");
    j["freeMb"] = q.free_mb;
    j["needMb"] = q.need_mb;
    j["running"] = q.running;
    return j;
  }
  ordered_json operator()(const BadLaunchArgs& q) const {
    ordered_json j = status("badArgs");
    j["detail"] = q.detail;
    return j;
  }
  ordered_json operator()(const BadJavaQuestion& q) const {
    ordered_json j = status("badJava");
    j["rowId"] = q.row_id;
    j["problem"] = q.problem;
    j["path"] = q.path;
    return j;
  }
};

}  // namespace

ordered_json to_json(const LaunchOutcome& outcome) {
  return std::visit(ToJson{}, outcome);
}

}  // namespace vorn
