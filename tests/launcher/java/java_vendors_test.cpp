/*
 * Checks how the newest JRE is found in the catalogues of the four Java vendors. Each test loads
 * the fixture server with recorded or altered answers, calls the same lookup, and compares the
 * package it returns or the error text the user would see. The vendors differ in their queries, in
 * the number of requests they need and in the kind of checksum, and the lookup has to hide those
 * differences from its callers.
 */
#include "launcher/java/java_vendors.h"

#include <gtest/gtest.h>

#include "core/endpoints.h"
#include "support/java_test_util.h"
#include "support/java_vendor_fixture.h"
#include "support/temp_home.h"

using namespace vorn;
namespace tj = vorn::test::java;

namespace {

class JavaVendors : public ::testing::Test {
 protected:
  test::TempHome home;
  tj::VendorFixture vendors{home};
  core::http::Client client = java_http_client();
};

}  // namespace

// The position in the table is checked along with the names, so reordering the vendors fails here.
// SapMachine's list starts at 17, while Liberica's also has 8 and 11.
TEST(JavaVendorTable, IsFixed) {
  const auto& t = java_vendor_table();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].id, "temurin");
  EXPECT_EQ(t[0].name, "Eclipse Temurin");
  EXPECT_EQ(t[1].name, "Azul Zulu");
  EXPECT_EQ(t[2].name, "BellSoft Liberica");
  EXPECT_EQ(t[3].id, "sapmachine");
  EXPECT_EQ(t[3].name, "SAP SapMachine");
  EXPECT_EQ(t[3].majors, (std::vector<std::uint32_t>{17, 21, 25}));
  EXPECT_EQ(t[2].majors, (std::vector<std::uint32_t>{8, 11, 17, 21, 25}));
}

// Zulu needs a second request for the package's details, by its uuid, and SapMachine's digest sits
// in a text file of its own next to the archive. Both have to be served here as well as the lists.
TEST_F(JavaVendors, ReadEachVendorsRecordedAnswer) {
  auto& s = vendors.server;
  s.serve_json(tj::VendorFixture::api_path("temurin", 17),
               tj::load_fixture("temurin-assets-latest-17.json"));
  s.serve_json(tj::VendorFixture::api_path("zulu", 17), tj::load_fixture("zulu-packages-17.json"));
  s.serve_json("/api.azul.com/metadata/v1/zulu/packages/0b9a1c3e-6a0e-4d3b-9a9f-58b5f4a2f1d7",
               tj::load_fixture("zulu-package-detail.json"));
  s.serve_json(tj::VendorFixture::api_path("liberica", 17),
               tj::load_fixture("liberica-releases-17.json"));
  s.serve_json(tj::VendorFixture::api_path("sapmachine", 17),
               tj::load_fixture("sapmachine-releases.json"));
  // A SHA-256 digest has 64 hex digits, so this made-up one has a valid form.
  const std::string sap_sum(64, 'c');
  // The server's paths begin with the host name, so a file on github.com is served under
  // /github.com/. The body has the digest, two spaces and the file name, and only the digest may
  // end up in the package.
  s.serve(
      "/github.com/SAP/SapMachine/releases/download/sapmachine-17.0.11/"
      "sapmachine-jre-17.0.11_linux-x64_bin.sha256.txt",
      sap_sum + "  sapmachine-jre-17.0.11_linux-x64_bin.tar.gz\n");

  struct Case {
    const char* vendor;
    std::string url;
    std::string version;
    core::HashKind kind;
    std::string checksum;
    std::uint64_t size;
    std::string query;  // a part of the API request's query
  };
  const Case cases[] = {
      {"temurin",
       "https://github.com/adoptium/temurin17-binaries/releases/download/jdk-17.0.11%2B9/"
       "OpenJDK17U-jre_x64_linux_hotspot_17.0.11_9.tar.gz",
       "17.0.11+9", core::HashKind::Sha256,
       "aa7fb6bb342319d227a838af5c363bfa1b4a670c209372f9e6585bd79da6220c", 45718590,
       "architecture=x64&image_type=jre&os=linux"},
      {"zulu", "https://cdn.azul.com/zulu/bin/zulu17.50.19-ca-jre17.0.11-linux_x64.tar.gz",
       "17.0.11+9 (zulu 17.50.19.0)", core::HashKind::Sha256,
       "7f6cd8d5a9b2c1d1b6b4f0e1c9d0c4f3f2e1d0c9b8a7f6e5d4c3b2a1f0e9d8c7", 43387392,
       "java_version=17&os=linux&arch=x64&archive_type=tar.gz&java_package_type=jre"},
      {"liberica",
       "https://download.bell-sw.com/java/17.0.11+10/bellsoft-jre17.0.11+10-linux-amd64.tar.gz",
       "17.0.11+10", core::HashKind::Sha1, "5f0c2b8d3b6e9f1a2c4d7e8f9a0b1c2d3e4f5a6b", 43019812,
       "version-feature=17&version-modifier=latest&bitness=64&os=linux"},
      {"sapmachine",
       "https://github.com/SAP/SapMachine/releases/download/sapmachine-17.0.11/"
       "sapmachine-jre-17.0.11_linux-x64_bin.tar.gz",
       "17.0.11", core::HashKind::Sha256, sap_sum, 45123456, "per_page=100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vendor);
    auto pkg = find_latest_java_package(client, c.vendor, 17);
    ASSERT_TRUE(pkg.has_value()) << pkg.error();
    EXPECT_EQ(pkg->url, c.url);
    EXPECT_EQ(pkg->version, c.version);
    // Liberica's checksum is a SHA-1 of 40 digits and the others are SHA-256 of 64, so the kind
    // has to travel with the checksum.
    EXPECT_EQ(pkg->checksum_kind, c.kind);
    EXPECT_EQ(pkg->checksum, c.checksum);
    EXPECT_EQ(pkg->size, c.size);
    EXPECT_TRUE(pkg->file_name.ends_with(".tar.gz"));
    auto reqs = s.requests(tj::VendorFixture::api_path(c.vendor, 17));
    ASSERT_FALSE(reqs.empty());
    // The expected part is searched for as one piece, so the order of the parameters inside it
    // matters, while parameters before or after it do not.
    EXPECT_NE(reqs.back().target.find(c.query), std::string::npos) << reqs.back().target;
  }
}

// An empty list means there is no package, a 503 names the vendor and the status, and a body that
// is not JSON only has to fail. A 404 counts as a missing package and not as an outage.
TEST_F(JavaVendors, MissingPackagesAndOutagesHaveTheirTexts) {
  for (const char* vendor : {"temurin", "zulu", "liberica", "sapmachine"}) {
    SCOPED_TRACE(vendor);
    auto path = tj::VendorFixture::api_path(vendor, 17);
    vendors.server.serve_json(path, nlohmann::json::array());
    auto none = find_latest_java_package(client, vendor, 17);
    ASSERT_FALSE(none.has_value());
    // Only the beginning is compared, because the text may go on. It names net.adoptium.java for
    // all four vendors.
    EXPECT_TRUE(none.error().starts_with("В каталоге net.adoptium.java нет пакета java≥17"))
        << none.error();

    vendors.down(vendor, 17, 503);
    auto down = find_latest_java_package(client, vendor, 17);
    ASSERT_FALSE(down.has_value());
    EXPECT_EQ(down.error().text(),
              "Не получилось спросить " + java_vendor_name(vendor) + " о Java: HTTP 503");

    // This replaces the 503 on the same path, so the failure now comes from the body and not from
    // the status.
    vendors.server.serve(path, "not json");
    EXPECT_FALSE(find_latest_java_package(client, vendor, 17).has_value());
  }
  vendors.server.serve(tj::VendorFixture::api_path("temurin", 21), "not found", 404);
  auto missing = find_latest_java_package(client, "temurin", 21);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("В каталоге net.adoptium.java нет пакета java≥21"));
  // A vendor outside the table has no catalogue to ask, so it gets a text of its own.
  auto unknown = find_latest_java_package(client, "oracle", 17);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().text(), "Неизвестный поставщик Java");
}

// A full JDK and a JRE with a malformed checksum come before the good entry. Neither may end the
// search, so the lookup has to go on down the list.
TEST_F(JavaVendors, TemurinSkipsEntriesThatAreNotALinuxJreArchive) {
  auto doc = tj::load_fixture("temurin-assets-latest-17.json");
  auto jdk = doc[0];
  jdk["binary"]["image_type"] = "jdk";
  // The changed link would give the package another file name, so taking the JDK would show in the
  // last check.
  jdk["binary"]["package"]["link"] = "https://example.invalid/jdk.tar.gz";
  auto bad_sum = doc[0];
  bad_sum["binary"]["package"]["checksum"] = "not-a-digest";
  vendors.server.serve_json(tj::VendorFixture::api_path("temurin", 17),
                            nlohmann::json::array({jdk, bad_sum, doc[0]}));
  auto pkg = find_latest_java_package(client, "temurin", 17);
  ASSERT_TRUE(pkg.has_value()) << pkg.error();
  EXPECT_EQ(pkg->file_name, "OpenJDK17U-jre_x64_linux_hotspot_17.0.11_9.tar.gz");
}

// A Zulu build for musl is recognised by its name or, when the name says nothing, by lib_c_type in
// its details. A Liberica build has to match in both architecture and bitness.
TEST_F(JavaVendors, ZuluAndLibericaSkipOtherLibcsAndMachines) {
  auto zulu = tj::load_fixture("zulu-packages-17.json");
  auto musl = zulu[0];
  musl["package_uuid"] = "musl-uuid";
  musl["name"] = "zulu17.50.19-ca-jre17.0.11-linux_musl_x64.tar.gz";
  auto musl_detail = tj::load_fixture("zulu-package-detail.json");
  musl_detail["lib_c_type"] = "musl";
  auto unnamed = zulu[0];  // a musl build whose name does not say so
  unnamed["package_uuid"] = "unnamed-uuid";
  const std::string zulu_api = tj::VendorFixture::api_path("zulu", 17);
  vendors.server.serve_json(zulu_api, nlohmann::json::array({musl, unnamed, zulu[0]}));
  // The details are served under the list's path followed by the uuid, which is how the lookup
  // asks for them.
  vendors.server.serve_json(zulu_api + "unnamed-uuid", musl_detail);
  vendors.server.serve_json(zulu_api + zulu[0]["package_uuid"].get<std::string>(),
                            tj::load_fixture("zulu-package-detail.json"));
  auto z = find_latest_java_package(client, "zulu", 17);
  ASSERT_TRUE(z.has_value()) << z.error();
  EXPECT_EQ(z->file_name, "zulu17.50.19-ca-jre17.0.11-linux_x64.tar.gz");
  // The name already ruled this build out, so no request was spent on its details.
  EXPECT_TRUE(vendors.server.requests(zulu_api + "musl-uuid").empty());
  // The C library is not part of the query, so the choice rests on what the answers say.
  auto target = vendors.server.requests(zulu_api).back().target;
  EXPECT_EQ(target.find("lib_c_type"), std::string::npos) << target;

  auto liberica = tj::load_fixture("liberica-releases-17.json");
  auto arm = liberica[0];
  // Only the architecture and the name change here, so the bitness cannot tell this build apart.
  // The next entry is the reverse: its architecture stays as recorded and its bitness becomes 32.
  arm["architecture"] = "arm";
  arm["filename"] = "bellsoft-jre17.0.11+10-linux-aarch64.tar.gz";
  auto i586 = liberica[0];
  i586["bitness"] = 32;
  i586["filename"] = "bellsoft-jre17.0.11+10-linux-i586.tar.gz";
  vendors.server.serve_json(tj::VendorFixture::api_path("liberica", 17),
                            nlohmann::json::array({arm, i586, liberica[0]}));
  auto l = find_latest_java_package(client, "liberica", 17);
  ASSERT_TRUE(l.has_value()) << l.error();
  EXPECT_EQ(l->file_name, "bellsoft-jre17.0.11+10-linux-amd64.tar.gz");
}
