#pragma once
// A loopback Modrinth for the content tests and the benchmark: the API (version 2 on the main
// host and its mirror, version 3 on the main host) and the file host, with catalogue versions
// registered by the test. Registered versions answer /version/<id>, /project/<id>/version
// (filtered by game version and loader, newest first), the SHA-1 look-ups /version_files and
// /version_files/update, /projects?ids=; their files are served on the file host.
//
//   TempHome home;
//   ModrinthFixture modrinth(home);            // VORN_URL_REWRITES points the launcher here
//   modrinth.add({.id = "V1", .project = "A", .file_name = "a.jar", .bytes = mod_jar("a")});
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_app.h"
#include "support/fixture_server.h"
#include "support/temp_home.h"

namespace vorn::test {

// A Fabric mod jar: fabric.mod.json (with "depends": {"fabricloader": ...} when given) and
// `padding` bytes of seeded noise, so files have real sizes and distinct hashes.
std::string mod_jar(const std::string& mod_id, std::size_t padding = 256,
                    const std::optional<std::string>& fabricloader = std::nullopt,
                    std::uint32_t seed = 1);
// A resource or data pack: pack.mcmeta and noise.
std::string pack_zip(const std::string& name, std::size_t padding = 256, std::uint32_t seed = 1);

struct CatalogVersion {
  std::string id;
  std::string project;
  std::string file_name;
  std::string bytes;
  std::string date = "2024-05-01T10:00:00Z";
  std::string version_type = "release";
  std::vector<std::string> loaders = {"fabric"};
  std::vector<std::string> game_versions = {"1.20.1"};
  std::vector<std::string> requires_ids;
  std::string name;  // the version's title; the file name when empty
  std::string changelog;
};

class ModrinthFixture {
 public:
  explicit ModrinthFixture(TempHome& home);

  FixtureServer server;

  // Where requests land on the loopback server.
  static std::string api(std::string_view path);                 // main API, version 2
  static std::string mirror_api(std::string_view path);          // the mirror's version 2
  static std::string api3(std::string_view path);                // main API, version 3
  static std::string file_path(const CatalogVersion& v);         // on the file host
  static std::string mirror_file_path(const CatalogVersion& v);  // the mirror's copy
  // The address the catalogue gives for the file.
  static std::string file_url(const CatalogVersion& v);

  static nlohmann::json version_json(const CatalogVersion& v);
  void add(const CatalogVersion& v);
  // A project record for /project/<id> and /projects (title, slug, type, status, updated...).
  void add_project(const nlohmann::json& project);

  // Requests that reached the API's version-2 paths (main host) under this prefix.
  std::size_t api_hits(std::string_view path_prefix) const;

 private:
  void answer_project_versions(const std::string& project, const httplib::Request& req,
                               httplib::Response& res) const;
  std::optional<nlohmann::json> newest(const std::string& project,
                                       const std::vector<std::string>& loaders,
                                       const std::vector<std::string>& game_versions) const;

  struct Stored {
    CatalogVersion v;
    std::string sha1;
    nlohmann::json json;
  };
  mutable std::mutex m_;
  std::vector<Stored> versions_;
  std::map<std::string, std::size_t> by_sha1_;
  std::map<std::string, nlohmann::json> projects_;
};

// The error text of a result, "" for a success.
template <class R>
std::string error_of(const R& result) {
  return result ? std::string() : std::string(result.error());
}

// The progress reports of one phase as {key, params, variant, done, total}, without the
// ticker's re-sends of the same report.
std::vector<nlohmann::json> progress_reports(const FakeApp& app, std::string_view phase);

}  // namespace vorn::test
