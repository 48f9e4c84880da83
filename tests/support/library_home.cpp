/*
 * Resets the data root before resolving the game and instances folders, then builds the other
 * paths on them, and resets it again at the end.
 */
#include "support/library_home.h"

#include "launcher/base/storage.h"

namespace vorn::test {

namespace fs = std::filesystem;

LibraryHome::LibraryHome() {
  reset_data_root_for_tests();
  games = *games_root_dir(std::nullopt);
  instances = *instances_dir();
}

LibraryHome::~LibraryHome() {
  reset_data_root_for_tests();
}

void LibraryHome::install(const std::string& id, const nlohmann::json& document) const {
  write_text(games / "versions" / id / (id + ".jar"), "jar");
  write_text(games / "versions" / id / (id + ".json"), document.dump());
}

// Only forms the path; the folder is not created.
fs::path LibraryHome::home_of(const std::string& version_id) const {
  return games / "home" / version_id;
}

// Copies share the home folder with the version homes, kept apart by the _instances level.
fs::path LibraryHome::copy_dir(const std::string& copy_id) const {
  return games / "home" / "_instances" / copy_id;
}

fs::path LibraryHome::log() const {
  return *logs_dir() / "latest.log";
}

}  // namespace vorn::test
