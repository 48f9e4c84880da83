// Ely.by sign-in, refresh and invalidation, and the removal of accounts, through the commands.
#include "launcher/accounts/ely.h"

#include <gtest/gtest.h>

#include "launcher/base/storage.h"
#include "support/auth_services.h"

using namespace vorn;
using namespace vorn::test;
using nlohmann::json;

namespace {

// Drives the account commands against the fake Ely.by server; the helpers sign in and read back
// what was sent.
class ElyTest : public AuthTest {
 protected:
  // Returns the body of the latest authenticate request, or a null value if none was sent, so a
  // test must make its call first.
  json last_authenticate() {
    auto r = services.server().requests("/authserver.ely.by/auth/authenticate");
    return r.empty() ? json() : json::parse(r.back().body);
  }
  // Leaves the Ely account stored and selected, with the token ELY-AT-1 that the refresh and
  // removal tests start from. The padding around the name and the code also passes through the
  // trimming.
  void sign_in() {
    ok("accounts_ely_login", {{"username", "  tester@ely.by "},
                              {"password", kElyPassword},
                              {"totp", std::string(" ") + kElyCode + " "}});
  }
};

}  // namespace

TEST_F(ElyTest, TwoFactorThenTheCodeSignsIn) {
  // The password is right but the code is missing. The answer is a fixed marker instead of a
  // readable message, so a caller can tell that a code is needed.
  auto first = call("accounts_ely_login", {{"username", "tester"}, {"password", kElyPassword}});
  ASSERT_FALSE(first.ok);
  EXPECT_EQ(first.text, "ELY_TWO_FACTOR");

  json answer = ok("accounts_ely_login", {{"username", "  tester@ely.by "},
                                          {"password", kElyPassword},
                                          {"totp", std::string(" ") + kElyCode + " "}});
  EXPECT_EQ(answer, json({{"uuid", kElyUuid}, {"name", "Tester"}}));
  json sent = last_authenticate();
  EXPECT_EQ(sent["username"], "tester@ely.by");
  // The code travels inside the password, joined by a colon, and both name and code are sent
  // without their outer spaces; there is no separate field for the code.
  EXPECT_EQ(sent["password"], std::string(kElyPassword) + ":" + kElyCode);
  EXPECT_FALSE(sent.contains("totp"));
  const std::string client_token = sent["clientToken"];
  // The client token is 32 lowercase hexadecimal digits. The same value must be stored with the
  // account, because the later invalidate request sends a client token next to the access token.
  EXPECT_EQ(client_token.size(), 32u);
  EXPECT_EQ(client_token.find_first_not_of("0123456789abcdef"), std::string::npos);

  auto stored = find_stored_account(kElyUuid);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->provider, "ely");
  EXPECT_EQ(stored->client_token, client_token);
  // Zero is what an Ely account stores as its expiry time.
  EXPECT_EQ(stored->minecraft_expires_at, 0);
  EXPECT_EQ(ok("home_load")["selectedAccount"], kElyUuid);
  // The whole list is compared, so a token or any other extra field in the entry would fail here.
  EXPECT_EQ(ok("accounts_list"),
            json::array({{{"uuid", kElyUuid}, {"name", "Tester"}, {"kind", "ely"}}}));
}

TEST_F(ElyTest, RefusalTexts) {
  struct Case {
    json args;
    std::string text;
  };
  // A name of one space is trimmed to nothing and gets the same text as an empty password. The
  // third and fourth cases differ only in "totp": giving it, even blank, changes the wording to
  // "password or code".
  const Case cases[] = {
      {{{"username", " "}, {"password", "x"}}, "Введи ник или почту и пароль от Ely.by"},
      {{{"username", "a"}, {"password", ""}}, "Введи ник или почту и пароль от Ely.by"},
      {{{"username", "a"}, {"password", "wrong"}}, "Неверный ник, почта или пароль."},
      {{{"username", "a"}, {"password", "wrong"}, {"totp", "  "}}, "Неверный пароль или код."},
      {{{"username", "a"}, {"password", kElyPassword}, {"totp", "000000"}},
       "Неверный пароль или код."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto a = call("accounts_ely_login", c.args);
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.text, c.text);
  }
  // A code of only spaces is not appended.
  EXPECT_EQ(last_authenticate()["password"], std::string(kElyPassword) + ":000000");
  // From here the fake endpoint is replaced step by step: a 500 with HTML gives the general
  // refusal, an empty reply gives the missing token text, and a stopped server gives the
  // connection text. Stopping has to come last, since nothing answers after it.
  services.server().handle("/authserver.ely.by/auth/authenticate",
                           [](const httplib::Request&, httplib::Response& res) {
                             res.status = 500;
                             res.set_content("<html>down</html>", "text/html");
                           });
  EXPECT_EQ(call("accounts_ely_login", {{"username", "a"}, {"password", "b"}}).text,
            "Ely.by отказал во входе");
  services.server().serve("/authserver.ely.by/auth/authenticate", "");
  EXPECT_EQ(call("accounts_ely_login", {{"username", "a"}, {"password", "b"}}).text,
            "Ely.by не выдал токен");
  services.server().stop();
  EXPECT_EQ(call("accounts_ely_login", {{"username", "a"}, {"password", "b"}}).text,
            "Ely.by недоступен — проверь интернет.");
  // None of the failures above may leave an account behind.
  EXPECT_FALSE(find_stored_account(kElyUuid));
}

// The server's refusal reaches the window short and without control characters, and never when
// it repeats the password that was sent.
TEST_F(ElyTest, AServersRefusalComesBackShortCleanAndWithoutThePassword) {
  struct Case {
    std::string name;
    std::string message;
    std::string text;
  };
  // The first message is 5,242,880 characters and is cut to 300 plus an ellipsis. In the second,
  // the line break and the tab become one space each, hence the double space, while \x01, \x7f and
  // U+0085 (the bytes c2 85) vanish. In the last, dropping \x01 joins the password together again,
  // so the search for it must also catch the cleaned text.
  const Case cases[] = {
      {"five mebibytes", std::string(5u << 20, 'x'), std::string(300, 'x') + "…"},
      {"control characters", "Bad\x01 user\n\tname\x7f\xc2\x85!", "Bad user  name!"},
      {"the password repeated", std::string("No such user: a / ") + kElyPassword,
       "Ely.by отказал во входе"},
      {"the password split by a control character", "pw-Sec\x01ret-7 is wrong",
       "Ely.by отказал во входе"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = json{{"errorMessage", c.message}}.dump();
    // The handler stays registered after this pass of the loop, so it holds its own copy of the
    // body.
    services.server().handle("/authserver.ely.by/auth/authenticate",
                             [body](const httplib::Request&, httplib::Response& res) {
                               res.status = 401;
                               res.set_content(body, "application/json");
                             });
    auto a = call("accounts_ely_login", {{"username", "a"}, {"password", kElyPassword}});
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.text, c.text);
  }
  // The split case above spells the password out by hand, so it only means something while the
  // constant has this value.
  EXPECT_EQ(std::string(kElyPassword), "pw-Secret-7");
}

// A wrongly typed password must not come back in the argument error (it ends up in logs).
TEST_F(ElyTest, ArgumentErrorsNeverQuoteThePassword) {
  // The fractional number contains the same digits, so one search covers both numbers; for the
  // boolean only the start of the message tells anything.
  for (json password : {json(604917), json(604917.5), json(true)}) {
    auto a = call("accounts_ely_login", {{"username", "a"}, {"password", password}});
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.text.find("604917"), std::string::npos) << a.text;
    EXPECT_TRUE(a.text.starts_with("invalid args `password`")) << a.text;
  }
  auto totp = call("accounts_ely_login", {{"username", "a"}, {"password", "b"}, {"totp", 604917}});
  // The one-time code is held to the same rule as the password.
  EXPECT_EQ(totp.text.find("604917"), std::string::npos) << totp.text;
}

TEST_F(ElyTest, RefreshStoresTheNewTokenAndKeepsTheName) {
  sign_in();
  auto fresh = ely_refresh(kElyUuid);
  ASSERT_TRUE(fresh) << fresh.error();
  // The sign-in stored ELY-AT-1, so the new value can only come from the refresh. It is checked
  // both in the returned account and in storage.
  EXPECT_EQ(fresh->minecraft_token, "ELY-AT-2");
  EXPECT_EQ(fresh->name, "Tester");  // the reply's name was empty
  EXPECT_EQ(find_stored_account(kElyUuid)->minecraft_token, "ELY-AT-2");

  services.ely_refresh_scenario = "expired";
  auto expired = ely_refresh(kElyUuid);
  ASSERT_FALSE(expired);
  // The launcher's own text comes first, with the server's reason in brackets after it.
  EXPECT_EQ(expired.error().text(), "Вход в Ely.by устарел — войди заново. (Token expired.)");
  // A failed refresh leaves the stored account as it was, still with the token of the last
  // successful one.
  EXPECT_EQ(find_stored_account(kElyUuid)->minecraft_token, "ELY-AT-2");
}

TEST_F(ElyTest, RemovalInvalidatesAndWinsEvenWhenTheServerIsDown) {
  sign_in();
  // A second, Microsoft account next to the Ely one. Removing it must not contact Ely.by, and the
  // Ely account must be the selected one afterwards.
  StoredAccount ms{kMsUuid, "Other", "MC-AT-5", 0, "MSA-RT-5", "", ""};
  ASSERT_TRUE(save_account(ms));
  EXPECT_TRUE(call("accounts_remove", {{"uuid", kMsUuid}}).ok);
  EXPECT_EQ(services.server().hits("/authserver.ely.by/auth/invalidate"), 0u);
  EXPECT_EQ(ok("home_load")["selectedAccount"], kElyUuid);

  // With the server stopped the invalidate request cannot succeed, yet the removal has to go
  // through. The padded id shows that it is trimmed before the account is looked up.
  services.server().stop();
  EXPECT_TRUE(call("accounts_remove", {{"uuid", std::string(" ") + kElyUuid + " "}}).ok);
  EXPECT_EQ(ok("accounts_list"), json::array());
  // Removing the last account, which was also the selected one, clears the selection, so no id of
  // a removed account stays in the settings.
  EXPECT_TRUE(ok("home_load")["selectedAccount"].is_null());
  // Not stored: still an answer, the file rewritten.
  EXPECT_TRUE(call("accounts_remove", {{"uuid", "nobody"}}).ok);
}

TEST_F(ElyTest, RemovalSendsOneInvalidate) {
  sign_in();
  EXPECT_TRUE(call("accounts_remove", {{"uuid", kElyUuid}}).ok);
  auto sent = services.server().requests("/authserver.ely.by/auth/invalidate");
  // Exactly one request: neither skipped nor repeated when the server answers.
  ASSERT_EQ(sent.size(), 1u);
  json body = json::parse(sent[0].body);
  // The token from the sign-in is the one withdrawn, sent together with a client token of the
  // usual 32 characters.
  EXPECT_EQ(body["accessToken"], "ELY-AT-1");
  EXPECT_EQ(body["clientToken"].get<std::string>().size(), 32u);
}

// The answer is outside input: only a profile id of 32 hexadecimal digits becomes an account,
// and only a name the game takes is stored (any other counts as none).
TEST(ElyAnswer, OnlyAHexProfileIdAndAPlainGameNameAreStored) {
  struct Case {
    std::string name;
    json profile;
    std::string error;  // empty: stored
    // Left out in the refused cases, where the loop stops after checking the error.
    std::string uuid, stored_name;
  };
  const std::string hex = "ffc8fdc95824509e8a57c99b940fb996";
  // Dashes are removed from the id but the case of its letters is kept. The short id has 31
  // digits; the one ending in "g" has the right length but a wrong character. For names the limit
  // lies between the two length cases: 16 characters are stored, 17 count as none.
  const Case cases[] = {
      {"dashed id",
       {{"id", "ffc8fdc9-5824-509e-8a57-c99b940fb996"}, {"name", "Tester_1"}},
       "",
       hex,
       "Tester_1"},
      {"upper-case hex",
       {{"id", "FFC8FDC95824509E8A57C99B940FB996"}, {"name", "a-b"}},
       "",
       "FFC8FDC95824509E8A57C99B940FB996",
       "a-b"},
      {"a path for an id",
       {{"id", "../../../../etc/passwd"}, {"name", "x"}},
       "У аккаунта Ely.by нет персонажа"},
      {"short id", {{"id", hex.substr(1)}, {"name", "x"}}, "У аккаунта Ely.by нет персонажа"},
      {"not hex", {{"id", hex.substr(1) + "g"}, {"name", "x"}}, "У аккаунта Ely.by нет персонажа"},
      {"a line break in the name", {{"id", hex}, {"name", "Steve\n--demo"}}, "", hex, ""},
      {"spaces in the name", {{"id", hex}, {"name", "two words"}}, "", hex, ""},
      {"a name too long for the game", {{"id", hex}, {"name", std::string(17, 'a')}}, "", hex, ""},
      {"a name of sixteen",
       {{"id", hex}, {"name", std::string(16, 'a')}},
       "",
       hex,
       std::string(16, 'a')},
      {"non-ASCII name", {{"id", hex}, {"name", "Стив"}}, "", hex, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second argument is a client token in the usual form, the same for all cases, so only the
    // profile decides the outcome.
    auto a = parse_ely_auth_response({{"accessToken", "AT"}, {"selectedProfile", c.profile}},
                                     "0123456789abcdef0123456789abcdef");
    if (!c.error.empty()) {
      ASSERT_FALSE(a);
      EXPECT_EQ(a.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(a->uuid, c.uuid);
    EXPECT_EQ(a->name, c.stored_name);
  }
}
