/*
 * Looks into the Forge version folders under a version's home and tells complete client jars from
 * broken ones. version_folders lists the names and client_jar_in builds the jar's path from each,
 * so the searches and the clean-up look at the same files. Nothing is cached: each question reads
 * the disk again.
 */
#include "launcher/loaders/forge_client_jar.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "core/archive.h"

namespace vorn {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kMinClientBytes = 65536;
constexpr std::size_t kMinClientEntries = 8;
constexpr int kDeleteAttempts = 12;
constexpr auto kDeletePause = std::chrono::milliseconds(200);

bool is_regular_not_link(const fs::path& p) {
  std::error_code ec;
  auto st = fs::symlink_status(p, ec);
  return !ec && fs::is_regular_file(st);
}

bool is_full_client(const fs::path& path) {
  std::error_code ec;
  // On failure file_size returns the largest value, which passes the size test, so `ec` must be
  // asked as well. The size comes first because it spares opening the archive.
  if (fs::file_size(path, ec) < kMinClientBytes || ec) return false;
  auto zip = core::ZipReader::open(path);
  if (!zip || zip->entries().size() < kMinClientEntries) return false;
  return zip->contains("net/minecraft/client/Minecraft.class") ||
         zip->contains("net/minecraft/client/main/Main.class");
}

fs::path client_jar_in(const fs::path& folder, const std::string& version) {
  return folder / version / ("forge-" + version + "-client.jar");
}

// The version folders (links skipped), in listing order.
std::vector<std::string> version_folders(const fs::path& home) {
  std::vector<std::string> names;
  std::error_code ec;
  // A missing Forge folder sets `ec` and gives an empty list; an error on the way ends the listing
  // with the names found so far.
  for (fs::directory_iterator it(forge_libraries_dir(home), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code sec;
    auto st = it->symlink_status(sec);
    if (!sec && fs::is_directory(st)) names.push_back(it->path().filename().string());
  }
  return names;
}

}  // namespace

fs::path forge_libraries_dir(const fs::path& home) {
  return home / "libraries/net/minecraftforge/forge";
}

bool is_full_client_jar(const fs::path& path) {
  return is_regular_not_link(path) && is_full_client(path);
}

bool is_thin_client_jar(const fs::path& path) {
  if (!is_regular_not_link(path)) return false;
  return !is_full_client(path);
}

bool find_forge_client_jar(const fs::path& home) {
  const fs::path folder = forge_libraries_dir(home);
  for (const auto& v : version_folders(home)) {
    if (is_regular_not_link(folder / v / ("forge-" + v + "-universal.jar"))) return true;
    if (is_full_client_jar(client_jar_in(folder, v))) return true;
  }
  return false;
}

std::optional<std::string> find_forge_jar_variant(const fs::path& home) {
  std::vector<std::string> names = version_folders(home);
  // Descending, so the first full jar is the answer and no further archive is opened.
  std::ranges::sort(names, std::greater<>());
  for (const auto& v : names)
    if (is_full_client_jar(client_jar_in(forge_libraries_dir(home), v))) return v;
  return std::nullopt;
}

bool forge_client_jar_exists(const fs::path& home) {
  return find_forge_jar_variant(home).has_value();
}

void remove_thin_forge_client_jars(const fs::path& home) {
  for (const auto& v : version_folders(home)) {
    const fs::path jar = client_jar_in(forge_libraries_dir(home), v);
    if (!is_thin_client_jar(jar)) continue;
    for (int attempt = 0; attempt < kDeleteAttempts; ++attempt) {
      // The pause stands before each retry, so 12 attempts wait 11 times, about 2.2 seconds per
      // jar at worst.
      if (attempt > 0) std::this_thread::sleep_for(kDeletePause);
      if (!is_regular_not_link(jar)) break;
      std::error_code ec;
      // Windows refuses to delete a read-only file; `ec` is overwritten by the removal, so only
      // that result decides.
      fs::permissions(jar, fs::perms::owner_write, fs::perm_options::add, ec);
      if (fs::remove(jar, ec) && !ec) break;
    }
  }
}

// For game "1.20.1", "1.20.1-47.2.0" gives "47.2.0". For game "1.20" the prefix "1.20-" does not
// match, and the cut after the first dash gives "47.2.0" too.
std::string forge_build_of_version(std::string_view forge_version, std::string_view game_version) {
  const std::string prefix = std::string(game_version) + "-";
  if (forge_version.starts_with(prefix)) return std::string(forge_version.substr(prefix.size()));
  const std::size_t dash = forge_version.find('-');
  if (dash == std::string_view::npos) return std::string(forge_version);
  return std::string(forge_version.substr(dash + 1));
}

}  // namespace vorn
