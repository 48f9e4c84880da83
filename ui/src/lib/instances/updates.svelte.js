// What of an instance's catalogue content has newer versions, and applying them: one store per
// row, shared by the updates tab, the mods tab and the instance view's tab badge, kept for as long
// as the interface runs.
import { instanceCommands } from './api.js';
import { describeError } from '../errors.js';
import { translate } from '../i18n/i18n.svelte.js';

export const CHECK_CACHE_MS = 300000;
export const KIND_ORDER = ['mod', 'resourcepack', 'shader', 'datapack'];
const LOADER_NAMES = { fabric: 'Fabric', quilt: 'Quilt', forge: 'Forge', neoforge: 'NeoForge' };

export const loaderName = (id) => LOADER_NAMES[id] ?? id ?? '';

const versionOrder = new Intl.Collator('en', { numeric: true });

/** The blocking requirement with the greatest required version (1.10 above 1.9); the first of equals. */
export function strongestRequirement(blocked) {
  let best = null;
  for (const b of blocked) {
    if (!b?.need) continue;
    if (!best || versionOrder.compare(String(b.need.required ?? ''), String(best.required ?? '')) > 0) best = b.need;
  }
  return best;
}

/** Distinct titles; more than four become the first four and "Ещё {n}". */
export function noticeNames(titles) {
  const distinct = [...new Set(titles)];
  if (distinct.length <= 4) return distinct.join(', ');
  return distinct.slice(0, 4).join(', ') + ' ' + translate('common.more', { n: distinct.length - 4 });
}

export function itemMeta(item) {
  const parts = [
    item.update
      ? translate('updates.versionArrow', { from: item.current?.number ?? '', to: item.update.number })
      : (item.current?.number ?? '')
  ];
  if (item.kind === 'datapack' && item.world) parts.push(translate('updates.world', { world: item.world }));
  if (item.enabled === false) parts.push(translate('updates.off'));
  return parts.filter(Boolean).join(' · ');
}

/** The report's items grouped by kind in the fixed order, empty groups left out. */
export function groupedItems(items) {
  return KIND_ORDER.map((kind) => ({ kind, items: items.filter((i) => i.kind === kind) })).filter((g) => g.items.length);
}

export class UpdatesStore {
  report = $state(null);
  loading = $state(false);
  error = $state(null);
  // The back end's own text behind error, when error is its translation.
  errorDetail = $state(null);
  pending = $state(new Set());
  blocked = $state([]);
  failed = $state([]);
  upgradingLoader = $state(false);
  loaderResult = $state(null);
  revision = $state(0);
  #checkedAt = 0;
  #inflight = null;

  constructor(rowId, { exec = undefined, now = () => Date.now() } = {}) {
    this.rowId = rowId;
    this.api = instanceCommands(exec);
    this.now = now;
  }

  get updates() {
    return (this.report?.items ?? []).filter((i) => i.update);
  }
  get busy() {
    return this.pending.size > 0 || this.upgradingLoader;
  }

  item(path) {
    return this.report?.items?.find((i) => i.path === path);
  }

  check(force = false) {
    if (this.#inflight) return this.#inflight;
    if (!force && this.report && this.now() - this.#checkedAt < CHECK_CACHE_MS) return Promise.resolve();
    this.loading = true;
    this.error = null;
    this.errorDetail = null;
    const run = (async () => {
      try {
        this.report = await this.api.checkUpdates(this.rowId);
        this.#checkedAt = this.now();
      } catch (e) {
        ({ text: this.error, detail: this.errorDetail } = describeError(e));
      }
      this.loading = false;
    })();
    this.#inflight = run;
    run.finally(() => {
      if (this.#inflight === run) this.#inflight = null;
    });
    return run;
  }

  async update(paths) {
    const fresh = [...new Set(paths)].filter((p) => !this.pending.has(p));
    if (!fresh.length) return;
    this.pending = new Set([...this.pending, ...fresh]);
    this.error = null;
    this.errorDetail = null;
    this.loaderResult = null;
    try {
      const answer = (await this.api.applyUpdates(this.rowId, fresh)) ?? {};
      const sent = new Set(fresh);
      this.blocked = [...this.blocked.filter((b) => !sent.has(b.path)), ...(answer.blocked ?? [])];
      this.failed = [...this.failed.filter((f) => !sent.has(f.path)), ...(answer.failed ?? [])];
      if ((answer.updated ?? 0) > 0) this.revision++;
    } catch (e) {
      ({ text: this.error, detail: this.errorDetail } = describeError(e));
    }
    const left = new Set(this.pending);
    for (const p of fresh) left.delete(p);
    this.pending = left;
    await this.check(true);
  }

  updateAll() {
    return this.update(this.updates.map((i) => i.path));
  }

  async upgradeLoader() {
    if (this.upgradingLoader) return;
    this.upgradingLoader = true;
    this.error = null;
    this.errorDetail = null;
    try {
      const answer = await this.api.upgradeLoader(this.rowId);
      this.loaderResult = answer ?? null;
      if (answer && answer.after != null && answer.after !== answer.before) this.blocked = [];
    } catch (e) {
      ({ text: this.error, detail: this.errorDetail } = describeError(e));
    }
    this.upgradingLoader = false;
    await this.check(true);
  }

  changelog(path) {
    return this.api.updateChangelog(this.rowId, path);
  }

  requirement(path) {
    return this.api.updateRequirement(this.rowId, path);
  }
}

const stores = new Map();

/** The store of a row, created on first use. */
export function updatesFor(rowId) {
  let s = stores.get(rowId);
  if (!s) stores.set(rowId, (s = new UpdatesStore(rowId)));
  return s;
}
