#pragma once
// Copies: instances with a game folder of their own under home/_instances/<id>, made from an
// installed version's primary instance or empty for the jobs that fill them, renamed, and
// deleted with their traces in the library.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "launcher/instances/instance_library.h"

namespace vorn {

// The command: the version's primary folder copied whole into a new copy.
Result<InstanceRow> instances_create_copy(std::string_view source_version_id,
                                          std::string_view label,
                                          const std::optional<std::string>& nick);

struct NewInstanceCopy {
  std::string id;
  std::filesystem::path folder;  // created, empty
};
// An empty copy for a job that fills the folder itself; the source version is not checked.
Result<NewInstanceCopy> create_instance_copy(std::string_view source_version_id,
                                             std::string_view label,
                                             const std::optional<std::string>& icon_url);

// Copies a tree into a destination that must not exist yet. Links are copied as links, never
// followed, so a link to an ancestor cannot make the copy loop; other special files are left
// out. The first error ends the copy with its text; what was copied stays.
Result<void> copy_instance_folder(const std::filesystem::path& source,
                                  const std::filesystem::path& destination);

Result<void> instances_rename_copy(std::string_view row_id, std::string_view label);

// The command: the row is held busy for the delete (a launch that prepares refuses, and so
// does the delete while one prepares), refused while its game runs, then deleted.
Result<void> instances_delete(std::string_view row_id);
// Removes a copy's folder, its record, its favourite mark and category memberships, then its
// preferences; play statistics stay. The id is trimmed here.
Result<void> delete_instance_row(std::string_view row_id);

inline constexpr std::string_view kDeleteRowLabel = "Удаление сборки";

}  // namespace vorn
