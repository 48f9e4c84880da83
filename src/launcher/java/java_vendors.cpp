/*
 * Ties a vendor id to its name, its majors and the client that asks for its packages, and orders
 * build versions by their numbers. The table drives the lookups, while find_latest_java_package
 * picks the client by id on its own.
 */
#include "launcher/java/java_vendors.h"

#include <algorithm>
#include <cctype>

namespace vorn {

const std::vector<JavaVendor>& java_vendor_table() {
  static const std::vector<JavaVendor> table = {
      {"temurin", "Eclipse Temurin", {8, 11, 17, 21, 25}},
      {"zulu", "Azul Zulu", {8, 11, 17, 21, 25}},
      {"liberica", "BellSoft Liberica", {8, 11, 17, 21, 25}},
      {"sapmachine", "SAP SapMachine", {17, 21, 25}},
  };
  return table;
}

nlohmann::ordered_json to_json(const JavaVendor& v) {
  return {{"id", v.id}, {"name", v.name}, {"majors", v.majors}};
}

// Points into the static table, so callers may keep the pointer without copying the entry.
const JavaVendor* find_java_vendor(std::string_view id) {
  for (const auto& v : java_vendor_table())
    if (v.id == id) return &v;
  return nullptr;
}

std::string java_vendor_name(std::string_view id) {
  const auto* v = find_java_vendor(id);
  // The fallback is whichever vendor stands first, so reordering the table changes it.
  return v ? v->name : java_vendor_table().front().name;
}

std::string no_package_text(std::string_view vendor_id, std::uint32_t major) {
  return std::string(kNoPackagePrefix) + std::to_string(major) + " (" +
         java_vendor_name(vendor_id) + ", Linux x64)";
}

std::string vendor_unreachable_text(std::string_view vendor_id, const std::string& cause) {
  return "Не получилось спросить " + java_vendor_name(vendor_id) + " о Java: " + cause;
}

// The ids must match the table: a vendor added only there passes find_java_vendor and then fails
// here as unknown.
Result<JavaPackage> find_latest_java_package(const core::http::Client& client,
                                             std::string_view vendor_id, std::uint32_t major) {
  if (vendor_id == "temurin") return temurin_latest_package(client, major);
  if (vendor_id == "zulu") return zulu_latest_package(client, major);
  if (vendor_id == "liberica") return liberica_latest_package(client, major);
  if (vendor_id == "sapmachine") return sapmachine_latest_package(client, major);
  return fail("Неизвестный поставщик Java");
}

std::vector<std::uint64_t> version_numbers(std::string_view text) {
  std::vector<std::uint64_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    std::uint64_t n = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      // The cap at 2^30 keeps a long run of digits from overflowing.
      n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(text[i] - '0'), 1u << 30);
      ++i;
    }
    out.push_back(n);
  }
  return out;
}

// Compares number by number: 17.0.11+9 is newer than 17.0.9+11, as 11 > 9 decides at the third
// part, while 21 equals 21.0.0.
int compare_java_versions(std::string_view a, std::string_view b) {
  auto x = version_numbers(a), y = version_numbers(b);
  std::size_t n = std::max(x.size(), y.size());
  x.resize(n, 0);
  y.resize(n, 0);
  if (x < y) return -1;
  if (x > y) return 1;
  return 0;
}

core::http::Client java_http_client() {
  return core::http::Client(std::chrono::seconds(600), std::string("DE-Radarede/") + VORN_VERSION);
}

}  // namespace vorn
