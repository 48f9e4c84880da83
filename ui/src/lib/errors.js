// The back end's Russian error texts in the player's language, through one ordered table.
import patterns from './error_patterns.json';
import { errorText, logUi } from './bridge.js';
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

function translated(text, depth) {
  const hit = matchError(text);
  if (!hit) return text;
  const params = hit.params;
  // A cause carried inside a text ("file: cause") is worded in the player's language too.
  if (params?.error && depth < 3) params.error = translated(params.error, depth + 1);
  return translate(hit.key, params);
}

export function friendlyError(e) {
  const text = errorText(e);
  if (localeState.locale === 'ru') return text;
  return translated(text, 0);
}

/**
 * A failure as the player reads it: the sentence in the interface language and, when that is not
 * the back end's own text, the back end's text as the detail (null otherwise).
 */
export function describeError(e) {
  const raw = errorText(e);
  const text = friendlyError(e);
  return { text, detail: text === raw ? null : raw };
}

/** The same, with the back end's own text written into the launcher log behind what failed. */
export function reportFailure(what, e) {
  logUi(what + ': ' + errorText(e));
  return describeError(e);
}

export function isCancelled(e) {
  return errorText(e).includes('Отменено');
}

/** The answer of a command that this build of the launcher does not have yet. */
export function isNotBuilt(e) {
  return /^Command \S+ not found$/.test(errorText(e));
}
