#pragma once
// Copies: instances with a game folder of their own under home/_instances/<id>, made from an
// installed version's primary instance or empty for the jobs that fill them, renamed, and
// deleted with their traces in the library.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/file_lock.h"
#include "core/result.h"
#include "launcher/instances/instance_library.h"
#include "launcher/instances/instances.h"

namespace vorn {

// The command: the version's primary folder copied whole into a new copy. The ids, the label and
// the nick come trimmed from the command.
Result<InstanceRow> instances_create_copy(std::string_view source_version_id,
                                          std::string_view label,
                                          const std::optional<std::string>& nick);

struct NewInstanceCopy {
  std::string id;
  std::filesystem::path folder;  // created, empty
};
// An empty copy for a job that fills the folder itself; the source version is not checked. The
// label is trimmed here, as begin_instance_copy trims the ones jobs make from pack files and
// other launchers' names: the library keeps every label trimmed.
Result<NewInstanceCopy> create_instance_copy(std::string_view source_version_id,
                                             std::string_view label,
                                             const std::optional<std::string>& icon_url);

// A copy a job is filling (a modpack install, an import): its folder exists, but the library
// counts it only once finish_instance_copy records it, so a job killed part-way leaves no
// whole-looking instance. While the job runs it holds the mark "<id>.unfinished" beside the
// folder; the library listing removes the folder of a mark whose job is gone. Not finished, the
// folder goes when this does.
class UnfinishedCopy {
 public:
  UnfinishedCopy(UnfinishedCopy&& other) noexcept
      : record_(std::move(other.record_)),
        folder_(std::exchange(other.folder_, {})),
        mark_(std::move(other.mark_)),
        finished_(other.finished_) {}
  UnfinishedCopy& operator=(UnfinishedCopy&&) = delete;
  UnfinishedCopy(const UnfinishedCopy&) = delete;
  UnfinishedCopy& operator=(const UnfinishedCopy&) = delete;
  ~UnfinishedCopy();

  const std::string& id() const { return record_.id; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  friend Result<UnfinishedCopy> begin_instance_copy(std::string_view, std::string_view,
                                                    const std::optional<std::string>&);
  friend Result<NewInstanceCopy> finish_instance_copy(UnfinishedCopy&);
  UnfinishedCopy(InstanceCopyRecord record, std::filesystem::path folder, core::FileLock mark)
      : record_(std::move(record)), folder_(std::move(folder)), mark_(std::move(mark)) {}

  InstanceCopyRecord record_;
  std::filesystem::path folder_;
  core::FileLock mark_;
  bool finished_ = false;
};

// The folder made under its mark; the label is checked as create_instance_copy checks it.
Result<UnfinishedCopy> begin_instance_copy(std::string_view source_version_id,
                                           std::string_view label,
                                           const std::optional<std::string>& icon_url);
// The copy's files are in place: it is recorded in the library, then its mark goes.
Result<NewInstanceCopy> finish_instance_copy(UnfinishedCopy& copy);
// Folders of copies whose job was killed before it finished (the mark is there and no one holds
// it, and the library has no record of the copy): removed with everything in them.
void remove_unfinished_copies(const std::optional<std::string>& minecraft_directory);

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
// preferences; play statistics stay.
Result<void> delete_instance_row(std::string_view row_id);

inline constexpr std::string_view kDeleteRowLabel = "Удаление сборки";

}  // namespace vorn
