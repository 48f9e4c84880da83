// The Xbox Live and Minecraft services chain and the token refresh, against the loopback
// services.
#include "launcher/accounts/msa.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/hash.h"
#include "core/unicode_text.h"
#include "launcher/base/storage.h"
#include "support/auth_services.h"

using namespace vorn;
using namespace vorn::test;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Drives the Microsoft sign-in code against loopback services, from the client id and form
// encoding up to the refresh of a stored account. A refresh test saves an account with a chosen
// expiry, calls ensure_msa_session, and then compares the session, the requests the services
// counted and the accounts file. Tests of refused logins call xbox_minecraft_login directly and
// change the services' replies between calls. A reply stays in force until it is set again, so the
// order of steps inside a test matters.
class MsaTest : public AuthTest {
 protected:
  // The saved tokens end in 0, so a test can tell them from the ones the services hand out. The
  // expiry decides between reuse and refresh, and 0 is long past.
  StoredAccount stored(std::int64_t expires_at) {
    StoredAccount a{kMsUuid, "Tester", "MC-AT-0", expires_at, "MSA-RT-0", "", ""};
    EXPECT_TRUE(save_account(a));
    return a;
  }
  std::string file_hash() { return core::sha1_hex(read_text(*settings_dir() / "accounts.dat")); }
  std::size_t chain_requests() {
    std::size_t n = 0;
    for (const auto& r : services.server().requests())
      if (!r.path.starts_with("/textures")) ++n;
    return n;
  }
  static constexpr std::int64_t kNow = 1'800'000'000;
  // A fixed time makes the expiry sums exact: a lifetime of 3600 must give 1800003600.
  UnixClock clock = [] { return kNow; };
};

}  // namespace

TEST(MsaForm, EncodesEveryByteButTheUnreserved) {
  // A space becomes %20 rather than a plus sign, and é becomes its two UTF-8 bytes, %C3%A9. The &
  // and = inside the last value must be escaped, or they would read as the start of another field.
  EXPECT_EQ(form_urlencode({{"scope", "XboxLive.SignIn XboxLive.offline_access"},
                            {"redirect_uri", "http://127.0.0.1:5/"},
                            {"x", "a-b.c_d~é+&="}}),
            "scope=XboxLive.SignIn%20XboxLive.offline_access&redirect_uri=http%3A%2F%2F127.0.0.1%"
            "3A5%2F&x=a-b.c_d~%C3%A9%2B%26%3D");
}

TEST_F(MsaTest, ClientIdFromFileThenEnvironmentThenBuiltIn) {
  EXPECT_EQ(msa_client_id(), kBuiltInMsaClientId);
  home.set_env("VORN_MSA_CLIENT_ID", "  env-id \n");
  // A file of nothing but white space counts as no file, so the trimmed environment value is used.
  // The variable stays set below, which shows that a filled file wins over it.
  write_text(*settings_dir() / "msa-client-id.txt", "  \n");
  EXPECT_EQ(msa_client_id(), "env-id");
  write_text(*settings_dir() / "msa-client-id.txt", "\tfile-id\n");
  EXPECT_EQ(msa_client_id(), "file-id");
}

TEST_F(MsaTest, XstsRefusalsAndGameTokenLifetimes) {
  struct Xerr {
    std::string body;
    std::string text;
  };
  // The number in XErr picks the text. A whole number without a text of its own, 123 here, is
  // quoted in the message, while -1, 1.5, a missing field and a body that is not JSON share the
  // general one.
  const Xerr xerrs[] = {
      {R"({"XErr":2148916233})",
       "На этом аккаунте нет Xbox-профиля. Зайди один раз на https://www.minecraft.net под этим "
       "аккаунтом — профиль создастся."},
      {R"({"XErr":2148916235})", "Xbox недоступен в регионе этого аккаунта."},
      {R"({"XErr":2148916236})",
       "Аккаунту нужно подтверждение возраста на https://account.xbox.com."},
      {R"({"XErr":2148916237})",
       "Аккаунту нужно подтверждение возраста на https://account.xbox.com."},
      {R"({"XErr":2148916238})",
       "Детский аккаунт: взрослому нужно добавить его в семью Microsoft и разрешить игры."},
      {R"({"XErr":123})", "Xbox не пустил (код 123)."},
      {R"({"XErr":-1})", "Xbox не пустил. Попробуй ещё раз."},
      {R"({"XErr":1.5})", "Xbox не пустил. Попробуй ещё раз."},
      {R"({"Message":""})", "Xbox не пустил. Попробуй ещё раз."},
      {"", "Xbox не пустил. Попробуй ещё раз."},
  };
  auto client = msa_http_client();
  for (const auto& c : xerrs) {
    SCOPED_TRACE(c.body);
    services.xsts_scenario = c.body.empty() ? " " : c.body;
    auto r = xbox_minecraft_login(client, "MSA-AT-1", "MSA-RT-1", clock);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.text);
  }
  services.xsts_scenario = "ok";

  struct Life {
    json expires_in;
    std::int64_t expected;
  };
  // Integers are added to the clock as they come, so -5 gives a token that has already expired. A
  // fraction, a string, a missing field and 18446744073709551615, which does not fit in a signed
  // 64-bit number, fall back to 86400 seconds.
  const Life lives[] = {{3600, kNow + 3600},     {-5, kNow - 5},
                        {3600.5, kNow + 86400},  {"3600", kNow + 86400},
                        {nullptr, kNow + 86400}, {json(18446744073709551615ULL), kNow + 86400}};
  for (const auto& c : lives) {
    SCOPED_TRACE(c.expires_in.dump());
    // Rebuilt on each pass, so that the null case sends no expires_in at all instead of the one
    // left by the case before.
    services.login_reply = {{"token_type", "Bearer"}};
    if (!c.expires_in.is_null()) services.login_reply["expires_in"] = c.expires_in;
    auto r = xbox_minecraft_login(client, "MSA-AT-1", "MSA-RT-1", clock);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->minecraft_expires_at, c.expected);
    EXPECT_EQ(r->uuid, kMsUuid);
    EXPECT_EQ(r->refresh_token, "MSA-RT-1");
  }
}

TEST_F(MsaTest, ChainErrorTexts) {
  auto client = msa_http_client();
  // Replaces the login route and runs the chain once. The body and status are captured by value
  // because the handler stays installed after the lambda returns.
  auto login_with = [&](json body, int status) {
    services.server().handle("/api.minecraftservices.com/launcher/login",
                             [body, status](const httplib::Request&, httplib::Response& res) {
                               res.status = status;
                               res.set_content(body.dump(), "application/json");
                             });
    return xbox_minecraft_login(client, "MSA-AT-1", "MSA-RT-1", clock);
  };
  // errorMessage is taken before detail, and a reply with neither gets a fixed text. A 200 without
  // access_token is a failure as well.
  EXPECT_EQ(login_with({{"errorMessage", "first"}, {"detail", "second"}}, 400).error().text(),
            "Minecraft: first");
  EXPECT_EQ(login_with({{"detail", "second"}}, 400).error().text(), "Minecraft: second");
  EXPECT_EQ(login_with(json::object(), 500).error().text(), "Minecraft: сервер Minecraft отказал");
  EXPECT_EQ(login_with({{"expires_in", 5}}, 200).error().text(), "Minecraft не выдал токен");
  login_with({{"access_token", "MC-AT-9"}}, 200);  // the route now hands out a token

  services.profile_status = 404;
  EXPECT_EQ(xbox_minecraft_login(client, "MSA-AT-1", "", clock).error().text(),
            "На этом аккаунте нет Minecraft: Java Edition.");
  services.profile_status = 500;
  EXPECT_EQ(xbox_minecraft_login(client, "MSA-AT-1", "", clock).error().text(),
            "Minecraft не отдал профиль (HTTP 500).");
  services.profile_status = 200;
  // The dashed id passes, so the missing name is what gets reported. Once a name is added below,
  // the same id gives kMsUuid.
  services.profile = {{"id", "01234567-89ab-cdef-0123-456789abcdef"}};
  EXPECT_EQ(xbox_minecraft_login(client, "MSA-AT-1", "", clock).error().text(),
            "В профиле нет ника");
  services.profile["name"] = "Dashed";
  EXPECT_EQ(xbox_minecraft_login(client, "MSA-AT-1", "", clock)->uuid, kMsUuid);

  services.token_scenario = "html";
  auto html = msa_token_request(client, "grant_type=refresh_token");
  ASSERT_FALSE(html);
  EXPECT_NE(html.error().find("parse error"), std::string::npos);
  // Comes last because no route answers after it. Just the start of the message is compared, since
  // the rest depends on the connection error.
  services.server().stop();
  auto down = msa_token_request(client, "grant_type=refresh_token");
  ASSERT_FALSE(down);
  EXPECT_TRUE(down.error().starts_with("Microsoft недоступен: ")) << down.error();
}

// What a service writes is cut to a few hundred characters, loses its control characters and
// never carries a secret the launcher holds.
TEST(ServiceText, ShortCleanAndWithoutSecrets) {
  struct Case {
    std::string name;
    std::string in;
    std::vector<std::string_view> secrets;
    std::optional<std::string> out;
  };
  const std::string cyrillic = "Ошибка входа. ";
  // The controls case gives its length, 15, because the NUL would end the literal, and splits the
  // literal so that the hex escapes do not swallow the letters b and e. The carriage return
  // becomes a space and the other control characters vanish. A secret must be found even when a
  // control character splits it, and then the whole text is dropped. An empty secret is skipped,
  // as it would match every text.
  const Case cases[] = {
      {"plain", "  Account is locked  ", {}, "Account is locked"},
      {"long", std::string(5u << 20, 'y'), {}, std::string(300, 'y') + "…"},
      {"cut between characters", std::string(20, 'a') + std::string(700, '\xd0'), {}, std::nullopt},
      {"cut after 300 characters of two bytes",
       [&] {
         // One repeat is 25 bytes but 14 characters, so the loop ends at 80 repeats, 1120
         // characters. A limit counted in bytes would keep 168 characters and fail the count
         // below.
         std::string t;
         while (t.size() < 2000) t += cyrillic;
         return t;
       }(),
       {},
       std::nullopt},
      {"controls",
       std::string("a\x00"
                   "b\x1b[31mc\rd\x7f\xc2\x9f"
                   "e",
                   15),
       {},
       "ab[31mc de"},
      {"invalid bytes", "bad \xff byte", {}, "bad \xef\xbf\xbd byte"},
      {"a secret", "token MC-AT-1 refused", {"MC-AT-1"}, std::nullopt},
      {"a secret behind a control character", "MC-AT\x02-1", {"MC-AT-1"}, std::nullopt},
      {"no empty secret", "text", {""}, "text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = service_text(c.in, c.secrets);
    // These cases are judged by their properties, so their nullopt does not mean that the text is
    // dropped.
    if (c.name.starts_with("cut")) {
      ASSERT_TRUE(got);
      EXPECT_TRUE(core::is_valid_utf8(*got));
      EXPECT_TRUE(got->ends_with("…"));
      EXPECT_EQ(core::utf8_char_count(*got), kServiceTextChars + 1);
      continue;
    }
    EXPECT_EQ(got, c.out);
  }
}

TEST_F(MsaTest, ServiceTextsInTheChainAreShortAndClean) {
  auto client = msa_http_client();
  const std::string big = "Denied\x07\n" + std::string(5u << 20, 'z');
  services.server().handle(
      "/api.minecraftservices.com/launcher/login",
      [big](const httplib::Request&, httplib::Response& res) {
        res.status = 400;
        res.set_content(json{{"errorMessage", big}}.dump(), "application/json");
      });
  // "Denied " takes 7 of the 300 characters, because the bell is dropped and the newline becomes a
  // space. That leaves 293 for the z run.
  EXPECT_EQ(xbox_minecraft_login(client, "MSA-AT-1", "MSA-RT-1", clock).error().text(),
            "Minecraft: Denied " + std::string(kServiceTextChars - 7, 'z') + "…");
}

// The profile is checked like Ely.by's: an id that is not 32 hexadecimal digits is refused, and
// a name the game does not take counts as none, so a refresh keeps the stored one.
TEST_F(MsaTest, AProfileIdOrNameThatIsNoPlayersIsNotStored) {
  auto client = msa_http_client();
  for (const char* id : {"../../../etc-passwd", "0123456789abcdef0123456789abcdeg",
                         "0123456789abcdef0123456789abcdef0", ""}) {
    SCOPED_TRACE(id);
    services.profile = {{"id", id}, {"name", "Tester"}};
    EXPECT_EQ(xbox_minecraft_login(client, "MSA-AT-1", "", clock).error().text(), "В профиле нет id");
  }
  for (const char* name : {"<img src=x onerror=alert(1)> $(id)", "", "seventeen_chars_x", "Ник"}) {
    SCOPED_TRACE(name);
    // Saved again on each pass with an expired token. Otherwise the second pass would find the
    // first one's token still good and not ask for the profile.
    stored(0);
    services.profile = {{"id", kMsUuid}, {"name", name}};
    auto refreshed = ensure_msa_session(kMsUuid, clock);
    ASSERT_TRUE(refreshed) << refreshed.error();
    EXPECT_EQ(refreshed->name, "Tester");
    EXPECT_EQ(find_stored_account(kMsUuid)->name, "Tester");
  }
}

TEST_F(MsaTest, ATokenWithMoreThanTheMarginLeftIsReused) {
  // The margin is 180 seconds, so 181 left is enough to reuse the token without a request or a
  // change to the file.
  stored(kNow + 181);
  const std::string before = file_hash();
  auto s = ensure_msa_session(kMsUuid, clock);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->uuid, "01234567-89ab-cdef-0123-456789abcdef");
  EXPECT_EQ(s->minecraft_token, "MC-AT-0");
  EXPECT_EQ(chain_requests(), 0u);
  EXPECT_EQ(file_hash(), before);
}

TEST_F(MsaTest, ATokenAtTheMarginIsRefreshedThroughTheWholeChain) {
  stored(kNow + 180);
  auto s = ensure_msa_session(kMsUuid, clock);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->minecraft_token, "MC-AT-1");
  // The five are the token refresh, the Xbox Live and XSTS steps, the Minecraft login and the
  // profile.
  EXPECT_EQ(chain_requests(), 5u);
  auto a = find_stored_account(kMsUuid);
  EXPECT_EQ(a->minecraft_token, "MC-AT-1");
  EXPECT_EQ(a->refresh_token, "MSA-RT-2");
  EXPECT_EQ(a->minecraft_expires_at, kNow + 86400);
}

TEST_F(MsaTest, ARefreshWithoutANewRefreshTokenKeepsTheStoredOne) {
  stored(0);
  services.token_scenario = "no-refresh";
  ASSERT_TRUE(ensure_msa_session(kMsUuid, clock));
  // Storing an empty token in its place would leave the next refresh with nothing to send.
  EXPECT_EQ(find_stored_account(kMsUuid)->refresh_token, "MSA-RT-0");
}

TEST_F(MsaTest, ARevokedRefreshLeavesTheFileAlone) {
  stored(0);
  const std::string before = file_hash();
  services.token_scenario = "revoked";
  auto s = ensure_msa_session(kMsUuid, clock);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(),
            "Вход устарел, войди в аккаунт заново. (Microsoft: AADSTS70000: revoked)");
  EXPECT_EQ(file_hash(), before);
  EXPECT_EQ(ensure_msa_session("someone-else", clock).error().text(),
            "Аккаунт не найден — войди заново.");
}

// Two launches at once with an expired token: one chain runs, the other finds its result.
TEST_F(MsaTest, OneRefreshPerAccountAtATime) {
  stored(0);
  services.server().delay("/xsts.auth.xboxlive.com/xsts/authorize", 300);
  // Launched as real threads, since deferred futures would run one after the other inside get().
  // The delay above holds the first chain open while the other call arrives.
  auto a = std::async(std::launch::async, [&] { return ensure_msa_session(kMsUuid); });
  auto b = std::async(std::launch::async, [&] { return ensure_msa_session(kMsUuid); });
  auto ra = a.get(), rb = b.get();
  ASSERT_TRUE(ra && rb);
  EXPECT_EQ(ra->minecraft_token, rb->minecraft_token);
  EXPECT_EQ(services.server().hits("/api.minecraftservices.com/launcher/login"), 1u);
}

// The player removes the account while a launch refreshes it: it stays removed.
TEST_F(MsaTest, ARemovalDuringTheRefreshWins) {
  stored(0);
  services.server().delay("/xsts.auth.xboxlive.com/xsts/authorize", 500);
  auto refresh = std::async(std::launch::async, [&] { return ensure_msa_session(kMsUuid); });
  // The removal has to land while the refresh waits in the XSTS step, so this pause must stay well
  // below the 500 ms delay.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_TRUE(call("accounts_remove", {{"uuid", kMsUuid}}).ok);
  auto r = refresh.get();
  ASSERT_FALSE(r);
  // The refresh has to notice the removal before it saves, or it would write the account back.
  EXPECT_EQ(r.error().text(), "Аккаунт не найден — войди заново.");
  EXPECT_FALSE(find_stored_account(kMsUuid));
}
