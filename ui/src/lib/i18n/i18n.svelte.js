// The interface's words: the dictionaries of every language present, the chosen language and
// the lookups every component uses. Components read localeState through translate, so every
// text follows a language change at once.
import { LANGUAGES, isLanguageId, systemLanguage, tagOf } from './languages.js';
import { findText, translateIn } from './lookup.js';
import interim from './interim.json';

export { LANGUAGES, systemLanguage };

const STORAGE_KEY = 'ui-locale';

function loadDictionaries() {
  const files = import.meta.glob('./dict/*.json', { eager: true, import: 'default' });
  const out = {};
  for (const [path, dict] of Object.entries(files)) {
    const id = path.slice('./dict/'.length, -'.json'.length);
    if (isLanguageId(id)) out[id] = { ...dict };
  }
  // Texts of screens still being built; a real dictionary entry always wins.
  for (const [id, texts] of Object.entries(interim)) {
    out[id] ??= {};
    for (const [k, v] of Object.entries(texts)) if (!(k in out[id])) out[id][k] = v;
  }
  return out;
}

export const DICTIONARIES = loadDictionaries();

function storage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function storedChoice() {
  try {
    const v = storage()?.getItem(STORAGE_KEY);
    return isLanguageId(v) ? v : 'auto';
  } catch {
    return 'auto';
  }
}

const startChoice = storedChoice();

export const localeState = $state({
  choice: startChoice,
  locale: startChoice === 'auto' ? systemLanguage() : startChoice
});

export function localeTag() {
  return tagOf(localeState.locale);
}

function applyDocumentLanguage() {
  if (typeof document !== 'undefined') document.documentElement.lang = localeTag();
}

export function setLanguageChoice(choice) {
  const c = choice === 'auto' || isLanguageId(choice) ? choice : 'auto';
  localeState.choice = c;
  localeState.locale = c === 'auto' ? systemLanguage() : c;
  applyDocumentLanguage();
  try {
    const s = storage();
    if (c === 'auto') s?.removeItem(STORAGE_KEY);
    else s?.setItem(STORAGE_KEY, c);
  } catch {
    // the choice holds for this run
  }
}

/** The text of a key in the interface language, filled with params. */
export function translate(key, params) {
  return translateIn(DICTIONARIES, localeState.locale, key, params);
}

export const t = translate;

export function hasTranslation(key) {
  return findText(DICTIONARIES, localeState.locale, key) !== undefined;
}

export { applyDocumentLanguage };
