#pragma once
// Internal to the archive readers: writes the entries of one archive into a folder, so the
// ZIP and tar paths share one set of rules about names, links and special files.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace vorn::core::detail {

// "Небезопасное имя в архиве: \"../x\"" and its kin, with NUL bytes shown as "\0".
std::string unsafe_name_text(std::string_view name);
std::string link_escape_text(std::string_view name);
std::string special_file_text(std::string_view name);
std::string through_link_text(std::string_view name);

// A regular file being written; removed again unless committed.
class OutFile {
 public:
  OutFile() = default;
  OutFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  // Creates (or truncates) path, with its parent folders, for writing.
  static Result<OutFile> create(const std::filesystem::path& path);
  OutFile(OutFile&& o) noexcept;
  OutFile& operator=(OutFile&& o) noexcept;
  ~OutFile();
  Result<void> write(std::string_view bytes);
  // n zero bytes at the end, as a hole: no memory or disk in proportion to n.
  Result<void> write_zeros(std::uint64_t n);
  Result<void> commit();
  // Commits and moves the file over dest; on failure nothing stays under either name.
  Result<void> commit_as(const std::filesystem::path& dest);

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

// Files and folders are written as they come. Entries are never written through a symbolic
// link (so nothing lands outside dest); symbolic links are made only in finish(), after all
// files, and then each is resolved for real: one that leads outside dest undoes them all.
class TreeWriter {
 public:
  static Result<TreeWriter> open(const std::filesystem::path& dest);

  Result<void> dir(std::string_view name);
  // mode: the archive's permission bits; exec bits are kept, write access for the owner added.
  Result<OutFile> file(std::string_view name, unsigned mode);
  Result<void> symlink(std::string_view name, std::string_view target);
  // target is another entry's name, already extracted.
  Result<void> hardlink(std::string_view name, std::string_view target);
  Result<void> finish();

 private:
  struct Link {
    std::filesystem::path path;
    std::string target;
    std::string name;
  };
  // dest joined with the name's components, parents created and checked to be real folders.
  Result<std::filesystem::path> place(std::string_view name, bool create_parents);
  Result<void> clear_slot(const std::filesystem::path& p, std::string_view name);

  std::filesystem::path dest_;
  std::set<std::filesystem::path> checked_dirs_;
  std::vector<Link> links_;
};

// Components of a safe entry name, without "." and empty ones.
std::vector<std::string> name_components(std::string_view name);

}  // namespace vorn::core::detail
