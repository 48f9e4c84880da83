// The mods tab's link list and the operations that change mod files.
import { invoke } from '../bridge.js';

export class ModLinks {
  links = $state([]);

  constructor(rowId, exec = invoke) {
    this.rowId = rowId;
    this.exec = exec;
  }

  async load() {
    try {
      const list = await this.exec('instance_mod_links', { rowId: this.rowId });
      this.links = Array.isArray(list) ? list : [];
    } catch {
      this.links = [];
    }
  }

  /** Every mod whose state differs is tried; the first failure is raised after the loop. */
  async setEnabled(mods, enabled) {
    let first = null;
    for (const m of mods) {
      if (m.enabled === enabled) continue;
      try {
        await this.exec('instance_mod_set_enabled', { rowId: this.rowId, file: m.file, enabled });
      } catch (e) {
        first ??= e;
      }
    }
    if (first !== null) throw first;
  }

  remove(mods) {
    return this.exec('instance_mods_remove', { rowId: this.rowId, files: mods.map((m) => m.file) });
  }

  apply(plan, extra) {
    const mods = [plan.target, ...extra];
    return plan.kind === 'remove' ? this.remove(mods) : this.setEnabled(mods, false);
  }
}
