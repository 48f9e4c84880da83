// The instance-library commands that several screens share; each operation is one call.
import { invoke } from '../bridge.js';

export const InstancesApi = {
  loadLibrary: () => invoke('instances_list'),
  createCopy: ({ sourceVersionId, label, nick }) =>
    invoke('instances_create_copy', { sourceVersionId, label, nick: nick ?? null }),
  deleteRow: (rowId) => invoke('instances_delete', { rowId }),
  favoriteAdd: (rowId) => invoke('instances_favorite_add', { rowId }),
  favoriteRemove: (rowId) => invoke('instances_favorite_remove', { rowId }),
  renameCopy: (rowId, label) => invoke('instances_rename_copy', { rowId, label }),
  categoryCreate: (label) => invoke('instances_category_create', { label }),
  categoryDelete: (categoryId) => invoke('instances_category_delete', { categoryId }),
  categoryAddRow: (categoryId, rowId) => invoke('instances_category_add_row', { categoryId, rowId }),
  categoryRemoveRow: (categoryId, rowId) =>
    invoke('instances_category_remove_row', { categoryId, rowId }),
  browseList: (rowId, relativePath) =>
    invoke('instances_browse_list', { rowId, relativePath: relativePath ?? null }),
  browseOpen: (rowId, relativePath) => invoke('instances_browse_open', { rowId, relativePath }),
  browseReveal: (rowId, relativePath) =>
    invoke('instances_browse_reveal', { rowId, relativePath: relativePath ?? null }),
  launchRow: (rowId, nick) => invoke('instances_launch_row', { rowId, nick }),
  createTracking: ({ label, nick, track }) =>
    invoke('instances_create_tracking', { label, nick: nick ?? null, track }),
  prefs: (rowId) => invoke('instance_prefs_get', { rowId }),
  setDiscordHidden: (rowId, hidden) => invoke('instance_prefs_set_discord', { rowId, hidden }),
  setTrack: (rowId, track) => invoke('instances_track_set', { rowId, track }),
  applyTrack: (rowId, version) => invoke('instances_track_apply', { rowId, version }),
  declineTrack: (rowId, version) => invoke('instances_track_decline', { rowId, version })
};

/** What the instance view's tabs read of one instance's folder. */
export const InstanceMediaApi = {
  mods: (rowId) => invoke('instance_mods', { rowId }),
  screenshots: (rowId) => invoke('instance_screenshots', { rowId }),
  deleteScreenshot: (rowId, name) => invoke('instance_screenshot_delete', { rowId, name }),
  worlds: (rowId) => invoke('instance_worlds', { rowId })
};
