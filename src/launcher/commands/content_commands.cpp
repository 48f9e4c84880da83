// The catalogue for an instance: search, categories, game versions, project pages and
// versions, installs with dependencies and data packs; what the launcher installed (ids,
// versions, whether each still fits, dependency links) and the removal of one project; and the
// content updates (check, apply, changelog, loader requirement) with the loader upgrade they
// may ask for.
#include <unistd.h>

#include "core/json.h"
#include "launcher/base/running_games.h"
#include "launcher/commands/answers.h"
#include "launcher/commands/dispatch.h"
#include "launcher/commands/families.h"
#include "launcher/content/content_catalog.h"
#include "launcher/content/content_deps.h"
#include "launcher/content/content_updates.h"
#include "launcher/content/content_updates_apply.h"
#include "launcher/content/loader_upgrade.h"
#include "launcher/content/project_page.h"
#include "launcher/instances/content.h"
#include "launcher/instances/instances.h"

namespace vorn::cmd {

namespace {

// A row that cannot be resolved ends the calling command here: TRY hands its error text on as the
// answer. content_remove does not use this helper, since it needs the row id itself for the
// running check before it resolves the row.
Result<ResolvedRow> resolve_row_arg(const Args& a) {
  return resolve_instance_row(a.trimmed("rowId"));
}

// An entry in the record is not enough to be listed: its file must also resolve in the game
// folder. With no such entry the answer is an empty array, not null.
Result<ordered_json> content_installed(const Args& a, Context&) {
  const ResolvedRow row = TRY(resolve_row_arg(a));
  ordered_json ids = ordered_json::array();
  for (const auto& [id, entry] : load_installed_content(row.game_dir))
    if (resolve_content_file(row.game_dir, entry)) ids.push_back(id);
  return ids;
}

Result<ordered_json> content_installed_details(const Args& a, Context&) {
  const ResolvedRow row = TRY(resolve_row_arg(a));
  // Split once, before the loop, because every entry is compared with the same game version and
  // loader.
  const VersionLoader instance = strip_loader_suffix(row.source_version_id);
  ordered_json rows = ordered_json::array();
  for (const auto& [id, entry] : load_installed_content(row.game_dir)) {
    // The same filter as in content_installed, so both commands speak of the same set of projects.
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
  // The key is set on every answer, so the interface can read it without first asking whether it
  // is there.
  j["loader"] = core::nullable_json(target.loader);
  return j;
}

// The file goes before the record. If the delete fails, the entry stays and the removal can be
// repeated. If only the save fails, the entry is left without a file: the two listings above skip
// it, and the next removal passes over the delete and takes the entry out.
Result<void> content_remove(const Args& a) {
  const std::string row_id = a.trimmed("rowId");
  // Asked before the lock and the delete, so a refusal leaves the file and the record as they
  // were.
  TRY(refuse_if_instance_running(row_id, "Удаление", copy_row_folder(row_id)));
  const ResolvedRow row = TRY(resolve_instance_row(row_id));
  // Held in a local until the function returns, so that loading, deleting and saving form one step
  // for whoever takes the same lock. Loading before this line could write back an outdated record.
  const core::KeyLock held = TRY(lock_installed_content(row.game_dir));
  // A record that cannot be read has no entry to take out: nothing is written then.
  InstalledContent content = load_installed_content(row.game_dir);
  auto it = content.find(a.trimmed("projectId"));
  // A project that is not in the record counts as removed: success, with nothing written.
  // Repeating a removal is therefore harmless.
  if (it == content.end()) return {};
  // An entry whose file no longer resolves skips the delete and only loses its place in the
  // record.
  if (auto file = resolve_content_file(row.game_dir, it->second)) {
    if (::unlink(file->c_str()) != 0) return fail(last_io_error_text());
  }
  content.erase(it);
  return save_installed_content(row.game_dir, content);
}

// Plain strings need no to_json for each item as list_answer uses: the JSON library converts the
// whole vector, and an empty one becomes an empty array.
Result<ordered_json> strings_answer(const Result<std::vector<std::string>>& ids) {
  if (!ids) return fail(ids.error());
  return ordered_json(*ids);
}

}  // namespace

// Each name must be a row of the command table, or register_command throws at start-up. The
// argument keys must match that row too, but a wrong key shows only when the command runs, as a
// throw from Args::raw.
void register_content_commands() {
  register_command("content_search", [](const Args& a, Context&) -> Result<ordered_json> {
    const SearchQuery q = TRY(a.record<SearchQuery>("request", read_search_query));
    return to_json(TRY(content_search(q)));
  });
  register_command("content_categories", [](const Args& a, Context&) {
    return content_categories(a.trimmed("projectType"));
  });
  register_command("content_game_versions",
                   [](const Args&, Context&) { return content_game_versions(); });
  register_command("content_project",
                   [](const Args& a, Context&) { return content_project(a.trimmed("projectId")); });
  register_command("content_project_versions", [](const Args& a, Context&) {
    return content_project_versions(a.trimmed("projectId"));
  });
  // A versionId that is absent, null or blank reaches content_install as none, so "  " is never
  // looked up as a version.
  register_command("content_install", [](const Args& a, Context& ctx) {
    return strings_answer(content_install(ctx.app, a.trimmed("rowId"), a.trimmed("projectId"),
                                          a.trimmed("projectType"), a.opt_trimmed("versionId")));
  });
  register_command("datapack_plan", [](const Args& a, Context&) {
    return datapack_plan(a.trimmed("rowId"), a.trimmed("projectId"));
  });
  register_command("datapack_install", [](const Args& a, Context& ctx) {
    // The world goes as sent: it names a folder, blanks and all.
    return strings_answer(
        datapack_install(ctx.app, a.trimmed("rowId"), a.trimmed("projectId"), a.opt_str("world")));
  });
  register_command("instance_mod_links",
                   [](const Args& a, Context&) { return instance_mod_links(a.trimmed("rowId")); });
  register_command("content_updates_check", [](const Args& a, Context&) {
    return content_updates_check(a.trimmed("rowId"));
  });
  register_command("content_updates_apply", [](const Args& a, Context& ctx) {
    return content_updates_apply(ctx.app, a.trimmed("rowId"), a.trimmed_strings("paths"));
  });
  register_command("content_update_changelog", [](const Args& a, Context&) {
    return content_update_changelog(a.trimmed("rowId"), a.trimmed("path"));
  });
  register_command("content_update_requirement", [](const Args& a, Context&) {
    return content_update_requirement(a.trimmed("rowId"), a.trimmed("path"));
  });
  register_command("instance_loader_upgrade", [](const Args& a, Context& ctx) {
    return instance_loader_upgrade(ctx.app, a.trimmed("rowId"));
  });
  register_command("content_installed", content_installed);
  register_command("content_installed_details", content_installed_details);
  register_command("content_target", content_target);
  // content_remove yields no value, so null_answer turns its success into JSON null and passes its
  // error on.
  register_command("content_remove",
                   [](const Args& a, Context&) { return null_answer(content_remove(a)); });
}

}  // namespace vorn::cmd
