// The mods tab's link list and the operations that change mod files.
import { instanceCommands } from './api.js';

export class ModLinks {
  links = $state([]);

  constructor(rowId, exec = undefined) {
    this.rowId = rowId;
    this.api = instanceCommands(exec);
  }

  async load() {
    try {
      const list = await this.api.modLinks(this.rowId);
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
        await this.api.setModEnabled(this.rowId, m.file, enabled);
      } catch (e) {
        first ??= e;
      }
    }
    if (first !== null) throw first;
  }

  remove(mods) {
    return this.api.removeMods(this.rowId, mods.map((m) => m.file));
  }

  apply(plan, extra) {
    const mods = [plan.target, ...extra];
    return plan.kind === 'remove' ? this.remove(mods) : this.setEnabled(mods, false);
  }
}
