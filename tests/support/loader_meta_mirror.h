#pragma once
// A loopback stand-in for the loader meta services and the official manifest: every https
// address lands on one fixture server, so "https://meta.fabricmc.net/v2/versions" is served at
// "/meta.fabricmc.net/v2/versions".
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/endpoints.h"
#include "core/http.h"
#include "launcher/base/storage.h"
#include "support/fake_app.h"
#include "support/fixture_server.h"
#include "support/temp_home.h"

namespace vorn::test {

class LoaderMetaMirror {
 public:
  static constexpr const char* kManifest =
      "/piston-meta.mojang.com/mc/game/version_manifest_v2.json";
  static constexpr const char* kFabricVersions = "/meta.fabricmc.net/v2/versions";
  static constexpr const char* kQuiltVersions = "/meta.quiltmc.org/v3/versions";
  static constexpr const char* kForgePromotions =
      "/files.minecraftforge.net/net/minecraftforge/forge/promotions_slim.json";
  static constexpr const char* kNeoForgeMetadata =
      "/maven.neoforged.net/releases/net/neoforged/neoforge/maven-metadata.xml";

  LoaderMetaMirror() {
    reset_data_root_for_tests();
    const auto rules = home.root() / "rewrites.json";
    write_text(rules,
               nlohmann::json::array({{{"from", "https://"}, {"to", server.url("/")}}}).dump());
    home.set_env("VORN_URL_REWRITES", rules.string());
    core::endpoints::reload_rewrites();
  }
  ~LoaderMetaMirror() {
    owned_client.reset();
    server.stop();
    core::endpoints::reload_rewrites();
    reset_data_root_for_tests();
  }

  static std::string neoforge_xml(const std::vector<std::string>& versions) {
    std::string xml = "<metadata><groupId>net.neoforged</groupId><versioning><versions>";
    for (const auto& v : versions) xml += "<version>" + v + "</version>";
    return xml + "</versions></versioning></metadata>";
  }

  TempHome home;
  FixtureServer server;
  FakeApp app;
  // A client of the test's own; its idle connections go before the server stops.
  std::optional<core::http::Client> owned_client{std::in_place, std::chrono::seconds(10), "test"};
  const core::http::Client& client = *owned_client;
};

}  // namespace vorn::test
