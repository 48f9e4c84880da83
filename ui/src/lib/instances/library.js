// The instance library as the instances screen shows it: which rows a tab and a search keep, in
// which order, what an empty list says, and the checks of its dialogs.
import { instanceTitle, splitVersionId } from '../format.js';

const byName = new Intl.Collator('ru', { numeric: true });

export const ALL_TAB = Object.freeze({ kind: 'all' });

/** The rows a tab and a search keep: played first, then favourites, then by name (2 before 10). */
export function visibleRows(rows, categories, tab, query) {
  let list = rows;
  if (tab.kind === 'favorites') list = list.filter((r) => r.isFavorite);
  else if (tab.kind === 'category') {
    const ids = new Set(categories.find((c) => c.categoryId === tab.id)?.rowIds ?? []);
    list = list.filter((r) => ids.has(r.rowId));
  }
  const q = (query ?? '').trim().toLowerCase();
  if (q)
    list = list.filter(
      (r) => instanceTitle(r).toLowerCase().includes(q) || (r.sourceVersionId ?? '').toLowerCase().includes(q)
    );
  return [...list].sort(
    (a, b) =>
      (b.lastPlayed || 0) - (a.lastPlayed || 0) ||
      Number(!!b.isFavorite) - Number(!!a.isFavorite) ||
      byName.compare(instanceTitle(a), instanceTitle(b))
  );
}

/** The key of the text an empty list shows. */
export function emptyTextKey(rows, tab) {
  if (!rows.length) return 'instances.empty.none';
  if (tab.kind === 'favorites') return 'instances.empty.favorites';
  if (tab.kind === 'category') return 'instances.empty.category';
  return 'common.nothingFound';
}

/** The tab to keep after a reload: a category that is gone falls back to "all". */
export function keptTab(tab, categories) {
  if (tab.kind === 'category' && !categories.some((c) => c.categoryId === tab.id)) return ALL_TAB;
  return tab;
}

export function createForm(primaryRows, source = null) {
  const chosen = source || primaryRows[0]?.sourceVersionId || '';
  return { source: chosen, label: '', nick: '', mode: chosen ? 'fixed' : 'release' };
}

/** The dialog error key of a create form, or null when it may be sent. */
export function createError(form) {
  if (form.mode === 'fixed' && !form.source) return 'instances.error.noVersion';
  if (!form.label.trim()) return 'instances.error.noName';
  return null;
}

export function categoryError(label, categories) {
  const name = label.trim();
  if (!name) return 'instances.error.noCategoryName';
  const lower = name.toLowerCase();
  if (categories.some((c) => c.label.toLowerCase() === lower)) return 'instances.error.categoryExists';
  return null;
}

/** Who plays: the current account, else the instance's own nick; null sends the player to sign in. */
export function playerName(accountName, row) {
  if (accountName) return accountName;
  const nick = typeof row?.nick === 'string' ? row.nick.trim() : '';
  return nick || null;
}

export const gameVersionOf = (row) => splitVersionId(row?.sourceVersionId ?? '').game;

export function viewHref(row) {
  return '/instances/browse?row=' + encodeURIComponent(row.rowId) + '&label=' + encodeURIComponent(instanceTitle(row));
}

/** An image inside an instance's folder, through the launcher's image scheme. */
export function instanceImageUrl(rowId, relativePath) {
  return 'vorn-img://localhost/' + encodeURIComponent(rowId + '/' + relativePath);
}
