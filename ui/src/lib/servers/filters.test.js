import { beforeEach, describe, expect, it } from 'vitest';
import { setLanguageChoice } from '../i18n/i18n.svelte.js';
import { defaultServerFilters, languageOptions, offlineFilterStep, readStoredFilters, regionLabel, serverLanguageFor, serverRequest, startFilters } from './filters.js';

const store = (value) => ({ getItem: () => value, setItem: () => {} });

describe('server filters', () => {
  beforeEach(() => setLanguageChoice('ru'));

  it('starts from the stored filters, else the interface language', () => {
    expect(['ru', 'orv', 'en', 'lv', 'uk', 'tt', 'be'].map(serverLanguageFor)).toEqual(['ru', 'ru', 'en', 'lv', 'uk', 'en', 'en']);
    const cases = [
      { stored: null, locale: 'en', want: defaultServerFilters('en') },
      { stored: null, locale: 'lv', want: defaultServerFilters('lv') },
      { stored: '{bad', locale: 'de', want: defaultServerFilters('de') },
      { stored: '[1,2]', locale: 'ru', want: defaultServerFilters('ru') },
      {
        stored: JSON.stringify({ categories: ['pvp', 3], regions: 'europe', languages: [] }),
        locale: 'en',
        want: { categories: ['pvp'], excludeCategories: [], regions: [], languages: [], versions: [] }
      }
    ];
    for (const c of cases) expect(startFilters(store(c.stored), c.locale), JSON.stringify(c)).toEqual(c.want);
    expect(readStoredFilters({ getItem: () => { throw new Error('denied'); } })).toBe(null);
  });

  it('names every region in the interface language, never by its raw id', () => {
    const cases = [
      ['ru', 'north_america', 'Северная Америка'],
      ['en', 'north_america', 'North America'],
      ['ja', 'north_america', '北米'],
      ['ru', 'us_west', 'США — Запад'],
      ['en', 'de', 'Germany'],
      ['ru', 'de', 'Германия'],
      ['en', 'eu_west', 'Eu west']
    ];
    for (const [lang, id, want] of cases) {
      setLanguageChoice(lang);
      expect(regionLabel(id), lang + ' ' + id).toBe(want);
    }
  });

  it('follows an unlicensed player with the offline-mode filter', () => {
    const f = (categories, excludeCategories = []) => ({ ...defaultServerFilters('ru'), categories, excludeCategories });
    const cases = [
      { from: f([]), unlicensed: true, first: true, want: ['offline-mode'] },
      { from: f([], ['offline-mode']), unlicensed: true, first: false, want: [] },
      { from: f(['pvp', 'offline-mode']), unlicensed: false, first: false, want: ['pvp'] },
      { from: f(['offline-mode']), unlicensed: false, first: true, want: ['offline-mode'] }
    ];
    for (const c of cases) expect(offlineFilterStep(c.from, c.unlicensed, c.first).categories, JSON.stringify(c)).toEqual(c.want);
    const same = f(['pvp']);
    expect(offlineFilterStep(same, false, false)).toBe(same);
    expect(serverRequest(f(['offline-mode']), { query: 'q', page: 2, sort: 'players' }).offlineOnly).toBe(true);
    expect(serverRequest(f([], ['offline-mode']), { query: '', page: 1, sort: 'players' }).offlineOnly).toBe(false);
  });

  it('offers the preferred languages first, every one when searching', () => {
    const codes = (o) => o.map((x) => x.code);
    expect(codes(languageOptions({ preferred: ['ru', 'en', 'de'] }))).toEqual(['en', 'de', 'ru']);
    const found = languageOptions({ search: 'лат', preferred: ['ru'] });
    expect(codes(found)).toEqual(['lv']);
    expect(found[0].name).toBe('Латышский');
    expect(languageOptions({ all: true, preferred: ['lv'] })[0].code).toBe('lv');
  });
});
