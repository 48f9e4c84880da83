#pragma once
// Official re-releases: before an official version is launched, the listing is asked whether
// it now gives another version document under the same id; the player then takes the fresh
// download or keeps the installed one for the rest of the run.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/http.h"
#include "core/result.h"

namespace vorn {

struct OfficialUpdateOffer {
  std::string base_version_id;
  std::string remote_sha1;  // listed, lower case
  std::string local_sha1;   // of the installed document
  bool operator==(const OfficialUpdateOffer&) const = default;
};

// {"base_version_id", "remote_sha1", "local_sha1"}, spelled so on the wire.
nlohmann::ordered_json to_json(const OfficialUpdateOffer& offer);

// Nothing to ask (declined this run, no listing, not listed, no installed document in the game
// folder, the same SHA-1), or an offer.
Result<std::optional<OfficialUpdateOffer>> check_official_version_update(
    std::string_view version_id, const core::http::Client& client,
    const std::filesystem::path& game_folder);

// The process-wide list of base versions the player chose to keep as they are.
bool official_update_declined(std::string_view base_version_id);

// The player's "keep it as it is" for the rest of the run: added at most once, removed when
// the fresh download is taken.
void remember_declined_official_update(std::string_view base_version_id);
void forget_declined_official_update(std::string_view base_version_id);

// The player's "keep it as it is", remembered and logged ("Некорректные параметры" for an empty
// id). The SHA-1 only names the declined download in the log; the id is what is remembered.
Result<void> decline_official_update(std::string_view base_version_id,
                                     std::string_view remote_sha1);

}  // namespace vorn
