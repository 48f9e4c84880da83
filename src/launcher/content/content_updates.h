#pragma once
// Finding updates of an instance's content: its loader (from the version id) and installed
// loader version (from the version document), the per-row guard of the long update jobs, the
// look-up of files on the catalogue by SHA-1 with the newer versions for the instance, project
// health, and the update check's report.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http.h"
#include "core/result.h"
#include "launcher/content/content_loader.h"
#include "launcher/content/content_scan.h"
#include "launcher/content/modrinth.h"

namespace vorn {

// The items in order, cut into runs of at most `size` (one request each).
std::vector<std::vector<std::string>> id_chunks(const std::vector<std::string>& items,
                                                std::size_t size);

struct InstanceLoaderInfo {
  std::string version_id;
  std::filesystem::path game_dir;
  std::string game_version;
  std::optional<std::string> loader_word;
  std::optional<LoaderKind> kind;  // none: no mod loader
};

Result<InstanceLoaderInfo> instance_loader_kind(std::string_view row_id);
// The loader version of the instance's stored version document; none for any failure.
std::optional<std::string> detect_installed_loader(const InstanceLoaderInfo& info);

// At most one content update or loader upgrade per row: held by the job, released when it
// ends in any way.
class InstanceUpdateGuard {
 public:
  InstanceUpdateGuard(InstanceUpdateGuard&& other) noexcept;
  InstanceUpdateGuard& operator=(InstanceUpdateGuard&&) = delete;
  InstanceUpdateGuard(const InstanceUpdateGuard&) = delete;
  ~InstanceUpdateGuard();

 private:
  friend Result<InstanceUpdateGuard> begin_instance_update(std::string_view row_id);
  explicit InstanceUpdateGuard(std::string row_id) : row_(std::move(row_id)) {}
  std::optional<std::string> row_;
};
// "Эта сборка уже обновляется — подожди немного" while the row is held.
Result<InstanceUpdateGuard> begin_instance_update(std::string_view row_id);

struct UpdateLookupEntry {
  ScannedContentFile file;
  ModrinthVersion current;
  std::vector<std::string> query_loaders;
  std::optional<ModrinthVersion> update;
};

// The listed files hashed through the instance's cache (merged into hashes.json).
Result<std::vector<ScannedContentFile>> hash_instance_files(const InstanceLoaderInfo& info,
                                                            const std::vector<std::string>& paths);
// Current versions by SHA-1 (chunks of 400), then newer ones per loader group.
Result<std::vector<UpdateLookupEntry>> check_content_updates(
    const core::http::Client& client, const InstanceLoaderInfo& info,
    const std::vector<ScannedContentFile>& files);
// One file: "Файл не найден — возможно, его уже обновили или удалили" when it is not hashed,
// "Этого файла нет на Modrinth" when the catalogue does not know it.
Result<UpdateLookupEntry> lookup_file_update(const core::http::Client& client,
                                             const InstanceLoaderInfo& info, std::string_view path);

// A candidate is newer when its instant is later (RFC 3339), else when its text sorts later.
bool published_later(std::string_view candidate, std::string_view current);

// {"id", "number", "name", "published", "channel"}.
nlohmann::ordered_json version_summary_json(const ModrinthVersion& version);
// Items with an update first, then titles by their lower-case form.
struct UpdateItemKey {
  std::string title;
  bool has_update = false;
};
bool update_item_order(const UpdateItemKey& a, const UpdateItemKey& b);
std::string update_item_title(std::string_view path, const std::optional<std::string>& title);
// "Файл занят — закрой игру и попробуй ещё раз" for a refused or busy file, else the
// system's text.
std::string file_busy_message(int error);

enum class ProjectHealth { Fine, Archived, Abandoned };
std::string_view project_health_name(ProjectHealth health);
struct ProjectState {
  std::string title, slug;
  std::optional<std::string> icon_url;
  std::string project_type;
  ProjectHealth health = ProjectHealth::Fine;
};
// The states of the projects (80 per request); a project whose request failed is missing.
std::map<std::string, ProjectState> fetch_project_states(
    const core::http::Client& client, const std::vector<std::string>& ids,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The update check of a row: every content file scanned, looked up, and answered as
// {items, unknown, gameVersion, loader} (loader null, or {"loader", "installed"}).
Result<nlohmann::ordered_json> content_updates_check(std::string_view row_id);
// {"entries", "more"}: the versions published after the installed one up to the update, newest
// first, 20 at most, each changelog as cleaned HTML. Without an update the list is empty; when
// the catalogue's list cannot be had, the update alone is told.
Result<nlohmann::ordered_json> content_update_changelog(std::string_view row_id,
                                                        std::string_view path);

}  // namespace vorn
