// The interface's words: the dictionaries, the chosen language and the lookups every component
// uses. Components read the shown language through translate, so every text follows a language
// change at once.
//
// Each dictionary is a chunk of its own, fetched the first time it is needed: the language in
// use and English (what it lacks falls back to) before the first screen shows, any other one when
// the player picks it. Russian joins the fall-back chain whenever it is loaded.
import { LANGUAGES, isLanguageId, systemLanguage, tagOf } from './languages.js';
import { findText, translateIn } from './lookup.js';
import interim from './interim.json';

export { LANGUAGES, systemLanguage };

const STORAGE_KEY = 'ui-locale';
const FALLBACK = 'en';

const LOADERS = Object.fromEntries(
  Object.entries(import.meta.glob('./dict/*.json', { import: 'default' }))
    .map(([path, load]) => [path.slice('./dict/'.length, -'.json'.length), load])
    .filter(([id]) => isLanguageId(id))
);

/** The dictionaries loaded so far, by language id. */
export const DICTIONARIES = {};
const loading = new Map();

function withInterim(id, dict) {
  // Texts of screens still being built; a real dictionary entry always wins.
  const out = { ...dict };
  for (const [k, v] of Object.entries(interim[id] ?? {})) if (!(k in out)) out[k] = v;
  return out;
}

export function languageLoaded(id) {
  return Object.prototype.hasOwnProperty.call(DICTIONARIES, id);
}

/** Loads one language's dictionary (once); resolves when it is there or cannot come. */
export function loadLanguage(id) {
  if (languageLoaded(id)) return Promise.resolve();
  if (!loading.has(id)) {
    const load = LOADERS[id];
    loading.set(
      id,
      (load ? load() : Promise.resolve(null)).then(
        (dict) => {
          if (dict) DICTIONARIES[id] = withInterim(id, dict);
          shown.version++;
        },
        () => {
          // A dictionary that cannot load leaves its texts to the fall-back languages.
          loading.delete(id);
        }
      )
    );
  }
  return loading.get(id);
}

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

// The language the texts are shown in: the chosen one as soon as its dictionary is there, so a
// change of language never shows a moment of fall-back texts. version counts arrivals.
const shown = $state({ locale: localeState.locale, version: 0 });

function showWhenLoaded(locale) {
  if (languageLoaded(locale)) {
    shown.locale = locale;
    return Promise.resolve();
  }
  return loadLanguage(locale).then(() => {
    if (localeState.locale === locale) shown.locale = locale;
  });
}

/** What the first screen needs: the language in use and English. */
export function languagesReady() {
  return Promise.all([loadLanguage(FALLBACK), showWhenLoaded(localeState.locale)]).then(() => {});
}

// They are asked for as soon as this module runs, while the rest of the first screen's code is
// still arriving.
if (typeof window !== 'undefined') languagesReady();

export function localeTag() {
  return tagOf(localeState.locale);
}

function applyDocumentLanguage() {
  if (typeof document !== 'undefined') document.documentElement.lang = localeTag();
}

/** Resolves when the texts show in the chosen language (its dictionary has arrived). */
export function setLanguageChoice(choice) {
  const c = choice === 'auto' || isLanguageId(choice) ? choice : 'auto';
  localeState.choice = c;
  localeState.locale = c === 'auto' ? systemLanguage() : c;
  applyDocumentLanguage();
  const shownSoon = showWhenLoaded(localeState.locale);
  try {
    const s = storage();
    if (c === 'auto') s?.removeItem(STORAGE_KEY);
    else s?.setItem(STORAGE_KEY, c);
  } catch {
    // the choice holds for this run
  }
  return shownSoon;
}

/** The text of a key in the interface language, filled with params. */
export function translate(key, params) {
  void shown.version;
  return translateIn(DICTIONARIES, shown.locale, key, params);
}

export const t = translate;

export function hasTranslation(key) {
  void shown.version;
  return findText(DICTIONARIES, shown.locale, key) !== undefined;
}

export { applyDocumentLanguage };
