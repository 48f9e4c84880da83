/*
 * Turns recorded vendor answers into offers of a package the test has just built. A test makes
 * archive bytes with build_runtime_archive and passes them to offer, which edits the vendor's
 * fixture so that version, link, size and checksum describe those bytes, then serves both the
 * answer and the archive. Requests for the listed vendor hosts are sent to the one server, where
 * the host name is the first part of each path. down and down_all put an error answer on the same
 * API paths that offer uses.
 */
#pragma once
// The four vendors' release services on the loopback fixture server, answering with the
// recorded answers of tests/fixtures/java adjusted to a package built in the test.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/fixture_server.h"
#include "support/java_test_util.h"
#include "support/temp_home.h"

namespace vorn::test::java {

inline std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
  return s;
}

// A small runtime as a vendor would pack it: one top folder with bin/java and "release".
inline std::string build_runtime_archive(const fs::path& work, const std::string& top,
                                         const fs::path& real_java,
                                         const std::string& release_version) {
  // Each top name gets its own pack folder, so the archive holds that single top folder even when
  // several are built in the same work folder.
  fs::path parent = work / ("pack-" + top);
  make_wrapper_runtime(parent / top, real_java, release_version);
  fs::path out = work / (top + ".tar.gz");
  make_tar_gz(parent, top, out);
  return slurp(out);
}

class VendorFixture {
 public:
  explicit VendorFixture(TempHome& home) {
    server.rewrite_hosts(
        {"https://api.adoptium.net/", "https://github.com/", "https://api.azul.com/",
         "https://cdn.azul.com/", "https://api.bell-sw.com/", "https://download.bell-sw.com/",
         "https://api.github.com/"},
        home);
  }

  FixtureServer server;

  // Only Temurin's path depends on the major version; for the others, one path stands for all
  // majors. An unknown vendor name falls through to SapMachine. Zulu's path keeps its final slash
  // because offer_zulu appends a package id to it.
  static std::string api_path(const std::string& vendor, unsigned major) {
    if (vendor == "temurin")
      return "/api.adoptium.net/v3/assets/latest/" + std::to_string(major) + "/hotspot";
    if (vendor == "zulu") return "/api.azul.com/metadata/v1/zulu/packages/";
    if (vendor == "liberica") return "/api.bell-sw.com/v1/liberica/releases";
    return "/api.github.com/repos/SAP/SapMachine/releases";
  }

  // The vendor's API answers `status` at once (a service that is down).
  void down(const std::string& vendor, unsigned major = 17, int status = 503) {
    server.serve(api_path(vendor, major), "unavailable", status);
  }
  void down_all() {
    for (const char* v : {"temurin", "zulu", "liberica", "sapmachine"})
      for (unsigned m : {8u, 11u, 17u, 21u, 25u}) down(v, m);
  }

  // Offers one major-17 package (version like "17.0.11+9"); the checksum is the archive's own
  // unless `checksum` overrides it. Answers the archive's path on the server.
  std::string offer(const std::string& vendor, const std::string& version,
                    const std::string& archive, std::string checksum = {}) {
    if (vendor == "temurin") return offer_temurin(version, archive, checksum);
    if (vendor == "zulu") return offer_zulu(version, archive, checksum);
    if (vendor == "liberica") return offer_liberica(version, archive, checksum);
    return offer_sapmachine(version, archive, checksum);
  }

 private:
  void serve_archive(const std::string& decoded_path, const std::string& bytes) {
    server.serve(decoded_path, bytes, 200, {{"Content-Type", "application/octet-stream"}});
  }

  std::string offer_temurin(const std::string& v, const std::string& bytes, std::string sum) {
    // The plus sign takes three forms. For "17.0.11+9" the link holds "jdk-17.0.11%2B9", the file
    // name holds "17.0.11_9", and the served path keeps the plain plus because the server is given
    // decoded paths.
    std::string enc = replace_all(v, "+", "%2B"), us = replace_all(v, "+", "_");
    auto doc = load_fixture("temurin-assets-latest-17.json");
    std::string name = "OpenJDK17U-jre_x64_linux_hotspot_" + us + ".tar.gz";
    std::string dir = "https://github.com/adoptium/temurin17-binaries/releases/download/jdk-";
    auto& pkg = doc[0]["binary"]["package"];
    pkg["link"] = dir + enc + "/" + name;
    pkg["name"] = name;
    pkg["size"] = bytes.size();
    // A checksum passed in replaces the computed one, so a test can offer an archive that does not
    // match its listing.
    pkg["checksum"] = sum.empty() ? sha256_of(bytes) : sum;
    doc[0]["version"]["openjdk_version"] = v;
    doc[0]["version"]["semver"] = v;
    doc[0]["release_name"] = "jdk-" + v;
    server.serve_json(api_path("temurin", 17), doc);
    std::string path =
        "/github.com/adoptium/temurin17-binaries/releases/download/jdk-" + v + "/" + name;
    serve_archive(path, bytes);
    return path;
  }

  std::string offer_zulu(const std::string& v, const std::string& bytes, std::string sum) {
    // "17.0.11+9" -> java_version [17, 0, 11], build 9
    std::string numbers = v.substr(0, v.find('+'));
    // A version without a plus sign counts as build 0.
    unsigned build = v.find('+') == std::string::npos ? 0 : std::stoul(v.substr(v.find('+') + 1));
    nlohmann::json jv = nlohmann::json::array();
    for (auto n : version_parts(numbers)) jv.push_back(n);
    // The build number is not part of the name, so two offers that differ only in build share one
    // archive path.
    std::string name = "zulu17.50.19-ca-jre" + numbers + "-linux_x64.tar.gz";
    std::string url = "https://cdn.azul.com/zulu/bin/" + name;
    auto list = load_fixture("zulu-packages-17.json");
    auto detail = load_fixture("zulu-package-detail.json");
    // The list and the detail answer describe the same package and must agree on these fields.
    // Checksum and size are set on the detail answer alone.
    for (auto* d : {&list[0], &detail}) {
      (*d)["name"] = name;
      (*d)["download_url"] = url;
      (*d)["java_version"] = jv;
      (*d)["openjdk_build_number"] = build;
    }
    detail["sha256_hash"] = sum.empty() ? sha256_of(bytes) : sum;
    detail["size"] = bytes.size();
    server.serve_json(api_path("zulu", 17), list);
    server.serve_json(api_path("zulu", 17) + list[0]["package_uuid"].get<std::string>(), detail);
    serve_archive("/cdn.azul.com/zulu/bin/" + name, bytes);
    return "/cdn.azul.com/zulu/bin/" + name;
  }

  std::string offer_liberica(const std::string& v, const std::string& bytes, std::string sum) {
    auto doc = load_fixture("liberica-releases-17.json");
    std::string name = "bellsoft-jre" + v + "-linux-amd64.tar.gz";
    doc[0]["downloadUrl"] = "https://download.bell-sw.com/java/" + v + "/" + name;
    doc[0]["filename"] = name;
    doc[0]["version"] = v;
    doc[0]["size"] = bytes.size();
    // This vendor's answer carries a SHA-1, so an overriding checksum has to be one too; the other
    // vendors here use SHA-256.
    doc[0]["sha1"] = sum.empty() ? sha1_of(bytes) : sum;
    server.serve_json(api_path("liberica", 17), doc);
    std::string path = "/download.bell-sw.com/java/" + v + "/" + name;
    serve_archive(path, bytes);
    return path;
  }

  std::string offer_sapmachine(const std::string& v, const std::string& bytes, std::string sum) {
    auto doc = load_fixture("sapmachine-releases.json");
    // Replacing the version in the dumped text changes it in every field of this release at once,
    // names and links included. The fixture's other releases stay as recorded.
    doc[1] = nlohmann::json::parse(replace_all(doc[1].dump(), "17.0.11", v));
    for (auto& a : doc[1]["assets"])
      if (a["name"] == "sapmachine-jre-" + v + "_linux-x64_bin.tar.gz") a["size"] = bytes.size();
    server.serve_json(api_path("sapmachine", 17), doc);
    std::string dir = "/github.com/SAP/SapMachine/releases/download/sapmachine-" + v + "/";
    std::string stem = "sapmachine-jre-" + v + "_linux-x64_bin";
    serve_archive(dir + stem + ".tar.gz", bytes);
    // The checksum is a separate file beside the archive, holding the digest, two spaces and the
    // file name.
    server.serve(dir + stem + ".sha256.txt",
                 (sum.empty() ? sha256_of(bytes) : sum) + "  " + stem + ".tar.gz\n");
    return dir + stem + ".tar.gz";
  }

  // "17.0.11" gives 17, 0 and 11. A part that is not a number throws from std::stoul.
  static std::vector<unsigned> version_parts(const std::string& s) {
    std::vector<unsigned> out;
    std::stringstream ss(s);
    for (std::string part; std::getline(ss, part, '.');) out.push_back(std::stoul(part));
    return out;
  }
};

}  // namespace vorn::test::java
