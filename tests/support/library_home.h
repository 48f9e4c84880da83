#pragma once
// A temporary home for the instance library's tests: a fresh data root with its game folder,
// installed versions made of an empty jar and document, and the library's files.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/temp_home.h"

namespace vorn::test {

class LibraryHome {
 public:
  LibraryHome();
  ~LibraryHome();

  TempHome home;
  std::filesystem::path games;      // the game folder
  std::filesystem::path instances;  // the launcher's instances folder

  // versions/<id>/<id>.jar and <id>.json (the document given, else "{}"), so the version counts
  // as installed.
  void install(const std::string& id,
               const nlohmann::json& document = nlohmann::json::object()) const;
  std::filesystem::path home_of(const std::string& version_id) const;  // home/<id>
  std::filesystem::path copy_dir(const std::string& copy_id) const;    // home/_instances/<id>
  std::filesystem::path manifest() const { return instances / "manifest.json"; }
  std::filesystem::path prefs() const { return instances / "prefs.json"; }
  std::filesystem::path log() const;  // latest.log
};

}  // namespace vorn::test
