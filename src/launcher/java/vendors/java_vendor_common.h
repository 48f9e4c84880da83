#pragma once
// What the four vendor clients share: one JSON request with the same reading of failures.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/http.h"
#include "core/json.h"
#include "core/text.h"
#include "launcher/java/java_vendors.h"

namespace vorn::java_vendor_detail {

using core::json_string;

// The answer as JSON; nullopt for 404 (the vendor knows no such package). Transport failures,
// other statuses and unreadable bodies read as the vendor not being reachable.
inline Result<std::optional<nlohmann::json>> get_json(const core::http::Client& client,
                                                      std::string_view vendor_id,
                                                      const std::string& url) {
  auto resp = client.get(url, {{"Accept", "application/json"}});
  if (!resp) return fail(vendor_unreachable_text(vendor_id, resp.error()));
  if (resp->status == 404) return std::optional<nlohmann::json>{};
  if (resp->status < 200 || resp->status >= 300)
    return fail(vendor_unreachable_text(vendor_id, core::http::status_error(resp->status)));
  auto doc = core::parse_json_or_discarded(resp->body);
  if (doc.is_discarded()) return fail(vendor_unreachable_text(vendor_id, "ответ не похож на JSON"));
  return std::optional<nlohmann::json>(std::move(doc));
}

inline std::optional<std::uint64_t> size_at(const nlohmann::json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

inline bool is_hex_digest(std::string_view s, std::size_t len) {
  if (s.size() != len) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace vorn::java_vendor_detail
