/*
 * Reads a player's Minecraft profile, turns it into a JSON view with the pictures embedded as data
 * URLs, and changes the worn skin and cape. Profiles are cached per account in memory and on disk,
 * pictures on disk under their texture key. The skins index links library keys to the texture keys
 * they were given once worn, which is how a worn skin is recognised in the library. Network
 * operations first get a game token from ensure_msa_session, and each successful change stores the
 * resulting profile before the view is built from it.
 */
#include "launcher/accounts/skin_profile.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "core/endpoints.h"
#include "core/json.h"
#include "core/timefmt.h"
#include "core/unicode_text.h"
#include "launcher/accounts/accounts_file.h"
#include "launcher/accounts/msa.h"
#include "launcher/accounts/skins.h"
#include "launcher/base/best_effort.h"

namespace vorn {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using Steady = std::chrono::steady_clock;

namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

struct ProfileCacheEntry {
  json profile;
  // On the steady clock, so changing the system time does not alter the age of an entry in memory.
  Steady::time_point fetched;
};

std::mutex g_profile_mutex;
// Allocated once and not destroyed, so it stays usable while the program exits. Hold
// g_profile_mutex for as long as the reference or an iterator is in use. The std::less<>
// comparison allows lookups by string_view without building a string.
std::map<std::string, ProfileCacheEntry, std::less<>>& profile_cache() {
  static auto* m = new std::map<std::string, ProfileCacheEntry, std::less<>>();
  return *m;
}

std::string services(std::string_view path) {
  return std::string(core::endpoints::kMinecraftServices) + std::string(path);
}

// The uuid becomes part of a file name, so only letters, digits and hyphens pass; a slash or a dot
// gives no path, and the caller then works without a disk copy.
std::optional<fs::path> profile_cache_path(std::string_view uuid) {
  if (uuid.empty()) return std::nullopt;
  for (char c : uuid)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
      return std::nullopt;
  auto dir = skins_cache_dir();
  if (!dir) return std::nullopt;
  return *dir / ("profile-" + std::string(uuid) + ".json");
}

// The key comes from a texture address, so it gets the same kind of check before it names a file.
std::optional<fs::path> texture_cache_path(std::string_view key) {
  if (!texture_key_cacheable(key)) return std::nullopt;
  auto dir = skins_cache_dir();
  if (!dir) return std::nullopt;
  return *dir / (std::string(key) + ".png");
}

std::string text_or_empty(const json& obj, std::string_view key) {
  return core::json_string(obj, key);
}

core::http::Headers bearer(std::string_view token) {
  return {{"Authorization", "Bearer " + std::string(token)}};
}

// A change request: the services' answer, null for an empty or non-JSON 2xx body.
Result<json> send_profile_change(const core::http::Client& client, std::string_view method,
                                 std::string_view path, core::http::Headers headers,
                                 std::string_view body = {}) {
  // A transport failure returns through TRY with its own text, while an answer outside 200 to 299
  // is worded by mojang_error_text.
  auto reply = TRY(client.request(method, services(path), headers, body));
  if (reply.status < 200 || reply.status > 299)
    return fail(mojang_error_text(reply.status, reply.body));
  json parsed = core::parse_json_or_discarded(reply.body);
  // Success without readable JSON is still success; skins_apply sees the null and fetches the
  // profile itself.
  if (parsed.is_discarded()) return json(nullptr);
  return parsed;
}

// Nothing when no cape is marked ACTIVE, which skins_apply reads as no cape worn.
std::optional<std::string> active_cape_id(const json& profile) {
  const json* capes = core::json_array(profile, "capes");
  if (!capes) return std::nullopt;
  for (const auto& cape : *capes)
    if (cape.is_object() && core::json_string(cape, "state") == "ACTIVE")
      return core::json_opt_string(cape, "id");
  return std::nullopt;
}

// The key the index records for a texture, if any.
std::optional<std::string> applied_key_for(const SkinsIndex& index, std::string_view texture) {
  // The index maps library key to texture, so the reverse question needs a walk over all entries;
  // the first match wins.
  for (const auto& [key, value] : index.applied)
    if (value == texture) return key;
  return std::nullopt;
}

// Losing this write costs only another download later, so callers are not told of it.
void write_texture_cache(std::string_view key, std::string_view bytes) {
  if (auto path = texture_cache_path(key))
    best_effort(core::write_file_atomic(*path, bytes), "кэш скина");
}

}  // namespace

core::http::Client skins_http_client() {
  return account_service_client("DERadarede");
}

std::string mojang_error_text(long status, std::string_view body) {
  // These two statuses get fixed advice whatever the body says.
  if (status == 401) return "Вход устарел, войди в аккаунт заново";
  if (status == 429) return "Mojang просит подождать немного — слишком много смен подряд";
  json doc = core::parse_json_or_discarded(body);
  if (doc.is_object()) {
    // "errorMessage" wins over "error" by being present; if it is there but empty or not text,
    // "error" is not tried and the status text is used. A 503 with an HTML page ends as the last
    // line with (503).
    const json* value = nullptr;
    if (auto it = doc.find("errorMessage"); it != doc.end())
      value = &*it;
    else if (auto e = doc.find("error"); e != doc.end())
      value = &*e;
    if (value && value->is_string() && !value->get<std::string>().empty())
      return "Mojang: " + service_text(value->get<std::string>()).value_or("");
  }
  return "Mojang ответил ошибкой (" + std::to_string(status) + ")";
}

std::string texture_key(std::string_view address) {
  auto slash = address.rfind('/');
  return std::string(slash == std::string_view::npos ? address : address.substr(slash + 1));
}

// Stricter than the uuid check: no hyphen either, so the key cannot hold a path or an extension.
bool texture_key_cacheable(std::string_view key) {
  if (key.empty()) return false;
  return std::ranges::all_of(key, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// A cached picture is returned without any request. A key that cannot name a file skips the cache
// both ways but is still downloaded.
Result<std::string> download_texture(const core::http::Client& client, std::string_view address) {
  const std::string key = texture_key(address);
  if (auto path = texture_cache_path(key))
    if (auto cached = core::read_file(*path)) return std::move(*cached);
  std::string secure(address);
  for (auto pos = secure.find("http://"); pos != std::string::npos;
       pos = secure.find("http://", pos))
    secure.replace(pos, 7, "https://");
  auto reply = TRY(client.get(secure));
  if (reply.status < 200 || reply.status > 299)
    return fail("Текстура не скачалась (" + std::to_string(reply.status) + ")");
  // Whatever the host sends ends up on disk and in the page: only modest PNG pictures pass.
  if (reply.body.size() > kMaxTextureBytes) return fail("Текстура слишком большая");
  if (!std::string_view(reply.body).starts_with(kPngSignature))
    return fail("Текстура не похожа на картинку PNG");
  // Reached only after the status, size and signature checks, so a refused answer leaves no file
  // behind.
  write_texture_cache(key, reply.body);
  return std::move(reply.body);
}

Result<json> fetch_minecraft_profile(const core::http::Client& client, std::string_view token) {
  auto reply = TRY(client.get(services("/minecraft/profile"), bearer(token)));
  if (reply.status < 200 || reply.status > 299)
    return fail(mojang_error_text(reply.status, reply.body));
  return core::parse_json(reply.body);
}

// Prefers the skin marked ACTIVE and falls back to the first in the list. Nothing when the list is
// missing or empty or the chosen skin has no address; a missing variant counts as "classic".
std::optional<ProfileSkin> active_profile_skin(const json& profile) {
  const json* skins = core::json_array(profile, "skins");
  if (!skins || skins->empty()) return std::nullopt;
  const json* chosen = &skins->front();
  for (const auto& skin : *skins)
    if (skin.is_object() && core::json_string(skin, "state") == "ACTIVE") {
      chosen = &skin;
      break;
    }
  auto address = core::json_opt_string(*chosen, "url");
  if (!address) return std::nullopt;
  return ProfileSkin{*address,
                     normalize_skin_variant(core::json_string(*chosen, "variant", "classic"))};
}

// May go to the network for each picture not yet on disk. It does not fail as a whole: a cape
// without id, address or picture is left out, and a skin whose picture is unavailable keeps its
// key and variant with a null skinDataUrl.
ordered_json parse_minecraft_profile(const core::http::Client& client, const json& profile) {
  ordered_json view;
  view["name"] = text_or_empty(profile, "name");
  ordered_json capes = ordered_json::array();
  if (const json* list = core::json_array(profile, "capes")) {
    for (const auto& cape : *list) {
      auto id = core::json_opt_string(cape, "id");
      auto address = core::json_opt_string(cape, "url");
      if (!id || !address) continue;
      auto bytes = download_texture(client, *address);
      if (!bytes) continue;
      ordered_json c;
      c["id"] = *id;
      c["alias"] = text_or_empty(cape, "alias");
      c["dataUrl"] = png_data_url(*bytes);
      c["active"] = core::json_string(cape, "state") == "ACTIVE";
      capes.push_back(std::move(c));
    }
  }
  auto skin = active_profile_skin(profile);
  if (!skin) {
    view["skinKey"] = nullptr;
    view["skinVariant"] = "classic";
    view["skinDataUrl"] = nullptr;
  } else {
    // A null skinKey means that the index knows no library skin for this texture; skins_profile
    // takes that as the sign to import it.
    auto key = applied_key_for(load_skins_index(), texture_key(skin->address));
    view["skinKey"] = core::nullable_json(key);
    view["skinVariant"] = skin->variant;
    auto bytes = download_texture(client, skin->address);
    view["skinDataUrl"] = bytes ? ordered_json(png_data_url(*bytes)) : nullptr;
  }
  view["capes"] = std::move(capes);
  return view;
}

// Tries memory, then disk. Without a limit a copy of any age will do, which is how skins_profile
// answers when the network fails. The lock is not held while the file is read and parsed.
std::optional<json> read_cached_profile(std::string_view uuid,
                                        std::optional<std::int64_t> max_age_seconds) {
  {
    std::lock_guard lock(g_profile_mutex);
    auto it = profile_cache().find(uuid);
    if (it != profile_cache().end()) {
      const auto age =
          std::chrono::duration_cast<std::chrono::seconds>(Steady::now() - it->second.fetched);
      // The age must be below the limit: with a limit of 60, an entry 59 seconds old is used and
      // one of 60 is not. An entry too old here still leaves the disk copy to be tried.
      if (!max_age_seconds || age.count() < *max_age_seconds) return it->second.profile;
    }
  }
  auto path = profile_cache_path(uuid);
  if (!path) return std::nullopt;
  auto text = core::read_file(*path);
  if (!text) return std::nullopt;
  json doc = core::parse_json_or_discarded(*text);
  if (!doc.is_object()) return std::nullopt;
  // A file whose time is missing, negative or not an integer counts as no copy at all.
  auto at = doc.find("at");
  if (at == doc.end() || !at->is_number_unsigned()) return std::nullopt;
  auto profile = doc.find("profile");
  if (profile == doc.end()) return std::nullopt;
  // Wall-clock time, since the file outlives the process; a clock set back can make this negative.
  const std::int64_t age = core::unix_now() - at->get<std::int64_t>();
  if (max_age_seconds && age >= *max_age_seconds) return std::nullopt;
  {
    std::lock_guard lock(g_profile_mutex);
    // Backdated by its age, so loading does not make an old copy look new: saved at 1000 and read
    // at 1090, it enters memory as fetched 90 seconds ago. A negative age becomes 0 to keep the
    // time out of the future.
    profile_cache()[std::string(uuid)] = {
        *profile, Steady::now() - std::chrono::seconds(std::max<std::int64_t>(age, 0))};
  }
  return *profile;
}

// Replaces the copy in memory first, then the file, outside the lock. Without a usable path, or
// when the write fails, the copy in memory still serves this run.
void store_cached_profile(std::string_view uuid, const json& profile) {
  {
    std::lock_guard lock(g_profile_mutex);
    profile_cache()[std::string(uuid)] = {profile, Steady::now()};
  }
  if (auto path = profile_cache_path(uuid)) {
    ordered_json doc;
    doc["at"] = core::unix_now();
    doc["profile"] = profile;
    best_effort(core::write_file_atomic(*path, doc.dump()), "кэш профиля игрока");
  }
}

// Both places must go, or the next read would bring the profile back from disk.
void forget_cached_profile(std::string_view uuid) {
  {
    std::lock_guard lock(g_profile_mutex);
    if (auto it = profile_cache().find(uuid); it != profile_cache().end())
      profile_cache().erase(it);
  }
  if (auto path = profile_cache_path(uuid)) {
    std::error_code ec;
    // The error code overload keeps a file that is already gone from throwing.
    fs::remove(*path, ec);
  }
}

// Files stay, so the next read has to take the disk path.
void forget_profile_memory_for_tests() {
  std::lock_guard lock(g_profile_mutex);
  profile_cache().clear();
}

// fresh skips only the first look at the cache; after a failed session or request even a fresh
// call may be answered with an older copy.
Result<ordered_json> skins_profile(std::string_view account_uuid, bool fresh) {
  const std::string uuid(account_uuid);
  // Copies of a removed account are not shown again, whatever the network does.
  if (!find_stored_account(uuid)) {
    forget_cached_profile(uuid);
    return fail("Аккаунт не найден — войди заново.");
  }
  auto client = skins_http_client();
  if (!fresh)
    if (auto cached = read_cached_profile(uuid, kProfileCacheSeconds))
      return parse_minecraft_profile(client, *cached);
  // Keeps the original error for the case that no copy exists at all.
  auto fallback = [&](std::string error) -> Result<ordered_json> {
    if (auto cached = read_cached_profile(uuid, std::nullopt))
      return parse_minecraft_profile(client, *cached);
    return fail(std::move(error));
  };
  auto session = ensure_msa_session(uuid);
  if (!session) return fallback(session.error());
  auto profile = fetch_minecraft_profile(client, session->minecraft_token);
  if (!profile) return fallback(profile.error());
  // Stored before the view and the import, so a failure further down does not lose the fetched
  // profile.
  store_cached_profile(uuid, *profile);
  ordered_json view = parse_minecraft_profile(client, *profile);

  auto worn = active_profile_skin(*profile);
  // The rest runs only for a worn skin that the index does not know: it is copied into the library
  // so that the view can point to it.
  if (!view["skinKey"].is_null() || !worn) return view;
  // Usually read from the disk cache, as building the view has just asked for the same address.
  // Without the picture there is nothing to import, and the view goes out with a null key.
  auto bytes = download_texture(client, worn->address);
  if (!bytes) return view;
  const std::string texture = texture_key(worn->address);
  std::string key;
  if (auto updated = update_skins_index([&](SkinsIndex& index) -> Result<void> {
        // Another call may have imported it meanwhile: the library keeps one copy.
        if (auto known = applied_key_for(index, texture)) {
          key = *known;
          return {};
        }
        // Uses the player's name and the worn variant for the new entry. If saving fails, the
        // error leaves the callback before the index object is changed.
        SavedSkinMeta meta = TRY(save_local_skin(session->name, worn->variant, *bytes));
        key = "saved:" + meta.id;
        // New skins go to the front of the list; the applied entry ties the new key to the
        // texture, so the next call finds it and imports nothing.
        index.skins.insert(index.skins.begin(), meta);
        index.applied[key] = texture;
        return {};
      });
      !updated)
    return fail(updated.error());
  view["skinKey"] = key;
  return view;
}

// Builds a multipart form with two parts, the variant and the file. The boundary starts with four
// hyphens and each delimiter line adds two more, so six are seen in the body; the last delimiter
// also ends with "--". The header must carry the boundary exactly as returned here.
SkinUpload skin_upload_body(std::string_view png, std::string_view variant) {
  SkinUpload up;
  up.boundary = "----vorn" + new_skin_id(png);
  const std::string& b = up.boundary;
  up.body = "--" + b + "\r\nContent-Disposition: form-data; name=\"variant\"\r\n\r\n" +
            std::string(variant) + "\r\n--" + b +
            "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"skin.png\"\r\n"
            "Content-Type: image/png\r\n\r\n";
  // Appended by length, so zero bytes inside the picture do not cut it short.
  up.body.append(png);
  up.body += "\r\n--" + b + "--\r\n";
  return up;
}

Result<ordered_json> skins_apply(const SkinApplyRequest& req) {
  // Decoded before any request, so an unusable picture fails without touching the account.
  const std::string png = TRY(decode_skin_png(req.png_base64));
  const std::string model = normalize_skin_variant(req.variant);
  const std::string& uuid = req.uuid;
  auto session = TRY(ensure_msa_session(uuid));
  auto client = skins_http_client();
  json profile = TRY(fetch_minecraft_profile(client, session.minecraft_token));

  const SkinsIndex index = load_skins_index();
  auto worn = active_profile_skin(profile);
  auto recorded = index.applied.find(req.key);
  // The upload is skipped only if this key has a recorded texture, the player wears that texture,
  // and the variant matches. The same picture worn as "classic" but asked for as "slim" is
  // uploaded again.
  const bool skip = recorded != index.applied.end() && worn &&
                    texture_key(worn->address) == recorded->second && worn->variant == model;
  if (!skip) {
    SkinUpload up = skin_upload_body(png, model);
    auto headers = bearer(session.minecraft_token);
    headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + up.boundary);
    json reply =
        TRY(send_profile_change(client, "POST", "/minecraft/profile/skins", headers, up.body));
    // The answer is used as the new profile when it lists skins; otherwise the profile is fetched
    // again, as the old one still shows the previous skin.
    if (reply.is_object() && reply.contains("skins"))
      profile = std::move(reply);
    else
      profile = TRY(fetch_minecraft_profile(client, session.minecraft_token));
    if (auto now_worn = active_profile_skin(profile)) {
      const std::string tk = texture_key(now_worn->address);
      // The uploaded picture is filed under its new texture key, so the view below need not
      // download it.
      write_texture_cache(tk, png);
      if (auto updated = update_skins_index([&](SkinsIndex& idx) -> Result<void> {
            // A texture belongs to one library key: older keys with the same texture are dropped
            // first, or applied_key_for could return one of them instead of the key just applied.
            std::erase_if(idx.applied, [&](const auto& entry) { return entry.second == tk; });
            idx.applied[req.key] = tk;
            return {};
          });
          !updated)
        return fail(updated.error());
    }
  }

  if (req.change_cape) {
    const auto current = active_cape_id(profile);
    // A missing or empty cape_id means wearing no cape; change_cape set to false leaves the cape
    // alone.
    const bool want = req.cape_id && !req.cape_id->empty();
    // A request goes out only for a real difference. With no cape worn, current is empty and
    // differs from any wanted id; taking off a cape when none is worn sends nothing.
    if (want && current != req.cape_id) {
      auto headers = bearer(session.minecraft_token);
      headers.emplace_back("Content-Type", "application/json");
      TRY(send_profile_change(client, "PUT", "/minecraft/profile/capes/active", headers,
                              json{{"capeId", *req.cape_id}}.dump()));
    } else if (!want && current) {
      TRY(send_profile_change(client, "DELETE", "/minecraft/profile/capes/active",
                              bearer(session.minecraft_token)));
    }
    // Read back from the services, so that the cached copy and the view show the cape state they
    // report.
    profile = TRY(fetch_minecraft_profile(client, session.minecraft_token));
  }
  store_cached_profile(uuid, profile);
  return parse_minecraft_profile(client, profile);
}

Result<ordered_json> skins_reset(std::string_view account_uuid) {
  const std::string uuid(account_uuid);
  auto session = TRY(ensure_msa_session(uuid));
  auto client = skins_http_client();
  // The answer's body is not used; the profile fetched next tells what the player wears after the
  // reset. The skins index is left unchanged, so the library keeps its entries.
  TRY(send_profile_change(client, "DELETE", "/minecraft/profile/skins/active",
                          bearer(session.minecraft_token)));
  json profile = TRY(fetch_minecraft_profile(client, session.minecraft_token));
  store_cached_profile(uuid, profile);
  return parse_minecraft_profile(client, profile);
}

}  // namespace vorn
