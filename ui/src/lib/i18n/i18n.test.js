import { afterEach, describe, expect, it } from 'vitest';
import { systemLanguage, tagOf } from './languages.js';
import { findText, pluralCategory, translateIn } from './lookup.js';
import { hasTranslation, localeState, localeTag, setLanguageChoice, translate } from './i18n.svelte.js';
import { memoryStorage } from '../test-window.js';
import keys from './keys.json';
import { LANGUAGES } from './languages.js';

const FILES = import.meta.glob('./dict/*.json', { eager: true, import: 'default' });
const dictOf = (id) => FILES[`./dict/${id}.json`];

// Dictionaries shaped like the real ones, with the plural families the languages differ in.
const D = {
  ru: {
    'instance.mods.deps_one': '{n} зависимость',
    'instance.mods.deps_few': '{n} зависимости',
    'instance.mods.deps_many': '{n} зависимостей',
    'instance.mods.deps_other': '{n} зависимости',
    'time.playedDaysAgo_other': 'играл {n} дня назад',
    'progress.assets': 'Загрузка ресурсов игры: {done} / {total}',
    'only.ru': 'только по-русски'
  },
  en: {
    'instance.mods.deps_one': '{n} dependency',
    'instance.mods.deps_other': '{n} dependencies',
    'time.playedDaysAgo_one': 'played {n} day ago',
    'time.playedDaysAgo_other': 'played {n} days ago',
    'only.en': 'English only'
  },
  lv: { 'instance.mods.deps_zero': '{n} atkarību', 'instance.mods.deps_one': '{n} atkarība', 'instance.mods.deps_other': '{n} atkarības' },
  zh: {},
  sv: {}
};

describe('translate', () => {
  const cases = [
    ['en', 'instance.mods.deps', { n: 1 }, '1 dependency'],
    ['en', 'instance.mods.deps', { n: 5 }, '5 dependencies'],
    ['ru', 'instance.mods.deps', { n: 2 }, '2 зависимости'],
    ['ru', 'instance.mods.deps', { n: 5 }, '5 зависимостей'],
    ['ru', 'instance.mods.deps', { n: 21 }, '21 зависимость'],
    // Chinese has no form of the family: the English "other" form with n filled in.
    ['zh', 'time.playedDaysAgo', { n: 3 }, 'played 3 days ago'],
    ['lv', 'instance.mods.deps', { n: 0 }, '0 atkarību'],
    // Swedish: a key only Russian and English hold shows English; then Russian; then the key.
    ['sv', 'only.en', undefined, 'English only'],
    ['sv', 'only.ru', undefined, 'только по-русски'],
    ['sv', 'no.such.key', undefined, 'no.such.key'],
    // A missing param leaves its placeholder visible.
    ['ru', 'progress.assets', { done: 3 }, 'Загрузка ресурсов игры: 3 / {total}'],
    // Without params placeholders stay as written.
    ['ru', 'progress.assets', undefined, 'Загрузка ресурсов игры: {done} / {total}'],
    // A digit string is no number: the plain key, which a plural family does not have.
    ['en', 'instance.mods.deps', { n: '5' }, 'instance.mods.deps'],
    // An unknown language id falls back through English and Russian.
    ['xx', 'only.ru', undefined, 'только по-русски']
  ];
  for (const [locale, key, params, want] of cases)
    it(`${locale} ${key} ${JSON.stringify(params)}`, () => expect(translateIn(D, locale, key, params)).toBe(want));
});

describe('systemLanguage', () => {
  const cases = [
    [['de-AT', 'en-US'], 'de'],
    [['be-BY', 'uk-UA'], 'uk'],
    [['be-BY'], 'ru'],
    [['pt-PT'], 'pt'],
    [['zh-TW'], 'zh'],
    [['EN-gb'], 'en'],
    [['orv-RU', 'en'], 'orv'],
    [[], 'ru']
  ];
  for (const [langs, want] of cases)
    it(langs.join(',') || 'none', () => expect(systemLanguage({ languages: langs })).toBe(want));
  it('takes the one language when there is no list, and survives a failing reader', () => {
    expect(systemLanguage({ language: 'fr-CA' })).toBe('fr');
    expect(systemLanguage({ get languages() { throw new Error('no'); } })).toBe('ru');
    expect(systemLanguage(undefined)).toBe('ru');
  });
});

describe('language choice', () => {
  afterEach(() => {
    delete globalThis.localStorage;
    delete globalThis.document;
  });

  it('stores a choice, removes it for "auto" and sets the document language', () => {
    globalThis.localStorage = memoryStorage();
    globalThis.document = { documentElement: { lang: 'ru' } };
    setLanguageChoice('pt');
    expect(localeState).toMatchObject({ choice: 'pt', locale: 'pt' });
    expect(localeTag()).toBe('pt-BR');
    expect(document.documentElement.lang).toBe('pt-BR');
    expect(localStorage.getItem('ui-locale')).toBe('pt');
    setLanguageChoice('auto');
    expect(localStorage.getItem('ui-locale')).toBe(null);
    expect(localeState.choice).toBe('auto');
  });

  it('keeps the choice for the run when storage cannot be written', () => {
    globalThis.localStorage = { setItem() { throw new Error('full'); }, removeItem() { throw new Error('x'); } };
    setLanguageChoice('en');
    expect(localeState.locale).toBe('en');
    expect(translate('window.restore')).not.toBe('window.restore');
  });

  it('knows the tags and what the dictionaries hold', () => {
    expect(tagOf('orv')).toBe('ru-RU');
    expect(tagOf('nope')).toBe('ru-RU');
    setLanguageChoice('en');
    expect(hasTranslation('progress.assets')).toBe(true);
    expect(hasTranslation('no.such.key')).toBe(false);
    expect(translate('progress.assets', { done: 42, total: 100 })).toBe('Downloading game resources: 42 / 100');
  });
});

describe('loading the dictionaries', () => {
  afterEach(() => {
    delete globalThis.localStorage;
    delete globalThis.document;
  });

  it('needs only the language in use and English: Russian adds no text any language would show', () => {
    // Every key, and for the plural families every form the language's rules pick, is found
    // the same with and without the Russian dictionary behind English. A count changes a lookup
    // only for a key some dictionary holds plural forms of, so every key is looked up once
    // plainly and only those families once per count: reading all keys for every count made
    // this test take seconds on a busy machine.
    const PLURAL_FORM = /_(zero|one|two|few|many|other)$/;
    const bases = new Set(keys.map((k) => k.replace(PLURAL_FORM, '')));
    const families = new Set();
    for (const { id } of LANGUAGES)
      for (const key of [...keys, ...Object.keys(dictOf(id))]) {
        const base = key.replace(PLURAL_FORM, '');
        if (base !== key) families.add(base);
      }
    const counts = [0, 1, 2, 3, 5, 11, 21, 22, 25, 101, 1.5];
    const missing = [];
    for (const { id, tag } of LANGUAGES) {
      const full = { [id]: dictOf(id), en: dictOf('en'), ru: dictOf('ru') };
      const start = { [id]: dictOf(id), en: dictOf('en') };
      for (const key of bases)
        for (const params of [undefined, ...(families.has(key) ? counts.map((n) => ({ n })) : [])]) {
          if (findText(full, id, key, params) !== findText(start, id, key, params))
            missing.push(`${id} ${key} ${params ? pluralCategory(tag, params.n) : ''}`);
        }
    }
    expect(families.size).toBeGreaterThan(0);
    expect(missing).toEqual([]);
  });

  // A module of its own is a module name of its own for Vite to transform, and the dictionaries
  // come through Vite too: in a full run both wait behind every other test file's modules.
  it('fetches a language when it is chosen and shows it once it is there, not before', { timeout: 60_000 }, async () => {
    globalThis.localStorage = memoryStorage();
    localStorage.setItem('ui-locale', 'ru');
    globalThis.document = { documentElement: { lang: 'ru' } };
    // A module of its own, without the dictionaries the test set-up loads.
    const fresh = await import('./i18n.svelte.js?lazy=' + Math.random());
    await fresh.languagesReady();
    expect(LANGUAGES.map((l) => l.id).filter(fresh.languageLoaded)).toEqual(['ru', 'en']);
    const ru = dictOf('ru');
    const de = dictOf('de');
    expect(fresh.translate('nav.home')).toBe(ru['nav.home']);
    const shown = fresh.setLanguageChoice('de');
    // The choice holds at once; the texts stay Russian until German has arrived, never English.
    expect(fresh.localeState.locale).toBe('de');
    expect(document.documentElement.lang).toBe('de-DE');
    expect(fresh.translate('nav.home')).toBe(ru['nav.home']);
    await shown;
    expect(fresh.translate('nav.home')).toBe(de['nav.home']);
    expect(LANGUAGES.map((l) => l.id).filter(fresh.languageLoaded)).toEqual(['ru', 'en', 'de']);
    // Back to a language that is there: at once.
    fresh.setLanguageChoice('ru');
    expect(fresh.translate('nav.home')).toBe(ru['nav.home']);
  });
});
