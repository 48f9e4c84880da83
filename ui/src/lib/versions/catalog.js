// The version catalogue as the picker shows it: kinds, tabs, releases and groups by minor
// release, and the cache that lets the picker open without waiting.
import { LOADER_SUFFIXES } from '../format.js';
import { translate } from '../i18n/i18n.svelte.js';

export const LOADER_KINDS = ['Fabric', 'Forge', 'NeoForge', 'Quilt'];

let cached = null;

/** The cached catalogue: {versions, ...} or null when never set or empty. */
export function readVersionCatalog() {
  if (cached == null) return null;
  if (Array.isArray(cached)) return cached.length ? { versions: cached } : null;
  return cached;
}

export function writeVersionCatalog(value) {
  cached = value ?? null;
}

export function kindOf(id) {
  for (const [suffix, loader] of LOADER_SUFFIXES) if (id.endsWith(suffix)) return loader;
  return 'vanilla';
}

export function gamePart(id) {
  for (const [suffix] of LOADER_SUFFIXES) if (id.endsWith(suffix)) return id.slice(0, -suffix.length);
  return id;
}

export function isRelease(entry) {
  const t = entry?.versionType ?? '';
  return t === 'release' || t.startsWith('release-');
}

/** Tabs in their fixed order: vanilla and modpack always, loaders only when present. */
export function tabsOf(versions) {
  const present = new Set((versions ?? []).map((v) => kindOf(v.id)));
  return ['vanilla', 'modpack', ...LOADER_KINDS.filter((k) => present.has(k))];
}

export function shownVersions(versions, kind, { snapshots = false, query = '' } = {}) {
  const q = query.trim().toLowerCase();
  return (versions ?? []).filter(
    (v) =>
      kindOf(v.id) === kind &&
      (snapshots || isRelease(v)) &&
      (!q || gamePart(v.id).toLowerCase().includes(q))
  );
}

export function groupKey(entry) {
  const game = gamePart(entry.id);
  const m = /^(\d+)\.(\d+)/.exec(game);
  if (!isRelease(entry) || !m) return translate('versions.other');
  return m[1] === '1' ? '1.' + m[2] : m[1];
}

/** Adjacent entries with the same key form one group; equal keys apart stay apart. */
export function groupVersions(shown) {
  const groups = [];
  for (const v of shown) {
    const key = groupKey(v);
    const last = groups.at(-1);
    if (last && last.key === key) last.items.push(v);
    else groups.push({ key, items: [v] });
  }
  return groups;
}
