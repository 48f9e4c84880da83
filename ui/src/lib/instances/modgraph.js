// Which installed mod needs which, from the links the launcher recorded at install: nesting of
// dependencies under the mod that brought them, and what removing or switching off a mod leaves
// without a user.
import { localeTag, translate } from '../i18n/i18n.svelte.js';

export class ModGraph {
  constructor(mods, links) {
    this.mods = mods;
    const byFile = new Map(mods.map((m) => [m.file, m]));
    this.links = new Map();
    for (const l of links ?? []) if (byFile.has(l.file)) this.links.set(l.file, l);
    this.byProject = new Map();
    for (const [file, l] of this.links) if (l.projectId) this.byProject.set(l.projectId, byFile.get(file));
    this.needs = new Map();
    this.users = new Map(mods.map((m) => [m.file, []]));
    for (const m of mods) {
      const list = [];
      for (const id of this.links.get(m.file)?.requires ?? []) {
        const d = this.byProject.get(id);
        if (d && d !== m && !list.includes(d)) list.push(d);
      }
      this.needs.set(m.file, list);
    }
    for (const m of mods) for (const d of this.needs.get(m.file)) this.users.get(d.file).push(m);
  }

  isDependency(m) {
    return !!this.links.get(m.file)?.dependency;
  }
  requiredBy(m) {
    return this.users.get(m.file) ?? [];
  }
  requires(m) {
    return this.needs.get(m.file) ?? [];
  }

  /** The first mod up the users' chains that was installed on its own, or null. */
  ownerOf(m) {
    const seen = new Set([m]);
    const queue = [];
    for (const u of this.requiredBy(m)) if (!seen.has(u)) seen.add(u), queue.push(u);
    while (queue.length) {
      const u = queue.shift();
      if (!this.isDependency(u)) return u;
      for (const up of this.requiredBy(u)) if (!seen.has(up)) seen.add(up), queue.push(up);
    }
    return null;
  }

  /** Top-level entries in list order, each with the dependencies nested under it. */
  groups() {
    const nested = new Map();
    const top = [];
    for (const m of this.mods) {
      const owner = this.isDependency(m) ? this.ownerOf(m) : null;
      if (owner) {
        if (!nested.has(owner)) nested.set(owner, []);
        nested.get(owner).push(m);
      } else top.push(m);
    }
    return top.map((mod) => ({ mod, deps: nested.get(mod) ?? [] }));
  }

  /** The dependencies that only the target (and what goes with it) keeps in use. */
  cascade(target, keep, candidate) {
    const set = new Set([target]);
    const result = [];
    for (let added = true; added; ) {
      added = false;
      for (const m of this.mods) {
        if (set.has(m) || !this.isDependency(m) || !candidate(m)) continue;
        const users = this.requiredBy(m);
        if (!users.some((u) => set.has(u))) continue;
        if (!users.every((u) => set.has(u) || !keep(u))) continue;
        set.add(m);
        result.push(m);
        added = true;
      }
    }
    return result;
  }

  planRemove(m) {
    const all = () => true;
    return { kind: 'remove', target: m, orphans: this.cascade(m, all, all), dependents: this.requiredBy(m) };
  }

  planDisable(m) {
    const on = (x) => x.enabled;
    return { kind: 'disable', target: m, orphans: this.cascade(m, on, on), dependents: this.requiredBy(m).filter(on) };
  }

  /** Every switched-off mod the mod needs, directly or through others. */
  toEnableWith(m) {
    const seen = new Set([m]);
    const queue = [m];
    const out = [];
    while (queue.length) {
      for (const d of this.requires(queue.shift())) {
        if (seen.has(d)) continue;
        seen.add(d);
        queue.push(d);
        if (!d.enabled) out.push(d);
      }
    }
    return out;
  }

  /** The orphans to take along: the ticked ones that no orphan left in place still requires. */
  settle(plan, ticked) {
    const stay = new Set(plan.orphans.filter((o) => !ticked.has(o.file)));
    for (let grew = true; grew; ) {
      grew = false;
      for (const s of [...stay])
        for (const d of this.requires(s))
          if (plan.orphans.includes(d) && !stay.has(d)) stay.add(d), (grew = true);
    }
    return plan.orphans.filter((o) => !stay.has(o));
  }
}

/** The first three names, "ещё {n}" for the rest, joined the locale's way. */
export function namesList(mods) {
  const names = mods.slice(0, 3).map((m) => m.name);
  if (mods.length > 3) names.push(translate('instance.mods.more', { n: mods.length - 3 }));
  try {
    return new Intl.ListFormat(localeTag(), { type: 'conjunction' }).format(names);
  } catch {
    return names.join(', ');
  }
}
