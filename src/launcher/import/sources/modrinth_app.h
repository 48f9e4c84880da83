#pragma once
// The Modrinth App: one folder per profile in "profiles" of the app's data folder. The older
// app described each profile in its profile.json; the app now keeps them in its SQLite
// database app.db, which is read from a private snapshot (the app's files are only ever
// read). Only when no known table layout can be read are the database's raw bytes searched
// for the profile's folder name.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/import/sources/import_source.h"

namespace vorn {

// One profile as the database records it.
struct ModrinthDbProfile {
  std::string name;
  std::optional<std::string> game_version;
  std::string loader;  // "vanilla", "fabric", ...
  std::optional<std::string> loader_version;
};

// What the app's data folder tells of its profiles: the rows of a recognised database, keyed
// by the profile's folder name, or else the raw bytes of app.db-wal and app.db.
struct ModrinthAppDb {
  bool recognised = false;
  std::map<std::string, ModrinthDbProfile> profiles;
  std::optional<std::string> bytes;
};

// The profile rows of app.db (with its log), read through SQLite from a copy in a private
// temporary folder; nothing when the file is missing, too large, not a database, or of a
// layout not known here.
std::optional<std::map<std::string, ModrinthDbProfile>> read_modrinth_app_profiles(
    const std::filesystem::path& data_folder);

// The database rows when they can be read; the raw bytes only when they can't.
ModrinthAppDb read_modrinth_app_db(const std::filesystem::path& data_folder);

// The raw-bytes search for a profile's folder name: a version within 768 bytes after it and a
// loader word less than 65 bytes after that.
std::optional<FoundVersion> search_modrinth_db_bytes(std::string_view bytes,
                                                     std::string_view folder_name);

class ModrinthAppSource : public ImportSource {
 public:
  LauncherKind kind() const override { return LauncherKind::Modrinth; }
  // The app's data folder, its Flatpak's, and the older app's folder in the config folder.
  std::vector<std::filesystem::path> candidate_roots() const override;
  std::vector<std::filesystem::path> instance_dirs(
      const std::filesystem::path& root) const override {
    return {root};
  }
  std::optional<FoundInstance> read_instance(const std::filesystem::path& folder) const override;
  std::vector<FoundInstance> list_instances(const std::filesystem::path& folder) const override;
};

std::optional<FoundInstance> read_modrinth_profile(const std::filesystem::path& folder,
                                                   const ModrinthAppDb& db);

}  // namespace vorn
