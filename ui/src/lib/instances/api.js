// The instances' commands: the library, one instance's folder, its mods and their updates, its
// launch. Each operation is one call; `instanceCommands(exec)` sends them through another exec.
import { invoke } from '../bridge.js';

export function instanceCommands(exec = invoke) {
  return {
    loadLibrary: () => exec('instances_list'),
    backfillIcons: () => exec('instances_backfill_icons'),
    createCopy: ({ sourceVersionId, label, nick }) =>
      exec('instances_create_copy', { sourceVersionId, label, nick: nick ?? null }),
    deleteRow: (rowId) => exec('instances_delete', { rowId }),
    favoriteAdd: (rowId) => exec('instances_favorite_add', { rowId }),
    favoriteRemove: (rowId) => exec('instances_favorite_remove', { rowId }),
    renameCopy: (rowId, label) => exec('instances_rename_copy', { rowId, label }),
    categoryCreate: (label) => exec('instances_category_create', { label }),
    categoryDelete: (categoryId) => exec('instances_category_delete', { categoryId }),
    categoryAddRow: (categoryId, rowId) => exec('instances_category_add_row', { categoryId, rowId }),
    categoryRemoveRow: (categoryId, rowId) =>
      exec('instances_category_remove_row', { categoryId, rowId }),
    browseList: (rowId, relativePath) =>
      exec('instances_browse_list', { rowId, relativePath: relativePath ?? null }),
    browseOpen: (rowId, relativePath) => exec('instances_browse_open', { rowId, relativePath }),
    browseReveal: (rowId, relativePath) =>
      exec('instances_browse_reveal', { rowId, relativePath: relativePath ?? null }),
    /** Starts the row's game; with a server, straight onto it. */
    launchRow: (rowId, nick, server = null) =>
      exec(
        'instances_launch_row',
        server ? { rowId, nick, server: server.address, serverName: server.name } : { rowId, nick }
      ),
    createTracking: ({ label, nick, track }) =>
      exec('instances_create_tracking', { label, nick: nick ?? null, track }),
    prefs: (rowId) => exec('instance_prefs_get', { rowId }),
    setDiscordHidden: (rowId, hidden) => exec('instance_prefs_set_discord', { rowId, hidden }),
    setTrack: (rowId, track) => exec('instances_track_set', { rowId, track }),
    applyTrack: (rowId, version) => exec('instances_track_apply', { rowId, version }),
    declineTrack: (rowId, version) => exec('instances_track_decline', { rowId, version }),
    // What the instance view's tabs read of one instance's folder.
    mods: (rowId) => exec('instance_mods', { rowId }),
    screenshots: (rowId) => exec('instance_screenshots', { rowId }),
    deleteScreenshot: (rowId, name) => exec('instance_screenshot_delete', { rowId, name }),
    worlds: (rowId) => exec('instance_worlds', { rowId }),
    modLinks: (rowId) => exec('instance_mod_links', { rowId }),
    setModEnabled: (rowId, file, enabled) => exec('instance_mod_set_enabled', { rowId, file, enabled }),
    removeMods: (rowId, files) => exec('instance_mods_remove', { rowId, files }),
    checkUpdates: (rowId) => exec('content_updates_check', { rowId }),
    applyUpdates: (rowId, paths) => exec('content_updates_apply', { rowId, paths }),
    upgradeLoader: (rowId) => exec('instance_loader_upgrade', { rowId }),
    updateChangelog: (rowId, path) => exec('content_update_changelog', { rowId, path }),
    updateRequirement: (rowId, path) => exec('content_update_requirement', { rowId, path })
  };
}

export const InstancesApi = instanceCommands();

/** What the instance view's tabs read of one instance's folder. */
export const InstanceMediaApi = {
  mods: InstancesApi.mods,
  screenshots: InstancesApi.screenshots,
  deleteScreenshot: InstancesApi.deleteScreenshot,
  worlds: InstancesApi.worlds
};
