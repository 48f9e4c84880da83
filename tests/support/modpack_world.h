#pragma once
// A loopback world for the modpack and export tests: the Modrinth fixture (API, file host and
// mirror) plus the official and Fabric services on the same server, a fake 1.20.1 base version
// in the game folder, Fabric loaders 0.16.5 (listed first) and 0.15.7 whose jar is the fake
// game, and a builder for .mrpack archives with any entry names.
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "core/endpoints.h"
#include "core/hash.h"
#include "launcher/base/operation_cancel.h"
#include "launcher/base/storage.h"
#include "support/fake_app.h"
#include "support/fake_game.h"
#include "support/modrinth_fixture.h"
#include "support/temp_home.h"

namespace vorn::test {

namespace fs = std::filesystem;
using nlohmann::json;

// One archive entry; a link entry carries its target as the body and a Unix link mode.
struct PackEntry {
  std::string name;
  std::string body;
  bool link = false;
};

// A ZIP with the index first (unless index is null) and the entries in order, names as given.
inline std::string make_mrpack(const json& index, const std::vector<PackEntry>& entries) {
  static std::atomic<int> counter{0};
  const fs::path tmp = fs::temp_directory_path() / ("vorn-mrpack-" + std::to_string(getpid()) +
                                                    "-" + std::to_string(++counter) + ".zip");
  int err = 0;
  zip_t* z = zip_open(tmp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  std::vector<PackEntry> all;
  if (!index.is_null()) all.push_back({"modrinth.index.json", index.dump(2)});
  all.insert(all.end(), entries.begin(), entries.end());
  for (const PackEntry& e : all) {
    zip_source_t* src = zip_source_buffer(z, e.body.data(), e.body.size(), 0);
    const zip_int64_t at = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (e.link)
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(at), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
  }
  zip_close(z);
  std::string bytes = read_text(tmp);
  fs::remove(tmp);
  return bytes;
}

// The archive with the uncompressed size its headers (central and local) declare for one entry
// set to `size`; the data stays as it is.
inline std::string with_declared_size(std::string zip, const std::string& name,
                                      std::uint32_t size) {
  auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(zip[at])) |
           static_cast<std::size_t>(static_cast<unsigned char>(zip[at + 1])) << 8;
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  std::size_t at = u32(end + 16);
  for (std::size_t n = u16(end + 10); n > 0; --n) {
    const std::size_t name_len = u16(at + 28);
    if (zip.compare(at + 46, name_len, name) == 0) {
      put32(at + 24, size);
      put32(u32(at + 42) + 22, size);
    }
    at += 46 + name_len + u16(at + 30) + u16(at + 32);
  }
  return zip;
}

// The archive with the uncompressed sizes of some entries declared past 4 GiB, as a ZIP64 field
// of the central directory does (the local headers and the data stay as they are).
inline std::string with_zip64_declared_sizes(const std::string& zip,
                                             const std::map<std::string, std::uint64_t>& sizes) {
  auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(zip[at])) |
           static_cast<std::size_t>(static_cast<unsigned char>(zip[at + 1])) << 8;
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  auto put = [](std::string& out, std::size_t at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  const std::size_t start = u32(end + 16);
  std::string directory;
  std::size_t at = start;
  for (std::size_t n = u16(end + 10); n > 0; --n) {
    const std::size_t name_len = u16(at + 28), extra_len = u16(at + 30);
    const std::size_t whole = 46 + name_len + extra_len + u16(at + 32);
    std::string record = zip.substr(at, 46 + name_len + extra_len);
    const std::string comment = zip.substr(at + 46 + name_len + extra_len, whole - record.size());
    if (auto it = sizes.find(zip.substr(at + 46, name_len)); it != sizes.end()) {
      put(record, 6, 45, 2);           // needs ZIP64
      put(record, 24, 0xFFFFFFFF, 4);  // the size is in the field
      put(record, 30, extra_len + 12, 2);
      std::string field(12, '\0');
      put(field, 0, 0x0001, 2);
      put(field, 2, 8, 2);
      put(field, 4, it->second, 8);
      record += field;
    }
    directory += record + comment;
    at += whole;
  }
  std::string tail = zip.substr(end);
  put(tail, 12, directory.size(), 4);
  return zip.substr(0, start) + directory + tail;
}

// An index file entry for bytes served at url.
inline json pack_file(const std::string& path, const std::string& bytes, const std::string& url,
                      const json& env = nullptr) {
  json f = {{"path", path},
            {"hashes",
             {{"sha1", core::sha1_hex(bytes)},
              {"sha512", core::hash_hex(core::HashKind::Sha512, bytes)}}},
            {"downloads", {url}},
            {"fileSize", bytes.size()}};
  if (!env.is_null()) f["env"] = env;
  return f;
}

struct PackRelease {
  std::string project = "P1";
  std::string version = "V1";
  std::string version_number = "1.2.3";
  std::string version_type = "release";
  std::string bytes;
};

class ModpackWorld {
 public:
  static constexpr const char* kFabricList = "/meta.fabricmc.net/v2/versions/loader/1.20.1";

  ModpackWorld() {
    reset_data_root_for_tests();
    operation_cancel_requested.store(false);
    modrinth.server.rewrite_hosts(
        {"https://api.modrinth.com/", "https://mirror.deradarede.org/", "https://cdn.modrinth.com/",
         "https://piston-meta.mojang.com/", "https://meta.fabricmc.net/",
         "https://maven.fabricmc.net/", "https://files.example.org/", "https://icons.example.org/",
         "https://resources.download.minecraft.net/"},
        home);
    server().serve_json(
        "/piston-meta.mojang.com/mc/game/version_manifest_v2.json",
        {{"latest", {{"release", "1.20.1"}, {"snapshot", "1.20.1"}}}, {"versions", json::array()}});
    server().serve_json(kFabricList, json::array({{{"loader", {{"version", "0.16.5"}}}},
                                                  {{"loader", {{"version", "0.15.7"}}}}}));
    for (const char* loader : {"0.16.5", "0.15.7"}) serve_fabric_loader(loader);
    games = *games_root_dir(std::nullopt);
    install_fake_version(games, "1.20.1", fake_modern_document("1.20.1"));
  }
  ~ModpackWorld() { reset_data_root_for_tests(); }

  FixtureServer& server() { return modrinth.server; }

  static std::string fabric_profile_path(const std::string& loader) {
    return std::string(kFabricList) + "/" + loader + "/profile/json";
  }

  // The catalogue version of a pack, its project's version list and its file on the host.
  void publish_pack(const PackRelease& r, const json& extra_versions = json::array()) {
    const std::string url =
        "https://cdn.modrinth.com/data/" + r.project + "/versions/" + r.version + "/pack.mrpack";
    json version = {{"id", r.version},
                    {"project_id", r.project},
                    {"name", "Release " + r.version_number},
                    {"version_number", r.version_number},
                    {"version_type", r.version_type},
                    {"date_published", "2024-05-01T10:00:00Z"},
                    {"game_versions", {"1.20.1"}},
                    {"loaders", {"fabric"}},
                    {"files",
                     {{{"url", url},
                       {"filename", "pack.mrpack"},
                       {"primary", true},
                       {"size", r.bytes.size()},
                       {"hashes", {{"sha1", core::sha1_hex(r.bytes)}}}}}}};
    server().serve_json(ModrinthFixture::api("/version/" + r.version), version);
    json list = json::array({version});
    for (const auto& v : extra_versions) list.push_back(v);
    server().serve_json(ModrinthFixture::api("/project/" + r.project + "/version"), list);
    server().serve(FixtureServer::mirror_path(url), r.bytes);
  }
  void serve_project_icon(const std::string& project, const std::string& icon_url) {
    server().serve_json(ModrinthFixture::api("/project/" + project),
                        {{"id", project}, {"title", "Pack"}, {"icon_url", icon_url}});
  }

  // A file on the file host with its address.
  std::string host_file(const std::string& path, const std::string& bytes) {
    const std::string url = "https://cdn.modrinth.com/" + path;
    server().serve(FixtureServer::mirror_path(url), bytes);
    return url;
  }

  // Requests to the file host (not the API), in arrival order.
  std::vector<std::string> file_requests() const {
    std::vector<std::string> out;
    for (const auto& r : modrinth.server.requests())
      if (r.path.starts_with("/cdn.modrinth.com/data/") && !r.path.ends_with("/pack.mrpack"))
        out.push_back(r.path);
    return out;
  }

  TempHome home;
  ModrinthFixture modrinth{home};
  FakeApp app;
  fs::path games;

 private:
  void serve_fabric_loader(const std::string& loader) {
    server().serve_json(
        fabric_profile_path(loader),
        {{"id", "fabric-loader-" + loader + "-1.20.1"},
         {"inheritsFrom", "1.20.1"},
         {"mainClass", "net.minecraft.client.main.Main"},
         {"arguments", {{"game", json::array()}, {"jvm", json::array()}}},
         {"libraries", json::array({{{"name", "net.fabricmc:fabric-loader:" + loader},
                                     {"url", "https://maven.fabricmc.net/"}}})},
         {"type", "release"}});
    server().serve("/maven.fabricmc.net/net/fabricmc/fabric-loader/" + loader + "/fabric-loader-" +
                       loader + ".jar",
                   read_text(fake_game_jar()));
  }
};

// Every file under a folder with its bytes, relative paths "/"-separated; the launcher's own
// ".vorn" and what the fake game writes are left out.
inline std::map<std::string, std::string> instance_files(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string rel = fs::relative(it->path(), root).generic_string();
    if (rel == ".vorn" || rel.starts_with(".vorn/") || rel.starts_with("fakegame")) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink())
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file())
      out[rel] = read_text(it->path());
  }
  return out;
}

}  // namespace vorn::test
