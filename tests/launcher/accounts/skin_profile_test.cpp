// A Microsoft profile's skins and capes: the caches, the import of the worn skin, uploads,
// capes and the limits on what a texture host may send.
#include "launcher/accounts/skin_profile.h"

#include <gtest/gtest.h>

#include "core/base64.h"
#include "launcher/accounts/accounts_file.h"
#include "launcher/accounts/skins.h"
#include "launcher/base/storage.h"
#include "support/auth_services.h"

using namespace vorn;
using namespace vorn::test;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Tests the commands that show and change a Microsoft account's skin and cape, run against
// loopback services. The first look at the profile imports the worn skin into the local library
// and records which texture it belongs to, and a later apply uses that record to decide whether an
// upload is needed. The fixture counts profile requests and notes uploads and cape calls, so a
// test can prove that nothing was sent. Profile answers are kept both in process memory and on
// disk, so a test empties the memory to reach the disk copy.
constexpr const char* kProfile = "/api.minecraftservices.com/minecraft/profile";
constexpr const char* kSkins = "/api.minecraftservices.com/minecraft/profile/skins";
constexpr const char* kCape = "/api.minecraftservices.com/minecraft/profile/capes/active";

class SkinProfileTest : public AuthTest {
 protected:
  // The profile memory outlives the fixture and the tests share one uuid, so it is emptied before
  // each test. The token's expiry is far ahead, so no refresh mixes its requests into the counts.
  void SetUp() override {
    AuthTest::SetUp();
    forget_profile_memory_for_tests();
    ASSERT_TRUE(save_account({kMsUuid, "Tester", "MC-AT-0", 4'000'000'000, "MSA-RT-0", "", ""}));
  }
  json profile(bool fresh = false) {
    return ok("skins_profile", {{"uuid", kMsUuid}, {"fresh", fresh}});
  }
  // Sends the same picture whatever skin the key names. A null cape matters only together with
  // change_cape, where it asks for the cape to be taken off.
  json apply(const std::string& key, const std::string& variant, bool change_cape = false,
             json cape = nullptr) {
    return ok("skins_apply", {{"uuid", kMsUuid},
                              {"key", key},
                              {"pngBase64", core::base64_encode(upload_png)},
                              {"variant", variant},
                              {"capeId", cape},
                              {"changeCape", change_cape}});
  }
  // The services take uploads: the new skin becomes the worn one under texture "newkey".
  void accept_uploads() {
    services.server().handle(kSkins, [this](const httplib::Request& req, httplib::Response& res) {
      // The server's own multipart reader must find both parts.
      const bool parts = req.has_file("variant") && req.has_file("file") &&
                         req.get_file_value("file").filename == "skin.png" &&
                         req.get_file_value("file").content_type == "image/png" &&
                         req.get_file_value("file").content == upload_png;
      // A request whose parts do not all match is noted as "unreadable", which the test's check on
      // the variant then catches.
      uploads.push_back({req.get_header_value("Content-Type"),
                         parts ? req.get_file_value("variant").content : "unreadable"});
      services.profile["skins"] =
          json::array({{{"id", "s2"},
                        {"state", "ACTIVE"},
                        {"url", "http://textures.minecraft.net/texture/newkey"},
                        {"variant", "SLIM"}}});
      res.set_content(services.profile.dump(), "application/json");
    });
  }
  json index() { return json::parse(read_text(*skins_dir() / "skins.json")); }
  std::size_t profile_gets() {
    std::size_t n = 0;
    for (const auto& r : services.server().requests(kProfile)) n += r.method == "GET";
    return n;
  }

  // 333 bytes against the 300 of the worn texture, so the two pictures cannot be confused.
  std::string upload_png = fake_png(64, 64, 333);
  std::vector<std::pair<std::string, std::string>> uploads;
  std::vector<std::string> capes;
};

}  // namespace

TEST(MojangErrors, Texts) {
  EXPECT_EQ(mojang_error_text(401, ""), "Вход устарел, войди в аккаунт заново");
  EXPECT_EQ(mojang_error_text(429, "{}"),
            "Mojang просит подождать немного — слишком много смен подряд");
  EXPECT_EQ(mojang_error_text(500, R"({"errorMessage":"boom"})"), "Mojang: boom");
  EXPECT_EQ(mojang_error_text(500, R"({"error":"e"})"), "Mojang: e");
  // An errorMessage that is present but empty still hides error, so the text falls back to the
  // status.
  EXPECT_EQ(mojang_error_text(500, R"({"errorMessage":"","error":"e"})"),
            "Mojang ответил ошибкой (500)");
  EXPECT_EQ(mojang_error_text(503, "<html>"), "Mojang ответил ошибкой (503)");
  EXPECT_EQ(texture_key("http://h/texture/abc"), "abc");
  // The key becomes a file name in the cache, so one with a dot or with no characters is not
  // stored there.
  EXPECT_FALSE(texture_key_cacheable("a.b"));
  EXPECT_FALSE(texture_key_cacheable(""));
}

TEST_F(SkinProfileTest, TheProfileIsCachedAndTheWornSkinImportedOnce) {
  json view = profile();
  EXPECT_EQ(view["name"], "Tester");
  EXPECT_EQ(view["skinVariant"], "classic");
  EXPECT_EQ(view["skinDataUrl"], png_data_url(fake_png(64, 64, 300)));
  ASSERT_EQ(view["capes"].size(), 1u);
  EXPECT_EQ(view["capes"][0], json({{"id", "c1"},
                                    {"alias", "Migrator"},
                                    {"dataUrl", png_data_url(fake_png(64, 32, 120))},
                                    {"active", true}}));
  // The key names an entry in the local library, and applied maps it to the last part of the
  // texture address, abc123. That link lets a later look recognise the skin as already imported.
  const std::string key = view["skinKey"];
  ASSERT_TRUE(key.starts_with("saved:"));
  EXPECT_EQ(index()["applied"][key], "abc123");
  EXPECT_EQ(index()["skins"][0]["name"], "Tester");

  EXPECT_EQ(profile(), view);         // within 600 s: from memory
  forget_profile_memory_for_tests();  // a restart: from the disk copy
  EXPECT_EQ(profile(), view);
  EXPECT_EQ(profile_gets(), 1u);
  EXPECT_EQ(profile(true)["skinKey"], key);  // fresh asks again, imports nothing new
  EXPECT_EQ(profile_gets(), 2u);
  EXPECT_EQ(index()["skins"].size(), 1u);
  // Four looks at the profile, one of them fresh, cost a single download.
  EXPECT_EQ(services.server().hits("/textures.minecraft.net/texture/abc123"), 1u);

  // The services down: the last copy is answered.
  services.profile_status = 500;
  // With the memory empty, the answer has to come from the disk copy, which is used although fresh
  // is asked for and its time is long past.
  forget_profile_memory_for_tests();
  auto path = *skins_cache_dir() / ("profile-" + std::string(kMsUuid) + ".json");
  json old = json::parse(read_text(path));
  old["at"] = 1000;  // long stale
  write_text(path, old.dump());
  EXPECT_EQ(profile(true), view);
}

// A removed account's copies are neither shown nor kept.
TEST_F(SkinProfileTest, RemovedAccountsLeaveNoCopies) {
  profile();
  auto path = *skins_cache_dir() / ("profile-" + std::string(kMsUuid) + ".json");
  // Without this check, a copy that was not written in the first place would pass below.
  ASSERT_TRUE(fs::exists(path));
  EXPECT_TRUE(call("accounts_remove", {{"uuid", kMsUuid}}).ok);
  EXPECT_FALSE(fs::exists(path));
  auto gone = call("skins_profile", {{"uuid", kMsUuid}});
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.text, "Аккаунт не найден — войди заново.");
}

TEST_F(SkinProfileTest, UploadsOnlyWhatIsNotWornAlready) {
  accept_uploads();
  const std::string key = profile()["skinKey"];
  // The same skin with the same arms: nothing to send.
  apply(key, "classic");
  // The picture sent differs from the worn one, yet nothing is uploaded: the key's record and the
  // arm variant decide, not the bytes.
  EXPECT_TRUE(uploads.empty());

  json view = apply(key, "slim");
  ASSERT_EQ(uploads.size(), 1u);
  // These are references into uploads, so they must be read before the next upload makes the
  // vector grow.
  const auto& [type, variant] = uploads[0];
  ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=----vorn"));
  // "boundary=" is 9 characters long. The 24 after it are the 8 of "----vorn" and 16 more.
  EXPECT_EQ(type.size() - type.find("boundary=") - 9, 8u + 16u);
  EXPECT_EQ(variant, "slim");
  EXPECT_EQ(view["skinKey"], key);
  EXPECT_EQ(view["skinVariant"], "slim");
  // Recorded, and the picture is not downloaded back.
  EXPECT_EQ(index()["applied"], json({{key, "newkey"}}));
  EXPECT_EQ(services.server().hits("/textures.minecraft.net/texture/newkey"), 0u);

  // A built-in skin uploaded to the same texture takes the record over.
  apply("default:Alex:slim", "classic");
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_NE(uploads[1].first, uploads[0].first);  // a fresh boundary every time
  // Both uploads ended up as texture newkey and a texture keeps one record, so the saved skin
  // loses its own.
  EXPECT_EQ(index()["applied"], json({{"default:Alex:slim", "newkey"}}));
}

TEST(SkinUpload, BodyLayoutByteForByte) {
  const std::string png = fake_png();
  SkinUpload up = skin_upload_body(png, "classic");
  const std::string& b = up.boundary;
  ASSERT_TRUE(b.starts_with("----vorn"));
  EXPECT_EQ(b.size(), 24u);
  // A delimiter line puts two hyphens before the boundary, and the closing one adds two more after
  // it. The picture goes in as raw bytes, not as base64.
  EXPECT_EQ(up.body,
            "--" + b + "\r\nContent-Disposition: form-data; name=\"variant\"\r\n\r\nclassic\r\n--" +
                b +
                "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"skin.png\"\r\n"
                "Content-Type: image/png\r\n\r\n" +
                png + "\r\n--" + b + "--\r\n");
  EXPECT_NE(skin_upload_body(png, "classic").boundary, b);
}

TEST_F(SkinProfileTest, CapeDecisions) {
  accept_uploads();
  const std::string key = profile()["skinKey"];
  services.server().handle(kCape, [this](const httplib::Request& req, httplib::Response& res) {
    capes.push_back(req.method + " " + req.body);
    res.set_content(services.profile.dump(), "application/json");
  });
  struct Case {
    std::string name;
    bool change;
    json cape;
    bool worn;
    std::string request;  // empty: none
  };
  // The choice depends on what the service reports as worn, which is c1 when the flag is set.
  // Asking for c1 then sends nothing, and a removal is skipped when no cape is active.
  const Case cases[] = {
      {"not asked", false, "c2", true, ""},
      {"the worn one", true, "c1", true, ""},
      {"another", true, "c2", true, R"(PUT {"capeId":"c2"})"},
      {"empty text removes", true, "", true, "DELETE "},
      {"null removes", true, nullptr, true, "DELETE "},
      {"nothing worn", true, nullptr, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    capes.clear();
    services.profile["capes"][0]["state"] = c.worn ? "ACTIVE" : "INACTIVE";
    // Counted per case as a difference. A cape change costs a second look even when no cape
    // request was needed, as with "the worn one".
    const std::size_t before = profile_gets();
    apply(key, "classic", c.change, c.cape);
    EXPECT_EQ(capes,
              c.request.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.request});
    // The current state, and after a cape step the state again.
    EXPECT_EQ(profile_gets() - before, c.change ? 2u : 1u);
  }
}

TEST_F(SkinProfileTest, TooManyChangesLeaveTheIndexAlone) {
  // The import gives the index something to lose. Asking for slim while classic is worn then
  // forces the upload that is refused with 429.
  const std::string key = profile()["skinKey"];
  services.server().serve(kSkins, "{}", 429);
  const json before = index();
  auto a = call("skins_apply", {{"uuid", kMsUuid},
                                {"key", key},
                                {"pngBase64", core::base64_encode(upload_png)},
                                {"variant", "slim"},
                                {"capeId", nullptr},
                                {"changeCape", false}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "Mojang просит подождать немного — слишком много смен подряд");
  EXPECT_EQ(index(), before);
}

TEST_F(SkinProfileTest, ResetDeletesTheActiveSkin) {
  services.server().serve("/api.minecraftservices.com/minecraft/profile/skins/active", "");
  json view = ok("skins_reset", {{"uuid", kMsUuid}});
  EXPECT_EQ(view["name"], "Tester");
  auto sent =
      services.server().requests("/api.minecraftservices.com/minecraft/profile/skins/active");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "DELETE");
  // The stored token is sent unchanged, since its expiry is far ahead.
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer MC-AT-0");
}

// Whatever a texture host sends lands on disk and in the page: only modest PNGs pass.
TEST_F(SkinProfileTest, OversizedOrForeignPicturesAreRefused) {
  services.serve_texture("huge", fake_png(64, 64, 5 << 20));
  services.serve_texture("jpeg", "\xff\xd8\xff\xe0" + std::string(100, 'j'));
  for (std::string key : {"huge", "jpeg"}) {
    SCOPED_TRACE(key);
    services.profile["skins"][0]["url"] = "http://textures.minecraft.net/texture/" + key;
    json view = profile(true);
    // A refused picture does not fail the whole profile: the view comes back with null in its
    // place, and no file is cached.
    EXPECT_TRUE(view["skinDataUrl"].is_null());
    EXPECT_FALSE(fs::exists(*skins_cache_dir() / (key + ".png")));
  }
}
