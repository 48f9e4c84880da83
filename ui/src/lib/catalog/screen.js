// The content catalogue screen's rules that need no page: the target instance, the filters
// pinned to it, the state of a hit and the mascot's hint.
import { instanceTitle, splitVersionId } from '../format.js';
import { translate } from '../i18n/i18n.svelte.js';
import { DEFAULT_CATALOGUE_FILTERS, compatibleLoaders, filtersToRequest } from './filters.svelte.js';

export const CONTENT_TYPE_TABS = [
  { id: 'mod', label: 'nav.mods' },
  { id: 'resourcepack', label: 'nav.resourcepacks' },
  { id: 'shader', label: 'nav.shaders' },
  { id: 'datapack', label: 'nav.datapacks' }
];
export const TILE_TYPES = new Set(['resourcepack', 'shader']);
export const TARGET_KEY = 'mods-target-row';
export const EMPTY_RESULT = Object.freeze({ hits: [], total: 0, page: 1, pages: 1 });

const rowVersion = (row) => splitVersionId(row.sourceVersionId ?? '');

/** The first of the stored row and the selected version that names a row, else the latest played. */
export function pickTarget(rows, stored, selected) {
  for (const id of [stored, selected]) if (id && rows.some((r) => r.rowId === id)) return id;
  const byPlayed = rows
    .map((r, i) => ({ r, i }))
    .sort((a, b) => (b.r.lastPlayed || 0) - (a.r.lastPlayed || 0) || a.i - b.i)
    .map(({ r }) => r);
  const modded = byPlayed.find((r) => (r.sourceVersionId ?? '').includes('-'));
  return (modded ?? byPlayed[0])?.rowId ?? '';
}

/** The target's game version, and for mods its loaders, pinned into the filters. */
export function pinFilters(filters, target, type) {
  if (!target) return filters;
  const pinned = { ...filters, versions: [target.gameVersion] };
  if (type === 'mod') return { ...pinned, loaders: compatibleLoaders(target.loader), excludeLoaders: [] };
  return pinned;
}

/** The default filters that keep the current exclusions, pinned to the target. */
export function pinnedDefaults(filters, target, type) {
  return pinFilters({ ...DEFAULT_CATALOGUE_FILTERS, exclusions: [...filters.exclusions] }, target, type);
}

export function cardState(projectId, installed, busy) {
  if (busy.has(projectId)) return 'busy';
  const entry = installed.get(projectId);
  if (!entry) return 'idle';
  return entry.matchesInstance ? 'installed' : 'other';
}

export function searchRequest({ query, type, rowId, page, sort, filters }) {
  return { query, projectType: type, rowId: rowId || null, matchInstance: false, page, sort, ...filtersToRequest(filters) };
}

/** The first row other than the target whose game version is among the filter's versions. */
export function versionSwitchRow(rows, targetRowId, versions) {
  return rows.find((r) => r.rowId !== targetRowId && versions.includes(rowVersion(r).game)) ?? null;
}

/** A row with a mod loader other than the target, the target's game version first. */
export function loaderSwitchRow(rows, targetRowId, gameVersion) {
  const modded = rows.filter((r) => r.rowId !== targetRowId && rowVersion(r).loader);
  return modded.find((r) => rowVersion(r).game === gameVersion) ?? modded[0] ?? null;
}

/**
 * The screen's derived values for one moment: {needsLoader, otherVersion, pageTarget, pinnedNote,
 * hint: {text, action: {label, row} | {label, picker: true} | null} | null}.
 */
export function catalogueView({ rows, targetRowId, target, type, filters }) {
  const targetRow = rows.find((r) => r.rowId === targetRowId) ?? null;
  const needsLoader = type === 'mod' && !!target && !target.loader;
  const otherVersion = !!target && filters.versions.length > 0 && !filters.versions.includes(target.gameVersion);
  const pageTarget = target && type !== 'datapack' && !needsLoader ? { gameVersion: target.gameVersion, loader: target.loader, projectType: type } : null;
  const pinnedNote =
    target && targetRow && filters.versions.includes(target.gameVersion)
      ? translate('catalog.pixel.emptyPinned', { name: instanceTitle(targetRow), version: target.gameVersion })
      : '';
  let hint = null;
  if (!rows.length) hint = { text: translate('catalog.pixel.noInstances'), action: null };
  else if (otherVersion && targetRow) {
    const row = versionSwitchRow(rows, targetRowId, filters.versions);
    hint = {
      text: translate('catalog.pixel.otherVersion', { version: filters.versions.join(', '), name: instanceTitle(targetRow), own: target.gameVersion }),
      action: row ? { label: translate('catalog.switchTo', { name: instanceTitle(row) }), row: row.rowId } : { label: translate('catalog.installThatVersion'), picker: true }
    };
  } else if (needsLoader) {
    const row = loaderSwitchRow(rows, targetRowId, target.gameVersion);
    hint = {
      text: translate('catalog.pixel.needsLoader', { name: targetRow ? instanceTitle(targetRow) : translate('catalog.thisVersion') }),
      action: row ? { label: translate('catalog.switchTo', { name: instanceTitle(row) }), row: row.rowId } : { label: translate('catalog.makeModded'), picker: true }
    };
  } else if (type === 'datapack') hint = { text: translate('catalog.pixel.datapack'), action: null };
  else if (type === 'shader' && target?.loader) hint = { text: translate('catalog.pixel.shaders'), action: null };
  return { targetRow, needsLoader, otherVersion, pageTarget, pinnedNote, hint };
}

export function readStoredTarget() {
  try {
    return globalThis.localStorage?.getItem(TARGET_KEY) ?? '';
  } catch {
    return '';
  }
}

export function storeTarget(rowId) {
  try {
    globalThis.localStorage?.setItem(TARGET_KEY, rowId);
  } catch {
    // kept for this run only
  }
}
