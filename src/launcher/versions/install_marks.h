#pragma once
// The version folders one install creates or fills: the version asked for and the base a loader
// version stands on (whose jar, libraries and assets the install fetches). Each that was not
// whole before carries the mark "install-unfinished" until the whole install has finished, so
// a stopped loader install leaves its base unfinished too; a version whole before stays
// unmarked.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.h"
#include "core/result.h"
#include "launcher/versions/vanilla_prepare.h"

namespace vorn {

class InstallMarks {
 public:
  // locks: the install's own family, so a base is held against another install of it.
  InstallMarks(std::filesystem::path game_folder, VersionLocks& locks, core::CancelToken cancel)
      : root_(std::move(game_folder)), locks_(locks), cancel_(cancel) {}
  InstallMarks(const InstallMarks&) = delete;
  InstallMarks& operator=(const InstallMarks&) = delete;
  // A failed or cancelled install: the marks stay with the files fetched; a folder the attempt
  // left holding nothing but its mark goes.
  ~InstallMarks();

  // The version the install was asked for, whose lock its head holds already.
  Result<void> hold_own(std::string_view version_id);
  // Another version the install fills. Unless whole it is marked and held (an install of it
  // running elsewhere is waited for first, and may leave it whole) until this install ends.
  Result<void> hold(std::string_view version_id);
  // The install reached its end: every mark it holds goes.
  Result<void> finish();

 private:
  bool whole(std::string_view version_id) const;
  Result<void> mark(std::string_view version_id);

  std::filesystem::path root_;
  VersionLocks& locks_;
  core::CancelToken cancel_;
  std::vector<std::string> marked_;
  std::vector<VersionLockGuard> held_;
  bool finished_ = false;
};

}  // namespace vorn
