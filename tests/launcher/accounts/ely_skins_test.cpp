// The Ely.by skin lookup by nick.
#include "launcher/accounts/ely_skins.h"

#include <gtest/gtest.h>

#include "launcher/accounts/skins.h"
#include "support/auth_services.h"

using namespace vorn;
using namespace vorn::test;
using nlohmann::json;

namespace {

// Lookup answers are remembered inside the process, so SetUp clears them after the base fixture is
// ready; otherwise a nick asked for in one test could be answered from memory in another and upset
// the lookup counts.
class ElySkinsTest : public AuthTest {
 protected:
  void SetUp() override {
    AuthTest::SetUp();
    forget_ely_skins_for_tests();
  }
  // The model is "slim" in all replies built here. An empty cape address leaves CAPE out, while an
  // empty skin address still sends a SKIN entry with an empty url.
  json skin_reply(const std::string& skin_url, const std::string& cape_url = "") {
    json reply = {{"SKIN", {{"url", skin_url}, {"metadata", {{"model", "slim"}}}}}};
    if (!cape_url.empty()) reply["CAPE"] = {{"url", cape_url}};
    return reply;
  }
  // The fake server keeps the host as the first part of the path. Counting only the textures
  // prefix leaves out image downloads from the same host, such as those under /storage/.
  std::size_t lookups() {
    std::size_t n = 0;
    for (const auto& r : services.server().requests())
      if (r.path.starts_with("/skinsystem.ely.by/textures/")) ++n;
    return n;
  }
};

}  // namespace

TEST_F(ElySkinsTest, BadNicksAskNothing) {
  // Too long, a hyphen, only spaces, empty, and non-ASCII letters: all get the same text. The
  // hyphen is refused here although the sign-in answer parser accepts it in a profile name.
  for (std::string nick : {std::string(33, 'a'), std::string("bad-nick"), std::string("   "),
                           std::string(""), std::string("ник")}) {
    SCOPED_TRACE(nick);
    auto a = call("skins_ely", {{"name", nick}});
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.text, "Некорректный ник");
  }
  // Counted after the loop, so one request for any of the nicks would fail the test.
  EXPECT_EQ(lookups(), 0u);
}

TEST_F(ElySkinsTest, SkinAndCapeOfANick) {
  // The skin address uses http and the cape address https, yet both are served here by host and
  // path.
  services.server().serve("/skinsystem.ely.by/storage/skins/x.png", fake_png());
  services.server().serve("/ely.by/storage/capes/c.png", fake_png(64, 32));
  services.serve_ely_skin("Steve_01", skin_reply("http://skinsystem.ely.by/storage/skins/x.png",
                                                 "https://ely.by/storage/capes/c.png"));
  // The spaces around the nick are trimmed before the lookup, and the view carries the trimmed
  // name.
  json view = ok("skins_ely", {{"name", " Steve_01 "}});
  EXPECT_EQ(view, json({{"name", "Steve_01"},
                        {"skinKey", nullptr},
                        {"skinVariant", "slim"},
                        {"skinDataUrl", png_data_url(fake_png())},
                        {"capes",
                         {{{"id", "ely"},
                           {"alias", "Ely.by"},
                           {"dataUrl", png_data_url(fake_png(64, 32))},
                           {"active", true}}}}}));
  // The same nick in another case within 300 s: from memory, with the first spelling.
  EXPECT_EQ(ok("skins_ely", {{"name", "steve_01"}})["name"], "Steve_01");
  EXPECT_EQ(lookups(), 1u);
}

TEST_F(ElySkinsTest, OnlyAllowedHostsAndModestPngsAreFetched) {
  // The image really is served, so the zero hits below come from the host being refused and not
  // from a missing file.
  services.server().serve("/evil.example/x.png", fake_png());
  services.serve_ely_skin("Far", skin_reply("http://evil.example/x.png"));
  json far = ok("skins_ely", {{"name", "Far"}});
  EXPECT_TRUE(far["skinDataUrl"].is_null());
  // The variant is taken from the reply's metadata, so it survives even when the skin itself is
  // not fetched.
  EXPECT_EQ(far["skinVariant"], "slim");
  EXPECT_EQ(services.server().hits("/evil.example/x.png"), 0u);

  EXPECT_TRUE(is_allowed_texture_url("http://skinsystem.ely.by/x.png"));
  EXPECT_TRUE(is_allowed_texture_url("https://textures.minecraft.net/texture/a"));
  EXPECT_TRUE(is_allowed_texture_url("https://ely.by/a"));
  // The host must match as a whole, not as a prefix. The next two refusals are an address without
  // a path and a scheme other than http or https.
  EXPECT_FALSE(is_allowed_texture_url("https://ely.by.evil.example/a"));
  EXPECT_FALSE(is_allowed_texture_url("https://ely.by"));
  EXPECT_FALSE(is_allowed_texture_url("ftp://ely.by/a"));

  struct Case {
    std::string nick;
    std::string bytes;
    bool kept;
  };
  // The size limit is exclusive: an image of kMaxElyTextureBytes is dropped, one byte less is
  // kept. The third case is tiny but starts with the JPEG signature, so it is dropped for its
  // content.
  const Case cases[] = {{"Big", fake_png(64, 64, kMaxElyTextureBytes), false},
                        {"Edge", fake_png(64, 64, kMaxElyTextureBytes - 1), true},
                        {"Jpeg", "\xff\xd8\xff\xe0" + std::string(40, 'j'), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nick);
    services.server().serve("/textures.minecraft.net/t/" + c.nick, c.bytes);
    // The empty skin address keeps the skin null throughout, so the cape alone shows whether the
    // image was accepted. A dropped image does not fail the command; the list of capes is just
    // empty.
    services.serve_ely_skin(c.nick, skin_reply("", "https://textures.minecraft.net/t/" + c.nick));
    json view = ok("skins_ely", {{"name", c.nick}});
    EXPECT_EQ(view["capes"].size(), c.kept ? 1u : 0u);
    EXPECT_TRUE(view["skinDataUrl"].is_null());
  }
}

TEST_F(ElySkinsTest, AnUnknownPlayerIsAnEmptyCachedAnswer) {
  services.serve_ely_skin("Nobody", json::object(), 404);
  json empty = {{"name", "Nobody"},
                {"skinKey", nullptr},
                {"skinVariant", "classic"},
                {"skinDataUrl", nullptr},
                {"capes", json::array()}};
  EXPECT_EQ(ok("skins_ely", {{"name", "Nobody"}}), empty);
  // The 404 counts as a real answer and is remembered like a found skin, so this second call makes
  // no request.
  EXPECT_EQ(ok("skins_ely", {{"name", "Nobody"}}), empty);
  EXPECT_EQ(lookups(), 1u);
  services.server().stop();
  // A nick not asked for before, so memory cannot answer it. An unreachable server is an error,
  // unlike an unknown player.
  EXPECT_EQ(call("skins_ely", {{"name", "Other"}}).text, "Ely.by недоступен");
}
