/*
 * Drives the Forge promotions fetch against a mirror server with three answers, good JSON, one
 * HTTP 500 and a body that is no JSON, and checks the value or the error text that comes back.
 */
#include "launcher/forge_meta.h"

#include <gtest/gtest.h>

#include "launcher/loader_meta_mirror.h"

namespace vorn {
namespace {

using test::LoaderMetaMirror;

TEST(ForgeMeta, PromotionsAreFetchedAsJsonOrFailWithTheClientsText) {
  LoaderMetaMirror m;
  const nlohmann::json promos = {{"homepage", "x"}, {"promos", {{"1.20.1-latest", "47.3.0"}}}};
  m.server.serve_json(LoaderMetaMirror::kForgePromotions, promos);
  EXPECT_EQ(forge_meta_fetch_promotions(m.client), promos);
  ASSERT_EQ(m.server.requests(LoaderMetaMirror::kForgePromotions).size(), 1u);
  EXPECT_EQ(m.server.requests(LoaderMetaMirror::kForgePromotions)[0].method, "GET");

  m.server.fail_next(LoaderMetaMirror::kForgePromotions, 1, 500);
  EXPECT_EQ(forge_meta_fetch_promotions(m.client).error(), "HTTP 500");

  m.server.serve(LoaderMetaMirror::kForgePromotions, "<html>");
  auto bad = forge_meta_fetch_promotions(m.client);
  ASSERT_FALSE(bad);
  // The message is matched by a fragment, as the rest is the JSON parser's own wording.
  EXPECT_NE(bad.error().find("parse error"), std::string::npos) << bad.error();
}

}  // namespace
}  // namespace vorn
