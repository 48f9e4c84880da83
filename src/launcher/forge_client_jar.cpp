/*
 * Looks through the Forge library folders for a complete client jar, judging each by size, entry
 * count and main class; the cheap checks come before the ZIP is opened.
 */
#include "launcher/forge_client_jar.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/archive.h"

namespace vorn {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMinClientBytes = 65536;
constexpr std::size_t kMinClientEntries = 8;

// symlink_status does not follow links, so a link to a regular file is refused.
bool is_regular_not_link(const fs::path& p) {
  std::error_code ec;
  auto st = fs::symlink_status(p, ec);
  return !ec && fs::is_regular_file(st);
}

bool is_full_client(const fs::path& path) {
  std::error_code ec;
  // On error file_size returns the largest value, which passes the size test, so ec must be
  // checked too.
  if (fs::file_size(path, ec) < kMinClientBytes || ec) return false;
  auto zip = core::ZipReader::open(path);
  if (!zip || zip->entries().size() < kMinClientEntries) return false;
  return zip->contains("net/minecraft/client/Minecraft.class") ||
         zip->contains("net/minecraft/client/main/Main.class");
}

fs::path client_jar_in(const fs::path& folder, const std::string& version) {
  return folder / version / ("forge-" + version + "-client.jar");
}

}  // namespace

fs::path forge_libraries_dir(const fs::path& home) {
  return home / "libraries/net/minecraftforge/forge";
}

bool is_thin_client_jar(const fs::path& path) {
  if (!is_regular_not_link(path)) return false;
  return !is_full_client(path);
}

std::optional<std::string> find_forge_jar_variant(const fs::path& home) {
  const fs::path folder = forge_libraries_dir(home);
  std::vector<std::string> names;
  std::error_code ec;
  // A missing folder sets ec, so the loop never starts and the result is none.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    auto st = it->symlink_status(sec);
    if (!sec && fs::is_directory(st)) names.push_back(it->path().filename().string());
  }
  // Names compare as text, so "1.20.1-47.2.0" comes before "1.20.1-47.10.0" in this descending
  // order.
  std::ranges::sort(names, std::greater<>());
  for (const auto& v : names) {
    const auto jar = client_jar_in(folder, v);
    if (is_regular_not_link(jar) && is_full_client(jar)) return v;
  }
  return std::nullopt;
}

bool forge_client_jar_exists(const fs::path& home) {
  return find_forge_jar_variant(home).has_value();
}

}  // namespace vorn
