// The instance library as every screen reads it: the rows and the categories. It is loaded again
// after every command that changes what the library lists, whichever screen sent it, and after
// every game session; no screen keeps a copy of its own.
import { hasShell, listen, onCommandSettled } from '../bridge.js';
import { InstancesApi } from './api.js';

/** The commands after which the library lists something else (rows, labels, favourites, ...). */
export const LIBRARY_CHANGES = new Set([
  'instances_create_copy',
  'instances_create_tracking',
  'instances_rename_copy',
  'instances_delete',
  'instances_favorite_add',
  'instances_favorite_remove',
  'instances_category_create',
  'instances_category_delete',
  'instances_category_add_row',
  'instances_category_remove_row',
  'instances_track_set',
  'instances_track_decline',
  'instances_track_apply',
  'instances_backfill_icons',
  'instances_launch_row',
  'instance_loader_upgrade',
  'minecraft_install_vanilla',
  'minecraft_launch_vanilla',
  'minecraft_apply_official_version_update',
  'modpack_install',
  'import_run',
  'storage_move'
]);

class LibraryState {
  rows = $state([]);
  categories = $state([]);
  ready = $state(false);
  #generation = 0;
  #started = false;

  /**
   * Loads the library; fails with the launcher's error when it cannot be read, and then keeps
   * what it had. Only the newest load may assign: an older one finishing late keeps its answer.
   */
  async refresh() {
    const generation = ++this.#generation;
    const view = await InstancesApi.loadLibrary().catch((e) => {
      if (generation === this.#generation) throw e;
      return null;
    });
    if (generation !== this.#generation || !view) return;
    if (Array.isArray(view.rows)) this.rows = [...view.rows];
    this.categories = Array.isArray(view.categories) ? [...view.categories] : [];
    this.ready = true;
  }

  row(rowId) {
    return this.rows.find((r) => r.rowId === rowId) ?? null;
  }

  /** Follows the launcher from now on; the first load is the caller's. */
  start() {
    if (this.#started || !hasShell()) return;
    this.#started = true;
    onCommandSettled((cmd) => {
      if (LIBRARY_CHANGES.has(cmd)) this.refresh().catch(() => {});
    });
    listen('play-stats-changed', () => this.refresh().catch(() => {}));
  }
}

export const Library = new LibraryState();
