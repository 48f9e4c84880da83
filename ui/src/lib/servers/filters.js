// The server catalogue's filters: the record, its storage, the tables behind the panel, the
// request it makes and the offline-mode filter that follows an unlicensed player.
import { localeState, localeTag, translate, hasTranslation } from '../i18n/i18n.svelte.js';

export const FILTERS_KEY = 'servers-filters';
const FIELDS = ['categories', 'excludeCategories', 'regions', 'languages', 'versions'];
export const OFFLINE = 'offline-mode';

export function defaultServerFilters(language = null) {
  return { categories: [], excludeCategories: [], regions: [], languages: language ? [language] : [], versions: [] };
}

const LANGUAGE_BY_LOCALE = { ru: 'ru', orv: 'ru', uk: 'uk', en: 'en', de: 'de', it: 'it', fr: 'fr', es: 'es', pt: 'pt', pl: 'pl', lv: 'lv', sv: 'sv', zh: 'zh', ja: 'ja', vi: 'vi' };

export function serverLanguageFor(locale) {
  return LANGUAGE_BY_LOCALE[locale] ?? 'en';
}

export const SERVER_SORTS = ['players', 'relevance', 'follows', 'newest'];

export const SERVER_CATEGORY_GROUPS = [
  { id: 'type', title: 'filter.type', categories: ['type-vanilla', 'type-modded'] },
  {
    id: 'features',
    title: 'filter.features',
    categories: ['pokemon', 'bosses', 'questing', 'classes', 'teams', 'personal-worlds', 'media', 'op', 'custom-content', 'dungeons', 'plots', 'economy', 'pve', 'pvp']
  },
  {
    id: 'gameplay',
    title: 'filter.gameplay',
    categories: [
      'anarchy', 'vanilla-like', 'oneblock', 'racing', 'towns', 'battle-royale', 'microgames', 'minigames', 'parkour', 'prison', 'factions', 'bedwars', 'gens', 'kitpvp', 'lifesteal', 'rpg', 'skyblock'
    ]
  },
  {
    id: 'config',
    title: 'filter.config',
    categories: ['world-resets', 'crossplay', 'offline-mode', 'whitelisted', 'survival-mode', 'adventure-mode', 'network', 'keep-inventory', 'creative-mode', 'hardcore-mode']
  },
  { id: 'community', title: 'filter.community', categories: ['smp', 'recording-smp', 'mmo', 'roleplay', 'creator-community', 'competitive', 'social', 'technical'] }
];

export const SERVER_REGIONS = ['australia', 'asia', 'europe', 'russia', 'middle_east', 'us_east', 'us_west', 'south_america'];

const regionNamers = new Map();

/**
 * A region's name in the interface language: the dictionary's for the catalogue's regions, the
 * platform's country name for a two-letter code, else the id's words ("eu_west" as "Eu west")
 * rather than the raw id.
 */
export function regionLabel(id, tag = localeTag()) {
  const key = 'server.region.' + id;
  if (hasTranslation(key)) return translate(key);
  if (/^[a-z]{2}$/i.test(id))
    try {
      if (!regionNamers.has(tag)) regionNamers.set(tag, new Intl.DisplayNames([tag, 'en'], { type: 'region', fallback: 'none' }));
      const name = regionNamers.get(tag).of(id.toUpperCase());
      if (name) return name;
    } catch {
      // no names on this platform: the words below
    }
  const words = String(id).replace(/[_-]+/g, ' ').trim();
  return words ? words[0].toLocaleUpperCase(tag) + words.slice(1) : String(id);
}

// prettier-ignore
export const SERVER_LANGUAGES = ['ru', 'en', 'az', 'sq', 'am', 'ar', 'hy', 'af', 'eu', 'be', 'bn', 'my', 'bg', 'bs', 'hu', 'vi', 'gl', 'el', 'ka', 'da', 'zu', 'he', 'id', 'ga', 'is', 'es', 'it', 'yo', 'kk', 'kn', 'ca', 'zh', 'ko', 'km', 'lo', 'lv', 'lt', 'mk', 'ms', 'ml', 'mr', 'mn', 'de', 'ne', 'nl', 'no', 'pa', 'fa', 'pl', 'pt', 'ro', 'sr', 'si', 'sk', 'sl', 'sw', 'th', 'ta', 'te', 'tr', 'uz', 'uk', 'ur', 'fil', 'fi', 'fr', 'hi', 'hr', 'cs', 'sv', 'eo', 'et', 'ja'];

const namers = new Map();

/** The language's name in the interface locale, first letter upper-cased; the code when unnamed. */
export function languageName(code, tag = localeTag()) {
  try {
    if (!namers.has(tag)) namers.set(tag, new Intl.DisplayNames([tag, 'en'], { type: 'language', fallback: 'none' }));
    const name = namers.get(tag).of(code);
    if (!name) return code;
    return name.charAt(0).toLocaleUpperCase(tag) + name.slice(1);
  } catch {
    return code;
  }
}

/** The language options of the panel: preferred ones first, then by name. */
export function languageOptions({ search = '', all = false, preferred = [] }) {
  const q = search.trim().toLowerCase();
  const pref = new Set(preferred);
  const base = q || all ? SERVER_LANGUAGES : SERVER_LANGUAGES.filter((c) => pref.has(c));
  const collator = new Intl.Collator(localeTag());
  return base
    .map((code) => ({ code, name: languageName(code) }))
    .filter((o) => !q || o.name.toLowerCase().includes(q) || o.code.includes(q))
    .sort((a, b) => Number(pref.has(b.code)) - Number(pref.has(a.code)) || collator.compare(a.name, b.name));
}

const texts = (v) => (Array.isArray(v) ? v.filter((x) => typeof x === 'string') : []);

export function readStoredFilters(storage = globalThis.localStorage) {
  try {
    const v = JSON.parse(storage?.getItem(FILTERS_KEY) ?? 'null');
    if (!v || typeof v !== 'object' || Array.isArray(v)) return null;
    return Object.fromEntries(FIELDS.map((f) => [f, texts(v[f])]));
  } catch {
    return null;
  }
}

export function storeFilters(filters, storage = globalThis.localStorage) {
  try {
    storage?.setItem(FILTERS_KEY, JSON.stringify(Object.fromEntries(FIELDS.map((f) => [f, filters[f]]))));
  } catch {
    // kept for this run
  }
}

/** The stored filters, else the default ones with the interface's language. */
export function startFilters(storage = globalThis.localStorage, locale = localeState.locale) {
  return readStoredFilters(storage) ?? defaultServerFilters(serverLanguageFor(locale));
}

export const isNarrowed = (f) => !!(f.categories.length || f.excludeCategories.length || f.regions.length || f.versions.length);

export const queryKey = (f, sort, query) => JSON.stringify([f.categories, f.excludeCategories, f.regions, f.languages, f.versions, sort, query]);

export function serverRequest(f, { query, page, sort }) {
  return {
    query,
    page,
    sort,
    categories: [...f.categories],
    excludeCategories: [...f.excludeCategories],
    regions: [...f.regions],
    languages: [...f.languages],
    gameVersions: [...f.versions],
    offlineOnly: f.categories.includes(OFFLINE)
  };
}

/**
 * The offline-mode filter for the player: switched on for an unlicensed player unless it is
 * included or excluded already; switched off for a licensed one, but never at the first look
 * (a restored choice stays then). Gives the same value when nothing changes.
 */
export function offlineFilterStep(f, unlicensed, first) {
  if (unlicensed && !f.categories.includes(OFFLINE) && !f.excludeCategories.includes(OFFLINE)) return { ...f, categories: [...f.categories, OFFLINE] };
  if (!unlicensed && !first && f.categories.includes(OFFLINE)) return { ...f, categories: f.categories.filter((c) => c !== OFFLINE) };
  return f;
}

/** Includes an id (dropping its exclusion) or takes it out; the same with the lists swapped. */
export function toggleMember(f, into, other, id) {
  const has = f[into].includes(id);
  const next = { ...f, [into]: has ? f[into].filter((x) => x !== id) : [...f[into], id] };
  if (other) next[other] = f[other].filter((x) => x !== id);
  return next;
}

// ---- the account to play with ----

export function accountValue(account) {
  if (!account) return null;
  return account.kind === 'offline' ? 'nick:' + account.name : 'ms:' + account.uuid;
}

export function accountOptions(accounts, nicks) {
  return [
    ...(accounts ?? []).map((a) => ({ value: 'ms:' + a.uuid, label: a.name, note: a.kind === 'ely' ? 'Ely.by' : translate('servers.licensed') })),
    ...(nicks ?? []).map((n) => ({ value: 'nick:' + n, label: n, note: translate('servers.offline') })),
    { value: 'add-account', label: '+ ' + translate('accounts.addTitle') }
  ];
}

export const isUnlicensed = (account) => !!account && account.kind !== 'microsoft';
