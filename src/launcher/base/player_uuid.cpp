/*
 * Works on player ids and names as plain text: an offline id is an MD5 digest with two of its hex
 * digits overwritten, dashes are placed by position, and the profile checks test the length before
 * the characters.
 */
#include "launcher/base/player_uuid.h"

#include <algorithm>

#include "core/hash.h"

namespace vorn {

std::string offline_uuid(std::string_view nick) {
  std::string hex = core::hash_hex(core::HashKind::Md5, "OfflinePlayer:" + std::string(nick));
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  auto digit = [](int v) { return "0123456789abcdef"[v & 0xf]; };
  // Name-based UUID, version 3 (byte 6 high nibble) and the IETF variant (byte 8 top bits).
  hex[12] = '3';
  // Keeps the low two bits of the digit and sets the top two to binary 10, so the result is 8, 9,
  // a or b: "f" is 15, 15 & 3 = 3, 3 | 8 = 11, which gives "b".
  hex[16] = digit((nibble(hex[16]) & 0x3) | 0x8);
  return hex;
}

std::string dashed_uuid(std::string_view u) {
  if (u.size() != 32) return std::string(u);
  std::string s(u);
  return s.substr(0, 8) + "-" + s.substr(8, 4) + "-" + s.substr(12, 4) + "-" + s.substr(16, 4) +
         "-" + s.substr(20);
}

std::string uuid_without_dashes(std::string_view uuid) {
  std::string out;
  for (char c : uuid)
    if (c != '-') out.push_back(c);
  return out;
}

bool is_profile_id(std::string_view id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

bool is_profile_name(std::string_view name) {
  return !name.empty() && name.size() <= 16 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

}  // namespace vorn
