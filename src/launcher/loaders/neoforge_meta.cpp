/*
 * Downloads the Maven metadata, picks the version strings out of it as plain text, and works out
 * from a version string which game version it belongs to. fetch_neoforge_versions joins address,
 * download and scan, while neoforge_game_version builds on parse_version_numbers. The functions
 * share no state.
 */
#include "launcher/loaders/neoforge_meta.h"

#include "core/endpoints.h"
#include "core/unicode_text.h"
#include "launcher/versions/version_merge.h"

namespace vorn {

std::string neoforge_metadata_url() {
  return std::string(core::endpoints::kNeoForgeMaven) +
         "/net/neoforged/neoforge/maven-metadata.xml";
}

std::vector<std::string> scan_maven_versions(std::string_view xml) {
  constexpr std::string_view kOpen = "<version>";
  constexpr std::string_view kClose = "</version>";
  std::vector<std::string> out;
  std::size_t at = 0;
  while (true) {
    const std::size_t open = xml.find(kOpen, at);
    if (open == std::string_view::npos) break;
    const std::size_t start = open + kOpen.size();
    const std::size_t close = xml.find(kClose, start);
    // An opening tag with no closing one ends the scan; the versions found before it are kept.
    if (close == std::string_view::npos) break;
    std::string v = core::trim_unicode_copy(xml.substr(start, close - start));
    if (!v.empty()) out.push_back(std::move(v));
    at = close + kClose.size();
  }
  return out;
}

Result<std::vector<std::string>> fetch_neoforge_versions(const core::http::Client& client) {
  const std::string body = TRY(client.get_text(neoforge_metadata_url()));
  auto versions = scan_maven_versions(body);
  if (versions.empty()) return fail("в maven-metadata.xml нет версий");
  return versions;
}

std::optional<std::vector<std::uint32_t>> parse_version_numbers(std::string_view text) {
  const std::size_t cut = text.find_first_of("-+");
  if (cut != std::string_view::npos) text = text.substr(0, cut);
  std::vector<std::uint32_t> numbers;
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view piece = text.substr(0, dot);
    // Refuses an empty text, a leading or trailing dot and two dots in a row, since each leaves an
    // empty piece.
    if (piece.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : piece) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      // Checked after each digit, so the 64-bit value stays at or below 42949672959 and cannot
      // wrap, however long the piece is.
      if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    numbers.push_back(static_cast<std::uint32_t>(value));
    if (dot == std::string_view::npos) break;
    text = text.substr(dot + 1);
  }
  return numbers;
}

std::optional<std::string> neoforge_game_version(std::string_view version) {
  // Must come before the parsing, which cuts at "+" and would let such a version through.
  if (version.find('+') != std::string_view::npos) return std::nullopt;
  const auto numbers = parse_version_numbers(version);
  if (!numbers) return std::nullopt;
  const auto& n = *numbers;
  // The last number is not part of the game version. A "-" suffix is already cut, so 20.2.3-beta
  // gives 1.20.2.
  if (n.size() == 3 && n[0] >= 20 && n[0] <= 25) {
    std::string out = "1." + std::to_string(n[0]);
    if (n[1] != 0) out += "." + std::to_string(n[1]);
    return out;
  }
  // Three numbers above 25 match neither branch: 26.1.5 gives none.
  if (n.size() == 4 && n[0] > 25) {
    std::string out = std::to_string(n[0]) + "." + std::to_string(n[1]);
    if (n[2] != 0) out += "." + std::to_string(n[2]);
    return out;
  }
  return std::nullopt;
}

}  // namespace vorn
