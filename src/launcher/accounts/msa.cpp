/*
 * Trades a Microsoft sign-in for a Minecraft session through a chain of services: Microsoft token,
 * Xbox user token, XSTS token, game token, then the player's profile. Each step needs what the one
 * before returned, and the first failure ends the chain with a text for the player.
 * ensure_msa_session is the entry for stored accounts: under the account's lock it hands out the
 * saved game token while that lasts, and otherwise runs the chain with the refresh token and saves
 * the result. Time comes in through a clock argument, so expiry does not depend on the system
 * clock directly.
 */
#include "launcher/accounts/msa.h"

#include <chrono>
#include <limits>

#include "core/endpoints.h"
#include "core/json.h"
#include "core/percent.h"
#include "core/unicode_text.h"
#include "launcher/base/player_uuid.h"
#include "launcher/base/storage.h"
#include "platform/platform.h"

namespace vorn {

using nlohmann::json;
namespace endpoints = core::endpoints;

namespace {

// Published values of the services; they stay the same when the addresses are rewritten.
constexpr std::string_view kXboxSiteName = "user.auth.xboxlive.com";
constexpr std::string_view kXboxRelyingParty = "http://auth.xboxlive.com";
// A relying party names the service a token is meant for. The user token is requested for Xbox and
// the XSTS token for Minecraft; these strings are identifiers in the request body, not addresses
// to connect to.
constexpr std::string_view kMinecraftRelyingParty = "rp://api.minecraftservices.com/";
constexpr std::string_view kMinecraftSite = "https://www.minecraft.net";
constexpr std::string_view kXboxAccountSite = "https://account.xbox.com";

// Adds no separator, so the base must come without a trailing slash and the path with a leading
// one.
std::string url(std::string_view base, std::string_view path) {
  return std::string(base) + std::string(path);
}

// Returns a pointer into obj, valid as long as obj lives unchanged. Null covers both a missing key
// and a value that is no object, so nested lookups need no type check of their own.
const json* field(const json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// A value of another type counts as missing, but an empty string counts as present.
std::optional<std::string> string_field(const json& obj, std::string_view key) {
  const json* v = field(obj, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

Result<json> parse_reply(const std::string& body) {
  return core::parse_json(body);
}

}  // namespace

// Wall-clock seconds, because the expiry is stored with the account and must still mean something
// after a restart; a steady clock has no fixed origin.
std::int64_t system_unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

core::http::Client account_service_client(std::string_view user_agent) {
  core::http::ClientOptions options;
  options.timeout = std::chrono::seconds(30);
  options.connect_timeout = std::chrono::seconds(30);
  options.user_agent = std::string(user_agent);
  return core::http::Client(options);
}

core::http::Client msa_http_client() {
  return account_service_client("");
}

// Prepares a server's message for display: bounds it, drops control characters, refuses it if it
// contains a secret, then trims and shortens it. No value means the text must not be shown and the
// caller needs its own wording.
std::optional<std::string> service_text(std::string_view text,
                                        const std::vector<std::string_view>& secrets) {
  // Only the start can be shown: a few KiB hold it, control characters dropped and all.
  constexpr std::size_t kReadBytes = kServiceTextChars * 16;
  // The byte cut comes first, so a huge reply costs no more than a small one; bytes that are not
  // valid UTF-8 are then replaced, which the byte-wise loop below relies on.
  const std::string valid = core::utf8_lossy(core::utf8_prefix_bytes(text, kReadBytes));
  std::string clean;
  clean.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto c = static_cast<unsigned char>(valid[i]);
    // Line breaks and tabs become spaces so that the words around them do not run together. Byte
    // tests are sound here because in valid UTF-8 each byte of a multi-byte character is 0x80 or
    // higher.
    if (c == '\n' || c == '\r' || c == '\t') {
      clean += ' ';
    } else if (c < 0x20 || c == 0x7F) {
      continue;
    } else if (c == 0xC2 && i + 1 < valid.size() &&
               static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
      ++i;  // U+0080..U+009F
    } else {
      clean += static_cast<char>(c);
    }
  }
  // Both forms are searched. The raw text also covers what lies behind the cut, and the cleaned
  // text reveals a secret that control characters had split: "ab", 0x01, "cd" reads "abcd" once
  // cleaned.
  for (std::string_view secret : secrets)
    if (!secret.empty() &&
        (text.find(secret) != std::string_view::npos || clean.find(secret) != std::string::npos))
      return std::nullopt;
  const std::string_view trimmed = core::trim_unicode(clean);
  const std::string_view shown = core::utf8_prefix_chars(trimmed, kServiceTextChars);
  // Equal sizes mean nothing was cut. Otherwise the ellipsis comes on top of the limit, after
  // spaces left at the cut are trimmed.
  if (shown.size() == trimmed.size()) return std::string(shown);
  return std::string(core::trim_unicode(shown)) + "…";
}

// Tries the settings file, then the environment variable, then the built-in id. A source that is
// blank or not valid UTF-8 is passed over instead of causing an error. Nothing is cached, so a
// changed file counts from the next call.
std::string msa_client_id() {
  if (auto dir = settings_dir()) {
    if (auto text = core::read_file(*dir / "msa-client-id.txt");
        text && core::is_valid_utf8(*text)) {
      std::string id = core::trim_unicode_copy(*text);
      if (!id.empty()) return id;
    }
  }
  if (auto env = platform::env("VORN_MSA_CLIENT_ID"); env && core::is_valid_utf8(*env)) {
    std::string id = core::trim_unicode_copy(*env);
    if (!id.empty()) return id;
  }
  return std::string(kBuiltInMsaClientId);
}

// Values are percent-encoded but names are written as they are, so names must already be fit for a
// form. The pairs a=1 and b=2 give "a=1&b=2", and an empty list gives an empty body.
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    out += name;
    out.push_back('=');
    out += core::percent_encode(value);
  }
  return out;
}

Result<MsaTokens> msa_token_request(const core::http::Client& client, std::string_view form_body) {
  auto reply =
      client.request("POST", url(endpoints::kMicrosoftLogin, "/consumers/oauth2/v2.0/token"),
                     {{"Content-Type", "application/x-www-form-urlencoded"}}, form_body);
  if (!reply) return fail("Microsoft недоступен: " + reply.error());
  // Parsed before the status is looked at, because a refusal carries its reason as JSON too. A
  // body that is not JSON therefore ends in the parse error whatever the status.
  json body = TRY(parse_reply(reply->body));
  if (reply->status >= 200 && reply->status <= 299) {
    auto access = string_field(body, "access_token");
    if (!access) return fail("Microsoft не выдал токен");
    // A reply may leave out the refresh token; it is passed on as empty, and ensure_msa_session
    // then keeps the old one.
    return MsaTokens{*access, string_field(body, "refresh_token").value_or("")};
  }
  auto text = string_field(body, "error_description");
  if (!text) text = string_field(body, "error");
  if (auto shown = text ? service_text(*text) : std::nullopt) return fail("Microsoft: " + *shown);
  return fail("Microsoft: неизвестная ошибка");
}

// Fails only when no reply arrives. A refusal comes back with success false and its body kept,
// since the XSTS step reads the reason from there. Unlike the Microsoft step, a body that is not
// JSON is no error here but becomes null.
Result<XboxReply> xbox_post_json(const core::http::Client& client, std::string_view address,
                                 const json& body, bool contract_header) {
  core::http::Headers headers = {{"Content-Type", "application/json"},
                                 {"Accept", "application/json"}};
  if (contract_header) headers.emplace_back("x-xbl-contract-version", "1");
  auto reply = client.request("POST", address, headers, body.dump());
  if (!reply) return fail("Сервер недоступен: " + reply.error());
  XboxReply out;
  out.success = reply->status >= 200 && reply->status <= 299;
  out.body = core::parse_json_or_discarded(reply->body);
  if (out.body.is_discarded()) out.body = nullptr;
  return out;
}

std::string xsts_refusal_text(const json& body) {
  const json* xerr = field(body, "XErr");
  // Lets through non-negative integers alone, so the unsigned read below cannot turn a negative
  // number into a huge code. A missing XErr, a string, 1.5 or -5 all give the general text.
  if (!xerr || !xerr->is_number_integer() ||
      (xerr->is_number_integer() && !xerr->is_number_unsigned() && xerr->get<std::int64_t>() < 0))
    return "Xbox не пустил. Попробуй ещё раз.";
  const std::uint64_t code = xerr->get<std::uint64_t>();
  // The codes exceed the signed 32-bit maximum of 2147483647, hence the 64-bit type and the ULL
  // suffixes.
  switch (code) {
    case 2148916233ULL:
      return "На этом аккаунте нет Xbox-профиля. Зайди один раз на " + std::string(kMinecraftSite) +
             " под этим аккаунтом — профиль создастся.";
    case 2148916235ULL:
      return "Xbox недоступен в регионе этого аккаунта.";
    case 2148916236ULL:
    case 2148916237ULL:
      return "Аккаунту нужно подтверждение возраста на " + std::string(kXboxAccountSite) + ".";
    case 2148916238ULL:
      return "Детский аккаунт: взрослому нужно добавить его в семью Microsoft и разрешить игры.";
    // An unlisted code is shown as a number, so the player can pass it on: 5 appears as "(код 5)".
    default:
      return "Xbox не пустил (код " + std::to_string(code) + ").";
  }
}

// A missing lifetime, one that is no integer (the string "3600", for example) and one beyond the
// int64 range are replaced by the default. Zero and negative values pass through; they give an
// expiry that is not in the future, so the next call renews the token.
std::int64_t game_token_lifetime(const json& reply) {
  const json* v = field(reply, "expires_in");
  if (!v || !v->is_number_integer()) return kDefaultGameTokenLifetime;
  if (v->is_number_unsigned() &&
      v->get<std::uint64_t>() >
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return kDefaultGameTokenLifetime;
  return v->get<std::int64_t>();
}

// Runs the chain from the Xbox step on and returns the account without storing it; saving is up to
// the caller.
Result<StoredAccount> xbox_minecraft_login(const core::http::Client& client,
                                           std::string_view msa_access_token,
                                           std::string_view refresh_token, const UnixClock& now) {
  json user_body = {{"Properties",
                     {{"AuthMethod", "RPS"},
                      {"SiteName", kXboxSiteName},
                      {"RpsTicket", "d=" + std::string(msa_access_token)}}},
                    {"RelyingParty", kXboxRelyingParty},
                    {"TokenType", "JWT"}};
  auto user = TRY(
      xbox_post_json(client, url(endpoints::kXboxUserAuth, "/user/authenticate"), user_body, true));
  if (!user.success) return fail("Xbox Live не принял вход. Попробуй ещё раз.");
  auto user_token = string_field(user.body, "Token");
  if (!user_token) return fail("Xbox Live не выдал токен");

  // The inner braces around the user token make a JSON array with one element, not a bare string.
  json xsts_body = {{"Properties", {{"SandboxId", "RETAIL"}, {"UserTokens", {*user_token}}}},
                    {"RelyingParty", kMinecraftRelyingParty},
                    {"TokenType", "JWT"}};
  auto xsts =
      TRY(xbox_post_json(client, url(endpoints::kXboxXsts, "/xsts/authorize"), xsts_body, true));
  if (!xsts.success) return fail(xsts_refusal_text(xsts.body));
  auto xsts_token = string_field(xsts.body, "Token");
  if (!xsts_token) return fail("Xbox не выдал токен");
  // The user hash sits at DisplayClaims.xui[0].uhs. Each level is checked, so a reply of another
  // shape ends in the error below.
  std::optional<std::string> uhs;
  if (const json* claims = field(xsts.body, "DisplayClaims")) {
    const json* xui = field(*claims, "xui");
    if (xui && xui->is_array() && !xui->empty()) uhs = string_field(xui->front(), "uhs");
  }
  if (!uhs) return fail("Xbox не выдал данные игрока");

  // The login takes hash and token in one string: hash 12 and token abc give "XBL3.0 x=12;abc".
  json login_body = {{"platform", "PC_LAUNCHER"},
                     {"xtoken", "XBL3.0 x=" + *uhs + ";" + *xsts_token}};
  auto login = TRY(xbox_post_json(client, url(endpoints::kMinecraftServices, "/launcher/login"),
                                  login_body, false));
  if (!login.success) {
    auto text = string_field(login.body, "errorMessage");
    if (!text) text = string_field(login.body, "detail");
    // Both tokens are named as secrets, so an error text that repeats either of them is replaced
    // by the fixed refusal.
    if (auto shown = text ? service_text(*text, {msa_access_token, *xsts_token}) : std::nullopt)
      return fail("Minecraft: " + *shown);
    return fail("Minecraft: сервер Minecraft отказал");
  }
  auto game_token = string_field(login.body, "access_token");
  if (!game_token) return fail("Minecraft не выдал токен");
  const std::int64_t lifetime = game_token_lifetime(login.body);

  auto profile = client.request("GET", url(endpoints::kMinecraftServices, "/minecraft/profile"),
                                {{"Authorization", "Bearer " + *game_token}});
  if (!profile) return fail("Minecraft недоступен: " + profile.error());
  // Tested before the general range check because it has a meaning of its own: the sign-in worked,
  // but the account has no game profile.
  if (profile->status == 404) return fail("На этом аккаунте нет Minecraft: Java Edition.");
  if (profile->status < 200 || profile->status > 299)
    return fail("Minecraft не отдал профиль (HTTP " + std::to_string(profile->status) + ").");
  json doc = TRY(parse_reply(profile->body));
  // Checked like Ely.by's: the id becomes file and settings entries, the name a game argument.
  const std::string uuid = uuid_without_dashes(string_field(doc, "id").value_or(""));
  if (!is_profile_id(uuid)) return fail("В профиле нет id");
  auto name = string_field(doc, "name");
  if (!name) return fail("В профиле нет ника");

  StoredAccount account;
  account.uuid = uuid;
  // Any other name counts as none: a refresh then keeps the stored one.
  account.name = is_profile_name(*name) ? *name : std::string();
  account.minecraft_token = *game_token;
  // A lifetime near the int64 edge must not wrap into the past.
  const std::int64_t t = now();
  // Compares with the maximum minus lifetime, as adding first would already overflow. With t =
  // 1000, a lifetime of 3600 gives 4600, while the largest int64 leaves 0 to compare with and the
  // expiry is set to the maximum. The lifetime > 0 test comes first because subtracting a negative
  // number from the maximum would overflow too.
  account.minecraft_expires_at =
      lifetime > 0 && t > std::numeric_limits<std::int64_t>::max() - lifetime
          ? std::numeric_limits<std::int64_t>::max()
          : t + lifetime;
  account.refresh_token = std::string(refresh_token);
  return account;
}

// Gives a usable session for a stored account. Since the account is read under its lock, a caller
// that waited for another's refresh finds the new token and returns without a request of its own.
Result<MsaSession> ensure_msa_session(std::string_view uuid, const UnixClock& now) {
  auto refresh_lock = account_refresh_lock(uuid);
  std::lock_guard serial(*refresh_lock);
  auto stored = find_stored_account(uuid);
  if (!stored) return fail("Аккаунт не найден — войди заново.");
  // Renews ahead of time, so that a token handed out does not run out moments later. An expiry
  // exactly the margin away already counts as due.
  if (stored->minecraft_expires_at - kMsaRefreshMarginSeconds > now())
    return MsaSession{dashed_uuid(stored->uuid), stored->name, stored->minecraft_token};

  auto client = msa_http_client();
  const std::string form = form_urlencode({{"client_id", msa_client_id()},
                                           {"grant_type", "refresh_token"},
                                           {"refresh_token", stored->refresh_token},
                                           {"scope", std::string(kMsaScope)}});
  auto tokens = msa_token_request(client, form);
  if (!tokens) return fail("Вход устарел, войди в аккаунт заново. (" + tokens.error() + ")");
  // Decided before the login, which stores the refresh token it is given: if the old one were
  // dropped without a replacement, the next refresh would have nothing to send.
  const std::string keep =
      tokens->refresh_token.empty() ? stored->refresh_token : tokens->refresh_token;
  StoredAccount fresh = TRY(xbox_minecraft_login(client, tokens->access_token, keep, now));
  if (fresh.name.empty()) fresh.name = stored->name;
  // Written after the whole chain succeeded, so a failure halfway leaves the stored account as it
  // was. False means the account is no longer stored, and no session is handed out for it.
  if (!TRY(update_stored_account(fresh))) return fail("Аккаунт не найден — войди заново.");
  return MsaSession{dashed_uuid(fresh.uuid), fresh.name, fresh.minecraft_token};
}

}  // namespace vorn
