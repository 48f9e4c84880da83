// The catalogue's filter model, its tables and the small formatting helpers the lists share.
import { hasTranslation, localeTag, translate } from '../i18n/i18n.svelte.js';
import { tick } from 'svelte';
import { CATEGORY_TABLE } from './categories.js';

export { CATEGORY_TABLE };

export const DEFAULT_CATALOGUE_FILTERS = Object.freeze({
  categories: [],
  excludeCategories: [],
  versions: [],
  loaders: [],
  excludeLoaders: [],
  environment: '',
  openSource: false,
  exclusions: []
});

export const CATALOGUE_SORTS = ['relevance', 'downloads', 'follows', 'newest', 'updated'];

export const LOADERS_BY_TYPE = {
  mod: ['fabric', 'forge', 'neoforge', 'quilt'],
  modpack: ['fabric', 'forge', 'neoforge', 'quilt'],
  shader: ['iris', 'optifine', 'canvas'],
  resourcepack: [],
  datapack: []
};

// Modrinth's disclosure kinds, children after their parent.
export const DISCLOSURES = [
  { id: 'ai_content', children: ['ai_content_code', 'ai_content_assets', 'ai_content_text'] },
  { id: 'ai_functionality', children: [] },
  { id: 'advertisements', children: [] },
  { id: 'epilepsy_triggers', children: [] },
  { id: 'system_interactions', children: [] },
  { id: 'telemetry', children: ['telemetry_opt_in', 'telemetry_opt_out', 'telemetry_always_active'] },
  { id: 'paid_features', children: [] },
  { id: 'archived', children: [] }
];

export function disclosuresFor(type) {
  if (type === 'mod' || type === 'modpack') return DISCLOSURES;
  return DISCLOSURES.filter((d) => d.id !== 'system_interactions' && d.id !== 'telemetry');
}

const HEADER_ORDER = ['categories', 'features', 'resolutions', 'performance impact'];

export function activeFilterCount(f) {
  return (
    f.categories.length +
    f.excludeCategories.length +
    f.versions.length +
    f.loaders.length +
    f.excludeLoaders.length +
    (f.environment ? 1 : 0) +
    (f.openSource ? 1 : 0) +
    f.exclusions.length
  );
}

export function filtersToRequest(f) {
  return {
    categories: [...f.categories],
    excludeCategories: [...f.excludeCategories],
    gameVersions: [...f.versions],
    loaders: [...f.loaders],
    excludeLoaders: [...f.excludeLoaders],
    environment: f.environment || null,
    openSource: !!f.openSource,
    excludeDisclosures: [...f.exclusions]
  };
}

const sorted = (list) => [...list].sort();

export function filterKey(f) {
  return JSON.stringify([
    sorted(f.categories),
    sorted(f.excludeCategories),
    sorted(f.versions),
    sorted(f.loaders),
    sorted(f.excludeLoaders),
    f.environment,
    f.openSource,
    sorted(f.exclusions)
  ]);
}

export function categoryLabel(id) {
  const key = 'cat.' + id;
  if (hasTranslation(key)) return translate(key);
  return CATEGORY_TABLE[id]?.name ?? id;
}

/** The loaders whose mods run on an instance's loader: Quilt also runs Fabric mods. */
export function compatibleLoaders(loader) {
  if (!loader) return [];
  return loader === 'quilt' ? ['quilt', 'fabric'] : [loader];
}

/** Whether a catalogue version can go into a target {gameVersion, loader, projectType}. */
export function fitsTarget(version, target) {
  if (!(version.gameVersions ?? []).includes(target.gameVersion)) return false;
  if (target.projectType !== 'mod') return true;
  const ok = compatibleLoaders(target.loader);
  return (version.loaders ?? []).some((l) => ok.includes(l));
}

export function headerLabel(header) {
  const key = 'header.' + header;
  return hasTranslation(key) ? translate(key) : header;
}

/** Category list items grouped by header, known headers first. */
export function categoryGroups(items) {
  const groups = new Map();
  for (const c of items ?? []) {
    if (!groups.has(c.header)) groups.set(c.header, []);
    groups.get(c.header).push(c);
  }
  const rank = (h) => {
    const i = HEADER_ORDER.indexOf(h);
    return i < 0 ? HEADER_ORDER.length : i;
  };
  const collator = new Intl.Collator(localeTag());
  return [...groups.entries()]
    .map(([header, list], i) => ({ header, i, list: [...list].sort((a, b) => collator.compare(categoryLabel(a.name), categoryLabel(b.name))) }))
    .sort((a, b) => rank(a.header) - rank(b.header) || a.i - b.i);
}

/** Moves an id into one list and out of the other, or out of both when it was in the first. */
export function toggleIn(f, into, other, id) {
  const has = f[into].includes(id);
  return {
    ...f,
    [into]: has ? f[into].filter((x) => x !== id) : [...f[into], id],
    [other]: f[other].filter((x) => x !== id)
  };
}

export function toggleVersion(f, v) {
  return { ...f, versions: f.versions.includes(v) ? f.versions.filter((x) => x !== v) : [...f.versions, v] };
}

// Compact counts live with the other shared formatting; the lists here use them too.
export { formatCount } from '../format.js';

export function relativeDate(iso, now = Date.now()) {
  const at = Date.parse(iso ?? '');
  if (Number.isNaN(at)) return '';
  const d = Math.floor((now - at) / 86400000);
  if (d < 1) return translate('time.today');
  if (d === 1) return translate('time.yesterday');
  if (d < 30) return translate('time.daysAgo', { n: d });
  const m = Math.floor(d / 30);
  if (m < 12) return translate('time.monthsAgo', { n: m });
  return translate('time.yearsAgo', { n: Math.floor(m / 12) });
}

/** A list's searches: only the newest one's answer, failure and end reach the list. */
export class NewestSearch {
  #seq = 0;
  async run(send, { answer, failed, settled }) {
    const n = ++this.#seq;
    const current = () => n === this.#seq;
    try {
      const value = await send();
      if (current()) await answer(value);
    } catch (e) {
      if (current()) failed(e);
    } finally {
      if (current()) settled();
    }
  }
}

/** One page of a search answer, with the page asked for when the answer leaves it out. */
export const resultPage = (answer, page) => ({ hits: answer?.hits ?? [], total: answer?.total ?? 0, page: answer?.page ?? page, pages: answer?.pages ?? 1 });

// The screens' memories: in memory only, empty at every start.
export class CatalogMemory {
  #record = null;
  read() {
    return this.#record;
  }
  write(record) {
    this.#record = record;
  }
}

export const contentCatalogMemory = new CatalogMemory();
export const serverCatalogMemory = new CatalogMemory();
export const modpackCatalogMemory = new CatalogMemory();

export function restoreScroll(container, offset) {
  if (!container || !(offset > 0)) return;
  setTimeout(() => {
    container.scrollTop = offset;
    requestAnimationFrame(() => {
      if (Math.abs(container.scrollTop - offset) > 1) container.scrollTop = offset;
    });
  }, 0);
}

/** A page shown in place of a list: the list's offset is kept while it is open. */
export class ListPlace {
  offset = 0;
  async open(column, show) {
    this.offset = column?.scrollTop ?? 0;
    show();
    await tick();
    if (column) column.scrollTop = 0;
  }
  back(column, hide) {
    hide();
    restoreScroll(column, this.offset);
  }
}

// Sections the player folded, shared by every screen and kept in local storage.
const COLLAPSED_KEY = 'catalog-filter-collapsed';

function readCollapsed() {
  try {
    const v = JSON.parse(globalThis.localStorage?.getItem(COLLAPSED_KEY) ?? '[]');
    return new Set(Array.isArray(v) ? v.filter((x) => typeof x === 'string') : []);
  } catch {
    return new Set();
  }
}

export const collapsedSections = $state({ ids: readCollapsed() });

export function toggleSection(id) {
  const next = new Set(collapsedSections.ids);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  collapsedSections.ids = next;
  try {
    globalThis.localStorage?.setItem(COLLAPSED_KEY, JSON.stringify([...next]));
  } catch {
    // kept for this run
  }
}
