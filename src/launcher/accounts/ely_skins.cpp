/*
 * Looks up a player's skin and cape by nick, downloads the pictures and packs them into a JSON
 * answer as data URLs. The skin system's reply names the picture addresses, and each must pass a
 * host check before it is fetched. Finished answers go into a cache shared by all callers and
 * guarded by one mutex. The mutex is not held during requests, so two simultaneous lookups of one
 * nick may both reach the server, and the later one overwrites the entry.
 */
#include "launcher/accounts/ely_skins.h"

#include <chrono>
#include <map>
#include <mutex>

#include "core/endpoints.h"
#include "core/json.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "launcher/accounts/skin_profile.h"
#include "launcher/accounts/skins.h"

namespace vorn {

using nlohmann::json;
using nlohmann::ordered_json;
using Steady = std::chrono::steady_clock;

namespace {

// Measured on the steady clock, so changing the system time neither prolongs nor shortens an
// entry's life.
constexpr auto kCacheLife = std::chrono::seconds(300);

struct Lookup {
  Steady::time_point at;
  ordered_json answer;
};

std::mutex g_mutex;
// The map is allocated once and never freed, so it remains usable while other static objects are
// destroyed at exit. Hold g_mutex for as long as the returned reference is used.
std::map<std::string, Lookup>& lookups() {
  static auto* m = new std::map<std::string, Lookup>();
  return *m;
}

// The nick is put into the request path without encoding, so characters with a meaning there must
// be refused here. "Ann_1" passes; "a/b", an empty nick and one of 33 characters do not.
bool valid_nick(std::string_view nick) {
  if (nick.empty() || nick.size() > 32) return false;
  for (char c : nick)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

// Drops the scheme and whatever follows the first slash; a port would stay part of the result.
// Without a slash, find gives npos and substr keeps the rest.
std::string_view host_of(std::string_view base) {
  if (auto p = base.find("://"); p != std::string_view::npos) base.remove_prefix(p + 3);
  return base.substr(0, base.find('/'));
}

// No picture on any failure: the interface then shows the default skin.
std::optional<std::string> fetch_picture(const core::http::Client& client,
                                         std::string_view address) {
  // The address comes out of a server's reply, so it is checked before a request is made.
  if (!is_allowed_texture_url(address)) return std::nullopt;
  auto reply = client.get(address);
  if (!reply || reply->status < 200 || reply->status > 299) return std::nullopt;
  const std::string& body = reply->body;
  // The first four bytes must be the PNG signature's start, whatever content type the server
  // claims.
  if (body.size() < 4 || body.size() >= kMaxElyTextureBytes || !body.starts_with("\x89PNG"))
    return std::nullopt;
  return body;
}

}  // namespace

bool is_allowed_texture_url(std::string_view address) {
  for (std::string_view base : {core::endpoints::kElySite, core::endpoints::kElySkins,
                                core::endpoints::kMinecraftTextures}) {
    // The slash after the host is part of the comparison; without it, a longer host name that
    // merely begins with an accepted one would match.
    const std::string host(host_of(base));
    for (std::string_view scheme : {"http://", "https://"})
      if (address.starts_with(std::string(scheme) + host + "/")) return true;
  }
  return false;
}

// Invalid nicks and a failed lookup request are errors. A player without textures still gets an
// answer, with a null skin and an empty cape list.
Result<ordered_json> skins_ely(std::string_view name) {
  const std::string nick(name);
  if (!valid_nick(nick)) return fail("Некорректный ник");
  // "Ann" and "ann" share one entry, and its name field keeps the spelling of the lookup that
  // filled it.
  const std::string cache_key = core::ascii_lower(nick);
  {
    std::lock_guard lock(g_mutex);
    auto it = lookups().find(cache_key);
    if (it != lookups().end() && Steady::now() - it->second.at < kCacheLife)
      return it->second.answer;
  }
  auto client = skins_http_client();
  auto reply = client.get(std::string(core::endpoints::kElySkins) + "/textures/" + nick);
  // Returns before the cache is written, so the next call asks again at once.
  if (!reply) return fail("Ely.by недоступен");
  json doc;
  if (reply->status == 200) {
    doc = core::parse_json_or_discarded(reply->body);
    if (doc.is_discarded()) doc = nullptr;
  }
  // Both pointers lead into doc, which must stay alive and unchanged while they are used.
  const json* skin = core::json_object(doc, "SKIN");
  const json* cape = core::json_object(doc, "CAPE");

  ordered_json answer;
  answer["name"] = nick;
  answer["skinKey"] = nullptr;
  std::string variant = "classic";
  if (skin)
    if (const json* meta = core::json_object(*skin, "metadata"))
      if (core::json_string(*meta, "model") == "slim") variant = "slim";
  answer["skinVariant"] = variant;
  std::optional<std::string> skin_png, cape_png;
  if (skin)
    if (auto url = core::json_string(*skin, "url"); !url.empty())
      skin_png = fetch_picture(client, url);
  if (cape)
    if (auto url = core::json_string(*cape, "url"); !url.empty())
      cape_png = fetch_picture(client, url);
  answer["skinDataUrl"] = skin_png ? ordered_json(png_data_url(*skin_png)) : nullptr;
  ordered_json capes = ordered_json::array();
  if (cape_png) {
    ordered_json c;
    c["id"] = "ely";
    c["alias"] = "Ely.by";
    c["dataUrl"] = png_data_url(*cape_png);
    c["active"] = true;
    capes.push_back(std::move(c));
  }
  answer["capes"] = std::move(capes);
  {
    std::lock_guard lock(g_mutex);
    // The time is taken after the downloads, so a slow lookup does not shorten the entry's life.
    lookups()[cache_key] = {Steady::now(), answer};
  }
  return answer;
}

void forget_ely_skins_for_tests() {
  std::lock_guard lock(g_mutex);
  lookups().clear();
}

}  // namespace vorn
