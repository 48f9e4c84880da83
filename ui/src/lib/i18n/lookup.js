// Dictionary lookup: current language, then English, then Russian, then the key itself.
import { tagOf } from './languages.js';

const pluralRules = new Map();

export function pluralCategory(tag, n) {
  let rules = pluralRules.get(tag);
  if (!rules) {
    rules = new Intl.PluralRules(tag);
    pluralRules.set(tag, rules);
  }
  return rules.select(n);
}

function chain(dictionaries, locale) {
  const out = [];
  for (const id of [locale, 'en', 'ru']) {
    const d = dictionaries[id];
    if (d && !out.includes(d)) out.push(d);
  }
  return out;
}

function has(d, key) {
  return Object.prototype.hasOwnProperty.call(d, key) && typeof d[key] === 'string';
}

/** The raw text of a key without filling, or undefined; plural forms when params.n is a number. */
export function findText(dictionaries, locale, key, params) {
  const dicts = chain(dictionaries, locale);
  if (params && typeof params.n === 'number') {
    const forms = [key + '_' + pluralCategory(tagOf(locale), params.n), key + '_other'];
    for (const d of dicts) for (const k of forms) if (has(d, k)) return d[k];
  }
  for (const d of dicts) if (has(d, key)) return d[key];
  return undefined;
}

/** Replaces each "{name}" that params has; other placeholders stay as written. */
export function fill(text, params) {
  if (!params) return text;
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name) =>
    Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : whole
  );
}

export function translateIn(dictionaries, locale, key, params) {
  const text = findText(dictionaries, locale, key, params);
  return text === undefined ? key : fill(text, params);
}
