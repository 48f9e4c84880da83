/*
 * Checks how NeoForge version numbers are read, mapped to game versions and collected from the
 * Maven metadata. The mapping, the number parser and the XML scan are called on plain text; the
 * fetch then runs against a mirror server, where a list without usable versions and an HTTP
 * failure each have to come back as an error text.
 */
#include "launcher/loaders/neoforge_meta.h"

#include <gtest/gtest.h>

#include "support/loader_meta_mirror.h"

namespace vorn {
namespace {

using test::LoaderMetaMirror;

TEST(NeoForgeMeta, GameVersionTable) {
  struct Case {
    const char* version;
    std::optional<std::string> game;
  };
  const Case cases[] = {
      {"20.4.237", "1.20.4"},         {"21.0.167", "1.21"},         {"21.1.77", "1.21.1"},
      {"20.2.3-beta", "1.20.2"},      {"20.4.80-beta", "1.20.4"},   {"21.01.3", "1.21.1"},
      {"26.1.0.3", "26.1"},           {"26.1.0.5", "26.1"},         {"26.1.2.5", "26.1.2"},
      {"26.1.1.3", "26.1.1"},         {"21.1.77+x", std::nullopt},  // any "+" maps to nothing
      {"20.2.3+build", std::nullopt}, {"19.0.1", std::nullopt},     {"47.1.106", std::nullopt},
      {"25.0.0.1", std::nullopt},  // four numbers need a first above 25
      {"21.1", std::nullopt},         {"21.1.1.1.1", std::nullopt}, {"26.1.0", std::nullopt},
      {"beta", std::nullopt},         {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(neoforge_game_version(c.version), c.game);
  }
}

// Reading stops at the first "-" or "+", and what stands before it must be whole numbers joined by
// single dots. Each has to fit 32 bits: 4294967295 is the last that does.
TEST(NeoForgeMeta, VersionNumbers) {
  using V = std::vector<std::uint32_t>;
  struct Case {
    const char* text;
    std::optional<V> numbers;
  };
  const Case cases[] = {
      {"21.0.0-beta.4", V{21, 0, 0}}, {"1.2+3", V{1, 2}},     {"4294967295", V{4294967295u}},
      {"4294967296", std::nullopt},   {"", std::nullopt},     {"1..2", std::nullopt},
      {"beta", std::nullopt},         {"1.2.", std::nullopt}, {"-1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_version_numbers(c.text), c.numbers);
  }
}

// The scan works on the raw text, so an element inside an XML comment counts too. Order and
// duplicates are kept; blank and unclosed elements are dropped.
TEST(NeoForgeMeta, ScanTakesEveryClosedVersionElementTrimmed) {
  const std::string xml =
      "<metadata><!-- <version>in-comment</version> --><release><version> 21.1.77 "
      "</version></release>"
      "<versions><version>21.0.167</version><version>  </version><version>21.0.167</version>"
      "<version>unclosed";
  EXPECT_EQ(scan_maven_versions(xml),
            (std::vector<std::string>{"in-comment", "21.1.77", "21.0.167", "21.0.167"}));
}

TEST(NeoForgeMeta, FetchAnswersTheListOrTheClientsText) {
  LoaderMetaMirror m;
  m.server.serve(LoaderMetaMirror::kNeoForgeMetadata,
                 LoaderMetaMirror::neoforge_xml({"20.4.237", "21.0.167"}));
  EXPECT_EQ(fetch_neoforge_versions(m.client), (std::vector<std::string>{"20.4.237", "21.0.167"}));
  EXPECT_EQ(m.server.requests(LoaderMetaMirror::kNeoForgeMetadata).size(), 1u);

  // Both elements are blank after trimming, and an empty list is answered as an error, not as
  // success.
  m.server.serve(LoaderMetaMirror::kNeoForgeMetadata, LoaderMetaMirror::neoforge_xml({" ", ""}));
  EXPECT_EQ(fetch_neoforge_versions(m.client).error().text(), "в maven-metadata.xml нет версий");

  m.server.fail_next(LoaderMetaMirror::kNeoForgeMetadata, 1, 404);
  EXPECT_EQ(fetch_neoforge_versions(m.client).error().text(), "HTTP 404");
}

}  // namespace
}  // namespace vorn
