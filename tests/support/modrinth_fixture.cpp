/*
 * Plays a Modrinth catalogue on a loopback server and builds the jars and packs it hands out.
 * Versions added by a test go into a list with an index by SHA-1; fixed addresses are served at
 * once, while the hash, update and version-list handlers search that list on each request. The
 * lists are guarded by one mutex, because requests may arrive while a test is still adding.
 * Handlers hold a pointer to the fixture, so it must stay in place while the server runs.
 */
#include "support/modrinth_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <random>

#include "core/archive.h"
#include "core/hash.h"

namespace vorn::test {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The standard fixes the output of mt19937, so the same size and seed give the same bytes, and
// thus the same hashes, on each run. Such bytes hardly compress, which keeps an archive about as
// large as its padding.
std::string noise(std::size_t size, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(gen() & 0xff);
  return out;
}

// Goes through a temporary file that is deleted once read. The process id and counter in its name
// keep parallel test processes and threads apart.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& entries) {
  static std::atomic<int> counter{0};
  const fs::path tmp = fs::temp_directory_path() / ("vorn-modrinth-" + std::to_string(getpid()) +
                                                    "-" + std::to_string(++counter) + ".zip");
  auto zip = core::ZipWriter::create(tmp);
  for (const auto& [name, body] : entries) (void)zip->add_bytes(name, body, name == "noise.bin");
  (void)zip->finish();
  std::string bytes = read_text(tmp);
  fs::remove(tmp);
  return bytes;
}

// False when either list is empty; callers that want an empty filter to match everything test for
// that first.
bool overlaps(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return std::any_of(a.begin(), a.end(),
                     [&](const auto& x) { return std::find(b.begin(), b.end(), x) != b.end(); });
}

// Reads a query parameter holding a JSON array of strings, such as ["fabric"]. A missing or
// malformed one gives an empty list, which the version list treats as no filter.
std::vector<std::string> json_list_param(const httplib::Request& req, const std::string& key) {
  if (!req.has_param(key)) return {};
  try {
    return json::parse(req.get_param_value(key)).get<std::vector<std::string>>();
  } catch (...) {
    return {};
  }
}

// Sent as is: the loopback server's own compression (brotli at its slowest) would measure
// the fixture, not the launcher.
void send_json(httplib::Response& res, const json& answer) {
  res.set_content(answer.dump(), "application/octet-stream");
}

constexpr const char* kMain = "/api.modrinth.com";
constexpr const char* kMirror = "/mirror.deradarede.org";
constexpr const char* kCdn = "/cdn.modrinth.com";

}  // namespace

// Without a fabricloader range the metadata has no "depends" at all. A different seed gives the
// same mod other bytes, provided padding is above zero.
std::string mod_jar(const std::string& mod_id, std::size_t padding,
                    const std::optional<std::string>& fabricloader, std::uint32_t seed) {
  json meta = {{"schemaVersion", 1}, {"id", mod_id}, {"version", "1.0.0"}, {"name", mod_id}};
  if (fabricloader) meta["depends"] = {{"fabricloader", *fabricloader}, {"minecraft", "~1.20.1"}};
  return zip_of({{"fabric.mod.json", meta.dump(2)},
                 {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"},
                 {"noise.bin", noise(padding, seed)}});
}

std::string pack_zip(const std::string& name, std::size_t padding, std::uint32_t seed) {
  json meta = {{"pack", {{"pack_format", 15}, {"description", name}}}};
  return zip_of({{"pack.mcmeta", meta.dump(2)}, {"noise.bin", noise(padding, seed)}});
}

ModrinthFixture::ModrinthFixture(TempHome& home) {
  server.rewrite_hosts(
      {"https://api.modrinth.com/", "https://mirror.deradarede.org/", "https://cdn.modrinth.com/"},
      home);
  // Looks up installed files by hash. Unknown hashes are left out of the answer instead of failing
  // the request.
  server.handle(api("/version_files"), [this](const httplib::Request& req, httplib::Response& res) {
    const json body = json::parse(req.body);
    json answer = json::object();
    std::lock_guard lock(m_);
    for (const auto& hash : body["hashes"])
      if (auto it = by_sha1_.find(hash.get<std::string>()); it != by_sha1_.end())
        answer[hash] = versions_[it->second].json;
    send_json(res, answer);
  });
  server.handle(api("/version_files/update"),
                [this](const httplib::Request& req, httplib::Response& res) {
                  const json body = json::parse(req.body);
                  const auto loaders = body["loaders"].get<std::vector<std::string>>();
                  const auto games = body["game_versions"].get<std::vector<std::string>>();
                  json answer = json::object();
                  for (const auto& hash : body["hashes"]) {
                    // The lock covers just the lookup, because newest locks m_ itself and a plain
                    // std::mutex must not be locked twice by one thread.
                    std::optional<std::string> project;
                    {
                      std::lock_guard lock(m_);
                      if (auto it = by_sha1_.find(hash.get<std::string>()); it != by_sha1_.end())
                        project = versions_[it->second].v.project;
                    }
                    if (!project) continue;
                    // The newest match may be the very version the hash belongs to; a project with
                    // no match gets no entry.
                    if (auto v = newest(*project, loaders, games)) answer[hash] = *v;
                  }
                  send_json(res, answer);
                });
  server.handle(api("/projects"), [this](const httplib::Request& req, httplib::Response& res) {
    json answer = json::array();
    std::lock_guard lock(m_);
    // Answers follow the order of the ids asked for. An id never passed to add_project gets a
    // made-up approved mod, so tests need to describe only the projects whose details matter.
    for (const auto& id : json_list_param(req, "ids")) {
      auto it = projects_.find(id);
      answer.push_back(it != projects_.end() ? it->second
                                             : json{{"id", id},
                                                    {"title", "Project " + id},
                                                    {"slug", id},
                                                    {"project_type", "mod"},
                                                    {"status", "approved"},
                                                    {"updated", "2024-06-01T00:00:00Z"}});
    }
    send_json(res, answer);
  });
}

std::string ModrinthFixture::api(std::string_view path) {
  return std::string(kMain) + "/v2" + std::string(path);
}

std::string ModrinthFixture::mirror_api(std::string_view path) {
  return std::string(kMirror) + "/modrinth/v2" + std::string(path);
}

std::string ModrinthFixture::api3(std::string_view path) {
  return std::string(kMain) + "/v3" + std::string(path);
}

std::string ModrinthFixture::file_path(const CatalogVersion& v) {
  return std::string(kCdn) + "/data/" + v.project + "/versions/" + v.id + "/" + v.file_name;
}

// Only a path: add puts the bytes at file_path alone.
std::string ModrinthFixture::mirror_file_path(const CatalogVersion& v) {
  return std::string(kMirror) + "/data/" + v.project + "/versions/" + v.id + "/" + v.file_name;
}

// Must name the same location as file_path, since version_json hands out this address and add
// serves the bytes at that path.
std::string ModrinthFixture::file_url(const CatalogVersion& v) {
  return "https://cdn.modrinth.com/data/" + v.project + "/versions/" + v.id + "/" + v.file_name;
}

// The id doubles as the version number, and an empty name falls back to the file name. Size and
// hashes are computed from the bytes, so they agree with what is served.
json ModrinthFixture::version_json(const CatalogVersion& v) {
  json deps = json::array();
  for (const auto& p : v.requires_ids)
    deps.push_back({{"project_id", p}, {"version_id", nullptr}, {"dependency_type", "required"}});
  return {
      {"id", v.id},
      {"project_id", v.project},
      {"name", v.name.empty() ? v.file_name : v.name},
      {"version_number", v.id},
      {"version_type", v.version_type},
      {"date_published", v.date},
      {"changelog", v.changelog},
      {"downloads", 10},
      {"loaders", v.loaders},
      {"game_versions", v.game_versions},
      {"files", json::array({{{"url", file_url(v)},
                              {"filename", v.file_name},
                              {"primary", true},
                              {"size", v.bytes.size()},
                              {"hashes",
                               {{"sha1", core::sha1_hex(v.bytes)},
                                {"sha512", core::hash_hex(core::HashKind::Sha512, v.bytes)}}}}})},
      {"dependencies", deps}};
}

void ModrinthFixture::add(const CatalogVersion& v) {
  bool first_of_project = false;
  json doc = version_json(v);
  {
    std::lock_guard lock(m_);
    // Has to be checked before the push below, or the new version would find itself and its
    // project would never get a handler.
    first_of_project = std::none_of(versions_.begin(), versions_.end(),
                                    [&](const auto& o) { return o.v.project == v.project; });
    // The size before the push is the new item's index: with two versions stored, the third gets
    // 2. Adding identical bytes again makes the hash point to the later version.
    by_sha1_[core::sha1_hex(v.bytes)] = versions_.size();
    versions_.push_back({v, core::sha1_hex(v.bytes), doc});
  }
  server.serve_json(api("/version/" + v.id), doc);
  server.serve(file_path(v), v.bytes);
  // One handler per project is enough, as it reads versions_ on each request and so sees versions
  // added later.
  if (first_of_project) {
    const std::string project = v.project;
    server.handle(api("/project/" + project + "/version"),
                  [this, project](const httplib::Request& req, httplib::Response& res) {
                    answer_project_versions(project, req, res);
                  });
  }
}

void ModrinthFixture::add_project(const json& project) {
  // Throws when the project has no "id", before anything is stored or served.
  const std::string id = project.at("id");
  {
    std::lock_guard lock(m_);
    projects_[id] = project;
  }
  server.serve_json(api("/project/" + id), project);
  // The catalogue answers a project's slug as it answers its id.
  if (project.contains("slug"))
    server.serve_json(api("/project/" + project.at("slug").get<std::string>()), project);
}

// Counts by plain prefix on the main API host: "/project/P1" also counts "/project/P1/version" and
// "/project/P10". Mirror requests are not included.
std::size_t ModrinthFixture::api_hits(std::string_view prefix) const {
  const std::string full = api(prefix);
  std::size_t n = 0;
  for (const auto& r : server.requests())
    if (r.path.starts_with(full)) ++n;
  return n;
}

void ModrinthFixture::answer_project_versions(const std::string& project,
                                              const httplib::Request& req,
                                              httplib::Response& res) const {
  const auto loaders = json_list_param(req, "loaders");
  const auto games = json_list_param(req, "game_versions");
  std::vector<const Stored*> list;
  // Held until the answer is built, because list keeps pointers into versions_, which add grows.
  std::lock_guard lock(m_);
  for (const auto& s : versions_)
    if (s.v.project == project && (loaders.empty() || overlaps(loaders, s.v.loaders)) &&
        (games.empty() || overlaps(games, s.v.game_versions)))
      list.push_back(&s);
  // Newest first. Dates are compared as text, which works while they share one ISO format and time
  // zone; equal dates keep the order they were added in.
  std::stable_sort(list.begin(), list.end(),
                   [](const Stored* a, const Stored* b) { return a->v.date > b->v.date; });
  json answer = json::array();
  for (const Stored* s : list) answer.push_back(s->json);
  send_json(res, answer);
}

// Unlike the version list, an empty loaders or games list matches nothing here. On equal dates the
// version added first wins, as in that list's sorting.
std::optional<json> ModrinthFixture::newest(const std::string& project,
                                            const std::vector<std::string>& loaders,
                                            const std::vector<std::string>& games) const {
  std::lock_guard lock(m_);
  const Stored* best = nullptr;
  for (const auto& s : versions_)
    if (s.v.project == project && overlaps(loaders, s.v.loaders) &&
        overlaps(games, s.v.game_versions) && (!best || s.v.date > best->v.date))
      best = &s;
  if (!best) return std::nullopt;
  return best->json;
}

// Collects one phase's progress events in order, with defaults for missing fields so that reports
// compare as whole values.
std::vector<json> progress_reports(const FakeApp& app, std::string_view phase) {
  std::vector<json> out;
  for (const auto& e : app.events_named("console-progress")) {
    if (e.payload.value("phase", "") != phase) continue;
    json r = {{"key", e.payload.value("key", "")},
              {"params", e.payload.contains("params") ? json::parse(e.payload["params"].dump())
                                                      : json(nullptr)},
              {"variant", e.payload.value("variant", "")},
              {"done", e.payload.value("done", 0)},
              {"total", e.payload.value("total", 0)}};
    // Drops only a repeat of the report just before it: A, A, B, A becomes A, B, A.
    if (out.empty() || out.back() != r) out.push_back(std::move(r));
  }
  return out;
}

}  // namespace vorn::test
