/*
 * Builds a whole install's data in memory and serves it from a loopback server, so an install can
 * run from manifest to assets without the network. The constructor redirects https addresses to
 * the server and calls build, which fills doc, lib_bodies and assets; nothing is served until
 * publish. A test therefore constructs the mirror, changes doc, listed_sha1 or extra_versions as
 * it needs, publishes, then calls install. Served libraries and assets pass through handlers that
 * record how many requests overlapped, and the log, the request list and the app's events show
 * what the install did.
 */
#pragma once
// A loopback mirror of the official services for the install tests: manifest, version document,
// client jar, libraries of every kind the library install distinguishes, a native jar with unsafe
// names among safe ones, and an asset index with a few hundred objects.
#include <zip.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/endpoints.h"
#include "core/hash.h"
#include "core/json.h"
#include "launcher/base/storage.h"
#include "launcher/install/version_install.h"
#include "launcher/versions/vanilla_install.h"
#include "support/fake_app.h"
#include "support/fixture_server.h"
#include "support/temp_home.h"

namespace vorn::test {

namespace fs = std::filesystem;
using nlohmann::json;

inline std::string mirror_sha1(const std::string& b) {
  return core::sha1_hex(b);
}

// The progress keys an app was sent, "clear" for each clear of the strip.
inline std::vector<std::string> progress_keys(const FakeApp& app) {
  // Keys stay in the order they were sent and repeats are kept, so a test can compare the whole
  // sequence. A progress event without a key is skipped.
  std::vector<std::string> keys;
  for (const auto& e : app.events()) {
    if (e.name == "console-progress-clear")
      keys.push_back("clear");
    else if (e.name == "console-progress" && e.payload.contains("key"))
      keys.push_back(e.payload["key"]);
  }
  return keys;
}

// A ZIP written by libzip directly, so unsafe names can be put in on purpose.
inline std::string raw_zip(const std::vector<std::pair<std::string, std::string>>& entries,
                           const fs::path& tmp) {
  int err = 0;
  zip_t* z = zip_open(tmp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (const auto& [name, body] : entries) {
    // A name ending in a slash becomes a folder entry and its body is ignored, as with "sub/" in
    // build.
    if (name.ends_with('/')) {
      zip_dir_add(z, name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    // The last argument 0 leaves the buffer with the caller. libzip reads it only when the archive
    // is closed, so entries must stay alive and unchanged until zip_close.
    zip_source_t* src = zip_source_buffer(z, body.data(), body.size(), 0);
    // With the overwrite flag a repeated name replaces the earlier entry instead of failing, so
    // the last body given for a name wins.
    zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  }
  // The archive reaches the disk here, so reading the file back has to come after this call.
  zip_close(z);
  std::string bytes = read_text(tmp);
  fs::remove(tmp);
  return bytes;
}

// Tracks how many requests are inside a handler now and the highest number seen at once. Handlers
// run on several threads, hence the atomics.
struct Counter {
  std::atomic<int> now{0};
  std::atomic<int> max{0};
  void enter() {
    int n = ++now;
    int m = max.load();
    // Raises max to n unless another thread has already stored something as high. A failed
    // exchange reloads m, so the test runs again on the fresh value: with n = 3 and m = 1, if
    // another thread stores 4 first, m becomes 4 and the loop ends without lowering it.
    while (n > m && !max.compare_exchange_weak(m, n)) {
    }
  }
  // Leaves max alone, so the peak can still be read after the requests have finished.
  void leave() { --now; }
};

class InstallMirror {
 public:
  static constexpr int kAssetCount = 300;
  static constexpr int kPlainLibraries = 12;

  // The members exist before this body runs, so home can hold the rules file and server can give
  // its address. The rules file and the environment variable must both be in place before the
  // rewrites are reloaded.
  InstallMirror() {
    reset_data_root_for_tests();
    operation_cancel_requested.store(false);
    // Every https address lands on the mirror; nothing leaves the computer.
    const fs::path rules = home.root() / "rewrites.json";
    write_text(rules, json::array({{{"from", "https://"}, {"to", server.url("/")}}}).dump());
    home.set_env("VORN_URL_REWRITES", rules.string());
    core::endpoints::reload_rewrites();
    build();
  }
  ~InstallMirror() {
    // The server stops first because its handlers hold references to libs and asset_flight, which
    // are declared after server and so are destroyed before it.
    server.stop();
    core::endpoints::reload_rewrites();
    reset_data_root_for_tests();
  }

  // Used in pairs with route: the same host and path give the address written into a document here
  // and the path the server answers there. If the two strings differ, the download misses its
  // body.
  std::string https(const std::string& host_path) const { return "https://" + host_path; }
  std::string route(const std::string& host_path) const { return "/" + host_path; }

  // A body served through a handler that counts requests in flight per kind.
  void serve_counted(const std::string& path, std::string body, Counter& c, int delay_ms) {
    // The handler owns its copy of the body but only refers to the counter, so the counter has to
    // outlive the serving.
    server.handle(path, [body = std::move(body), &c, delay_ms](const httplib::Request&,
                                                               httplib::Response& res) {
      // Counting starts before the delay, so requests that wait together are seen as overlapping.
      // The count covers the time in the handler, not the sending of the body that follows it.
      c.enter();
      if (delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      res.set_content(body, "application/octet-stream");
      c.leave();
    });
  }

  // Changes only doc, so an entry added after publish is not seen until the next publish. The
  // entry is taken by value, which lets build pass an element of the same array without the
  // growing array pulling it away.
  void add_library(json entry) { doc["libraries"].push_back(std::move(entry)); }

  json artifact_library(const std::string& name, const std::string& path, const std::string& body) {
    const std::string host = "libraries.minecraft.net/" + path;
    // Registers the body for publish and returns the matching entry, but does not put it into doc;
    // the caller hands it to add_library. Hash and size are computed from the same body, so they
    // agree with what is served.
    lib_bodies.emplace_back(route(host), body);
    return {{"name", name},
            {"downloads",
             {{"artifact",
               {{"path", path},
                {"url", https(host)},
                {"sha1", mirror_sha1(body)},
                {"size", body.size()}}}}}};
  }

  // The asset index, client jar and natives jar are made before doc, since doc records their
  // hashes and sizes. Library entries (d) and (g) get no body in lib_bodies, so a request for
  // either finds nothing published.
  void build() {
    // Asset objects and their index.
    json objects = json::object();
    // The number makes each body, and so each hash, different, while i % 97 varies the length:
    // object 100 is "asset-object-100" plus three x's, 19 bytes.
    for (int i = 0; i < kAssetCount; ++i) {
      std::string body =
          "asset-object-" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'x');
      const std::string h = mirror_sha1(body);
      objects["minecraft/sounds/s" + std::to_string(i) + ".ogg"] = {{"hash", h},
                                                                    {"size", body.size()}};
      assets.emplace_back(h, body);
    }
    index_bytes = json{{"objects", objects}}.dump();

    client_jar = std::string(200000, 'J') + "client";
    natives_jar = raw_zip({{"liblwjgl.so", "native-1"},
                           {"sub/", ""},
                           {"sub/x.so", "native-2"},
                           {"../evil.so", "evil"},
                           {"/abs.so", "evil"},
                           {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}},
                          home.root() / "natives.zip");

    doc = json::object();
    doc["id"] = "1.21";
    doc["type"] = "release";
    doc["mainClass"] = "net.minecraft.client.main.Main";
    doc["javaVersion"] = {{"majorVersion", 8}};
    doc["assetIndex"] = {{"id", "17"},
                         {"url", https("piston-meta.mojang.com/v1/packages/idx/17.json")},
                         {"sha1", mirror_sha1(index_bytes)},
                         {"size", index_bytes.size()}};
    doc["downloads"] = {{"client",
                         {{"url", https("piston-data.mojang.com/v1/objects/c/client.jar")},
                          {"sha1", mirror_sha1(client_jar)},
                          {"size", client_jar.size()}}}};
    doc["libraries"] = json::array();
    // (a) plain https artifacts, enough to reach the parallel cap.
    for (int i = 0; i < kPlainLibraries; ++i) {
      const std::string n = std::to_string(i);
      add_library(artifact_library("org.example:lib" + n + ":1.0",
                                   "org/example/lib" + n + "/1.0/lib" + n + "-1.0.jar",
                                   "library-" + n + std::string(1000, 'L')));
    }
    // (c) the same artifact path again: fetched once, listed once.
    add_library(doc["libraries"][0]);
    // (b) a plain http artifact: never in the parallel phase.
    {
      const std::string body = "plain-http-lib";
      server.serve("/plain/http-lib.jar", body);
      add_library({{"name", "org.plain:http-lib:1"},
                   {"downloads",
                    {{"artifact",
                      {{"path", "org/plain/http-lib/1/http-lib-1.jar"},
                       {"url", server.url("/plain/http-lib.jar")}}}}}});
    }
    // (d) only for another system.
    add_library({{"name", "org.mac:only:1"},
                 {"rules", json::array({{{"action", "allow"}, {"os", {{"name", "osx"}}}}})},
                 {"downloads",
                  {{"artifact",
                    {{"path", "org/mac/only/1/only-1.jar"},
                     {"url", https("libraries.minecraft.net/org/mac/only/1/only-1.jar")}}}}}});
    // (e) natives only, with the running system's classifier.
    {
      const std::string host =
          "libraries.minecraft.net/org/lwjgl/lwjgl-natives/1/lwjgl-natives-1-natives-linux.jar";
      lib_bodies.emplace_back(route(host), natives_jar);
      add_library({{"name", "org.lwjgl:lwjgl-natives:1"},
                   {"downloads",
                    {{"classifiers",
                      {{"natives-linux",
                        {{"path", "org/lwjgl/lwjgl-natives/1/lwjgl-natives-1-natives-linux.jar"},
                         {"url", https(host)},
                         {"sha1", mirror_sha1(natives_jar)}}}}}}}});
    }
    // (f) no downloads: a Maven coordinate on the entry's own repository.
    lib_bodies.emplace_back(route("maven.example.org/repo/net/legacy/old/2/old-2.jar"),
                            "legacy-lib");
    // The extra slashes must be reduced to one when the address is joined. net.legacy:old:2 then
    // gives repo/net/legacy/old/2/old-2.jar, the only form registered above.
    add_library({{"name", "net.legacy:old:2"}, {"url", https("maven.example.org/repo///")}});
    // (g) optional and missing on the server.
    add_library(
        {{"name", "org.lwjgl:lwjgl-platform:2"},
         {"downloads",
          {{"artifact",
            {{"path", "org/lwjgl/lwjgl-platform/2/lwjgl-platform-2.jar"},
             {"url",
              https(
                  "libraries.minecraft.net/org/lwjgl/lwjgl-platform/2/lwjgl-platform-2.jar")}}}}}});
    // (h) a classifier in the name and no path: the path comes from the name.
    {
      const std::string host = "libraries.minecraft.net/g/h/1/h-1-natives-linux.jar";
      lib_bodies.emplace_back(route(host), "classified");
      add_library(
          {{"name", "g:h:1:natives-linux"}, {"downloads", {{"artifact", {{"url", https(host)}}}}}});
    }
    // This entry stands outside libraries and names no repository, yet its body is registered
    // under libraries.minecraft.net, so it is found only if that host is used for it.
    doc["mavenFiles"] = json::array({{{"name", "org.maven:file:3"}}});
    lib_bodies.emplace_back(route("libraries.minecraft.net/org/maven/file/3/file-3.jar"),
                            "maven-file");
  }

  // Serves the current document, manifest, index, jar, libraries and assets.
  void publish(int asset_delay_ms = 0, int library_delay_ms = 0) {
    // Serialized once, so the bytes served are the bytes hashed. The hash is also part of
    // doc_path, so a changed document gets a new address at the next publish.
    doc_bytes = doc.dump(1);
    doc_path = route("piston-meta.mojang.com/v1/packages/" + mirror_sha1(doc_bytes) + "/1.21.json");
    json versions = json::array({{{"id", "1.21"},
                                  {"type", "release"},
                                  {"url", https(doc_path.substr(1))},
                                  {"sha1", listed_sha1 ? *listed_sha1 : mirror_sha1(doc_bytes)}}});
    // Extra versions are only listed after 1.21. A test that wants to install one has to serve its
    // document itself.
    for (const auto& extra : extra_versions) versions.push_back(extra);
    manifest = {{"latest", {{"release", "1.21"}}}, {"versions", versions}};
    server.serve_json(manifest_path, manifest);
    server.serve(doc_path, doc_bytes);
    server.serve(route("piston-meta.mojang.com/v1/packages/idx/17.json"), index_bytes);
    server.serve(route("piston-data.mojang.com/v1/objects/c/client.jar"), client_jar);
    for (const auto& [path, body] : lib_bodies) serve_counted(path, body, libs, library_delay_ms);
    for (const auto& [h, body] : assets)
      serve_counted(route("resources.download.minecraft.net/" + h.substr(0, 2) + "/" + h), body,
                    asset_flight, asset_delay_ms);
  }

  Result<void> install(const std::string& id = "1.21") {
    HomePersist settings;
    return begin_version_install(app, id, settings);
  }

  fs::path games() const { return *games_root_dir(std::nullopt); }
  std::string log_text() const { return read_text(*logs_dir() / "latest.log"); }

  // Requests for version content (documents, jar, libraries, assets), not the Java step's.
  std::size_t content_requests() const {
    // The "/piston-" prefix covers both the meta and the data host, so a request for the version
    // manifest is counted as well.
    std::size_t n = 0;
    for (const auto& r : server.requests())
      if (r.path.starts_with("/piston-") || r.path.starts_with("/libraries.") ||
          r.path.starts_with("/resources.") || r.path.starts_with("/maven.example.org") ||
          r.path.starts_with("/plain/"))
        ++n;
    return n;
  }

  TempHome home;
  FixtureServer server;
  FakeApp app;
  json doc;
  std::string doc_bytes, doc_path, index_bytes, client_jar, natives_jar;
  // When set, the manifest lists this hash instead of the document's real one, which lets a test
  // make the two disagree.
  std::optional<std::string> listed_sha1;
  std::vector<json> extra_versions;
  json manifest;
  const std::string manifest_path = "/piston-meta.mojang.com/mc/game/version_manifest_v2.json";
  std::vector<std::pair<std::string, std::string>> assets;      // hash, body
  std::vector<std::pair<std::string, std::string>> lib_bodies;  // route, body
  Counter libs, asset_flight;
};

}  // namespace vorn::test
