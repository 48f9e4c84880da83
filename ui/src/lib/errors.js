// The back end's Russian error texts in the player's language, through one ordered table.
import patterns from './error_patterns.json';
import { errorText } from './bridge.js';
import { localeState, translate } from './i18n/i18n.svelte.js';

export const ERROR_PATTERNS = patterns.map((row) => ({ pattern: new RegExp(row.pattern), key: row.key }));

/** The key and parameters of the first matching row, or null. */
export function matchError(text) {
  for (const row of ERROR_PATTERNS) {
    const m = row.pattern.exec(text);
    if (m) return { key: row.key, params: m.groups ? { ...m.groups } : undefined };
  }
  return null;
}

export function friendlyError(e) {
  const text = errorText(e);
  if (localeState.locale === 'ru') return text;
  const hit = matchError(text);
  return hit ? translate(hit.key, hit.params) : text;
}

export function isCancelled(e) {
  return errorText(e).includes('Отменено');
}

/** The answer of a command that this build of the launcher does not have yet. */
export function isNotBuilt(e) {
  return /^Command \S+ not found$/.test(errorText(e));
}
