#pragma once
// A Microsoft account's skins and capes at the Minecraft services: the profile with its
// memory and disk caches, the texture cache, the view the interface draws (SkinProfile), and
// the changes (skin upload, cape choice, skin reset).
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/http.h"
#include "core/result.h"

namespace vorn {

// Pictures from a texture host are refused above this size or without the PNG signature.
inline constexpr std::size_t kMaxTextureBytes = 1 << 20;
inline constexpr std::int64_t kProfileCacheSeconds = 600;

core::http::Client skins_http_client();

std::string mojang_error_text(long status, std::string_view body);
// The last path segment of a texture address.
std::string texture_key(std::string_view address);
// Only keys of ASCII letters and digits name a cache file.
bool texture_key_cacheable(std::string_view key);
// From the texture cache, else fetched over https and cached.
Result<std::string> download_texture(const core::http::Client& client, std::string_view address);

Result<nlohmann::json> fetch_minecraft_profile(const core::http::Client& client,
                                               std::string_view token);

struct ProfileSkin {
  std::string address;
  std::string variant;
};
// The ACTIVE skin, else the first one.
std::optional<ProfileSkin> active_profile_skin(const nlohmann::json& profile);

// {name, skinKey, skinVariant, skinDataUrl, capes}; pictures that do not download are left out.
nlohmann::ordered_json parse_minecraft_profile(const core::http::Client& client,
                                               const nlohmann::json& profile);

// A copy younger than max_age (from memory, else from the disk copy), or any copy without one.
std::optional<nlohmann::json> read_cached_profile(std::string_view uuid,
                                                  std::optional<std::int64_t> max_age_seconds);
void store_cached_profile(std::string_view uuid, const nlohmann::json& profile);
// Drops both copies (the account was removed).
void forget_cached_profile(std::string_view uuid);
// Empties the memory copies only, as a restart would (tests).
void forget_profile_memory_for_tests();

// The commands' work, the account's uuid as the command trimmed it.
Result<nlohmann::ordered_json> skins_profile(std::string_view uuid, bool fresh);

struct SkinApplyRequest {
  std::string uuid;
  std::string key;
  std::string png_base64;
  std::string variant;
  std::optional<std::string> cape_id;
  bool change_cape = false;
};
Result<nlohmann::ordered_json> skins_apply(const SkinApplyRequest& request);
Result<nlohmann::ordered_json> skins_reset(std::string_view uuid);

// The multipart body of an upload (boundary "----vorn" + a fresh skin id).
struct SkinUpload {
  std::string boundary;
  std::string body;
};
SkinUpload skin_upload_body(std::string_view png, std::string_view variant);

}  // namespace vorn
