#pragma once
// The client of the loader meta services. Fabric's and Quilt's speak one protocol under their
// own versions root and differ only in how strictly they read the game list; the JSON fetch is
// shared with the other loader metadata (the Forge promotions).
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "core/http.h"
#include "core/result.h"

namespace vorn {

// GET; a 4xx or 5xx status fails with "HTTP <status>", any other answer's body is read as JSON
// (the JSON reader's text on failure).
Result<nlohmann::json> fetch_meta_json(const core::http::Client& client, std::string_view url);

// One loader meta service.
struct LoaderMeta {
  std::string versions_url;  // the "/vN/versions" address, before rewrites
  // The game list: any status outside 2xx fails (else only 4xx and 5xx do), and the document
  // may be the list itself (else only an object with "game").
  bool game_list_2xx_only = false;
  bool game_list_may_be_root = false;
  std::string_view game_list_shape_error;  // when neither shape is there

  // The "version" of every object of the game list whose "version" is a non-empty text.
  Result<std::set<std::string>> game_versions(const core::http::Client& client) const;
  // "<versions>/loader/<game version>": the loader list (the caller checks its shape).
  Result<nlohmann::json> loader_list(const core::http::Client& client,
                                     std::string_view game_version) const;
  // "<versions>/loader/<game version>/<loader>/profile/json".
  Result<nlohmann::json> profile(const core::http::Client& client, std::string_view game_version,
                                 std::string_view loader_version) const;
};

}  // namespace vorn
