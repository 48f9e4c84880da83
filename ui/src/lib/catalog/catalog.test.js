import { beforeEach, describe, expect, it } from 'vitest';
import { setLanguageChoice } from '../i18n/i18n.svelte.js';
import { DEFAULT_CATALOGUE_FILTERS, activeFilterCount, filterKey, relativeDate, toggleIn } from './filters.svelte.js';
import { pagerItems } from '../components/pager.js';
import { defaultGameVersion, gameVersionsOf, installSummary } from './modpack.js';

describe('catalogue lists', () => {
  beforeEach(() => setLanguageChoice('ru'));

  it('filters compare by content and move between included and excluded', () => {
    const f = { ...DEFAULT_CATALOGUE_FILTERS, versions: ['1.20.1', '1.19.2'] };
    expect(filterKey(f)).toBe(filterKey({ ...DEFAULT_CATALOGUE_FILTERS, versions: ['1.19.2', '1.20.1'] }));
    const excluded = toggleIn({ ...f, categories: ['magic'] }, 'excludeCategories', 'categories', 'magic');
    expect([excluded.categories, excluded.excludeCategories]).toEqual([[], ['magic']]);
    expect(activeFilterCount({ ...excluded, environment: 'client', exclusions: ['telemetry', 'telemetry_opt_in'] })).toBe(6);
  });

  it('pager items and relative dates', () => {
    expect(pagerItems(5, 10)).toEqual([1, '…', 4, 5, 6, '…', 10]);
    expect(pagerItems(1, 3)).toEqual([1, 2, 3]);
    const now = Date.parse('2026-12-27T12:00:00Z');
    const ago = (d) => new Date(now - d * 86400000).toISOString();
    expect([relativeDate(ago(20 / 24), now), relativeDate(ago(45), now), relativeDate(ago(400), now), relativeDate('x', now)]).toEqual([
      'сегодня',
      '1 мес. назад',
      '1 г. назад',
      ''
    ]);
  });

  it('the modpack dialog prefers a game version that is ready to play', () => {
    const pack = [
      { id: 'a', versionType: 'release', gameVersions: ['1.20.1'], loaders: ['fabric'], published: '2024-02-01' },
      { id: 'b', versionType: 'release', gameVersions: ['1.19.2'], loaders: ['fabric'], published: '2023-02-01' }
    ];
    const installed = new Set(['1.19.2-fabric']);
    expect(gameVersionsOf(pack)).toEqual(['1.20.1', '1.19.2']);
    expect(defaultGameVersion(pack, installed)).toBe('1.19.2');
    expect(installSummary('1.19.2', pack[1], installed)).toBe('Minecraft 1.19.2 с Fabric уже есть — скачаю только моды сборки.');
    expect(installSummary('1.20.1', pack[0], installed)).toBe('Скачаю Minecraft 1.20.1 с Fabric и все моды сборки.');
  });
});
