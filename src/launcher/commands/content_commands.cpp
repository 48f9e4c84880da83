// What the launcher installed into an instance from the catalogue: the ids, the versions and
// whether each still fits the instance, the catalogue's filter for the instance, and the
// removal of one project with its file.
#include <unistd.h>

#include "launcher/commands/answers.h"
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"
#include "launcher/content.h"
#include "launcher/instances.h"
#include "launcher/running_games.h"
#include "launcher/unicode_text.h"

namespace vorn::cmd {

namespace {

Result<ResolvedRow> resolve_row_arg(const Args& a) {
  return resolve_instance_row(trim_unicode(a.str("rowId")));
}

Result<ordered_json> content_installed(const Args& a, Context&) {
  const ResolvedRow row = TRY(resolve_row_arg(a));
  ordered_json ids = ordered_json::array();
  for (const auto& [id, entry] : load_installed_content(row.game_dir))
    if (resolve_content_file(row.game_dir, entry)) ids.push_back(id);
  return ids;
}

Result<ordered_json> content_installed_details(const Args& a, Context&) {
  const ResolvedRow row = TRY(resolve_row_arg(a));
  const VersionLoader instance = strip_loader_suffix(row.source_version_id);
  ordered_json rows = ordered_json::array();
  for (const auto& [id, entry] : load_installed_content(row.game_dir)) {
    if (!resolve_content_file(row.game_dir, entry)) continue;
    rows.push_back({{"projectId", id},
                    {"versionId", entry.version_id},
                    {"matchesInstance", content_matches_instance(entry, instance)}});
  }
  return rows;
}

Result<ordered_json> content_target(const Args& a, Context&) {
  const ResolvedRow row = TRY(resolve_row_arg(a));
  const VersionLoader target = strip_loader_suffix(row.source_version_id);
  ordered_json j;
  j["gameVersion"] = target.game_version;
  j["loader"] = target.loader ? ordered_json(*target.loader) : ordered_json(nullptr);
  return j;
}

Result<void> content_remove(const Args& a) {
  const std::string row_id = trim_unicode_copy(a.str("rowId"));
  TRY(refuse_if_instance_running(row_id, "Удаление", copy_row_folder(row_id)));
  const ResolvedRow row = TRY(resolve_instance_row(row_id));
  // A record that cannot be read has no entry to take out: nothing is written then.
  InstalledContent content = load_installed_content(row.game_dir);
  auto it = content.find(trim_unicode_copy(a.str("projectId")));
  if (it == content.end()) return {};
  if (auto file = resolve_content_file(row.game_dir, it->second)) {
    if (::unlink(file->c_str()) != 0) return fail(last_io_error_text());
  }
  content.erase(it);
  return save_installed_content(row.game_dir, content);
}

}  // namespace

void register_content_commands() {
  register_command("content_installed", content_installed);
  register_command("content_installed_details", content_installed_details);
  register_command("content_target", content_target);
  register_command("content_remove",
                   [](const Args& a, Context&) { return null_answer(content_remove(a)); });
}

}  // namespace vorn::cmd
