#include "launcher/base/player_uuid.h"

#include "core/hash.h"

namespace vorn {

std::string offline_uuid(std::string_view nick) {
  std::string hex = core::hash_hex(core::HashKind::Md5, "OfflinePlayer:" + std::string(nick));
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  auto digit = [](int v) { return "0123456789abcdef"[v & 0xf]; };
  // Name-based UUID, version 3 (byte 6 high nibble) and the IETF variant (byte 8 top bits).
  hex[12] = '3';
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

}  // namespace vorn
